/*
 * Steps through a checkpoint header, sorting each record by its label and keeping the values the
 * caller asks for. next() passes the record in hand to the sink before read() fetches a new one
 * and shows it to the atom collector, so the sink runs one record behind the collector. take()
 * works on the record in hand and its label, so it belongs after a next() or find() that
 * succeeded. scan_molecule_header() drives the whole sequence for the molecule.
 */
#include "checkpoint/header_scan.h"

namespace checkpoint {
namespace {

HeaderField* field_of(HeaderCounts& counts, HeaderLabel label) {
  switch (label) {
    case HeaderLabel::alpha_electrons:
      return &counts.alpha_electrons;
    case HeaderLabel::beta_electrons:
      return &counts.beta_electrons;
    case HeaderLabel::basis:
      return &counts.basis;
    case HeaderLabel::independent:
      return &counts.independent;
    case HeaderLabel::alpha_energies:
      return &counts.alpha_energies;
    case HeaderLabel::beta_energies:
      return &counts.beta_energies;
    case HeaderLabel::alpha_coefficients:
      return &counts.alpha_count;
    case HeaderLabel::other:
      break;
  }
  return nullptr;
}

}  // namespace

HeaderLabel header_label(const Record& record) {
  // The switch looks at the first byte before any label is compared, so each label has to begin
  // with the letter of its case. A label text changed to another letter fails to build here
  // instead of silently never matching.
  static_assert(kAlphaElectronsLabel.text[0] == 'N' && kBetaElectronsLabel.text[0] == 'N' &&
                kBasisLabel.text[0] == 'N' && kIndependentLabel.text[0] == 'N' &&
                kIndependantLabel.text[0] == 'N');
  static_assert(kAlphaEnergiesLabel.text[0] == 'A' && kAlphaLabel.text[0] == 'A' &&
                kBetaEnergiesLabel.text[0] == 'B');
  switch (record[0]) {
    case 'N':
      if (label_match(record, kAlphaElectronsLabel)) return HeaderLabel::alpha_electrons;
      if (label_match(record, kBetaElectronsLabel)) return HeaderLabel::beta_electrons;
      if (label_match(record, kBasisLabel)) return HeaderLabel::basis;
      if (is_independent_label(record)) return HeaderLabel::independent;
      break;
    case 'A':
      if (label_match(record, kAlphaLabel)) return HeaderLabel::alpha_coefficients;
      if (label_match(record, kAlphaEnergiesLabel)) return HeaderLabel::alpha_energies;
      break;
    case 'B':
      if (label_match(record, kBetaEnergiesLabel)) return HeaderLabel::beta_energies;
      break;
    default:
      break;
  }
  return HeaderLabel::other;
}

ReadResult HeaderScan::read() {
  const ReadResult r = read_record(in_, record_, &raw_);
  if (!r.ok()) return r;
  in_hand_ = true;
  if (atoms_ != nullptr) atoms_->take(raw_);
  return r;
}

ReadResult HeaderScan::pass() {
  const bool in_hand = in_hand_;
  // Cleared before anything is written, so a record is not handed on a second time after a failed
  // read of one of its pieces.
  in_hand_ = false;
  if (!in_hand || sink_ == nullptr) return {};
  // Records of 80 columns or more are kept whole: basis names stand in columns 71-90.
  if (raw_.size() >= static_cast<std::size_t>(kRecordWidth)) {
    sink_->write(raw_);
    // A record longer than the read buffer comes in pieces, each handed on as it arrives.
    while (in_.record_continues()) {
      std::string_view piece;
      const ReadResult r = in_.next_piece(piece);
      if (!r.ok()) return r;
      sink_->write(piece);
    }
  } else {
    // record_ is the blank-filled copy: "title" goes out as 5 letters and 75 blanks.
    sink_->write(std::string_view(record_.data(), record_.size()));
  }
  sink_->write("\n");
  return {};
}

ReadResult HeaderScan::next() {
  // This has to come first, because read() overwrites record_ and raw_, which still hold the
  // record to hand on.
  if (const ReadResult passed = pass(); !passed.ok()) return passed;
  const ReadResult r = read();
  if (r.ok()) label_ = header_label(record_);
  return r;
}

ReadResult HeaderScan::find(const Label& label) {
  if (sink_ == nullptr && atoms_ == nullptr) {
    // Nothing takes the records before it: they are skipped unseen.
    in_hand_ = false;
    const ReadResult r = find_label(in_, label, record_);
    if (r.ok()) {
      in_hand_ = true;
      label_ = header_label(record_);
    }
    return r;
  }
  // The record in hand is passed before any label is compared, so a find() for the label the scan
  // already stands at goes on to a later record.
  for (;;) {
    if (const ReadResult passed = pass(); !passed.ok()) return passed;
    const ReadResult r = read();
    if (!r.ok()) return r;
    if (label_match(record_, label)) {
      label_ = header_label(record_);
      return r;
    }
  }
}

const HeaderField& HeaderScan::take() {
  HeaderField* field = field_of(counts_, label_);
  if (field == nullptr) return none_;
  std::int64_t value = 0;
  switch (label_) {
    case HeaderLabel::alpha_coefficients:
      value = read_count_field(record_, in_.name());
      break;
    case HeaderLabel::alpha_energies:
    case HeaderLabel::beta_energies:
      break;  // present, without a value to read
    default:
      // `other` has returned above, so only the two electron counts, the basis and the independent
      // functions get here.
      value = read_int_field(record_, in_.name());
      break;
  }
  *field = {true, value, in_.record_offset()};
  return *field;
}

ReadResult scan_molecule_header(InputFile& molecule, HeaderSink& sink, AtomRecordsCollector* atoms,
                                MoleculeHeader& header) {
  HeaderScan scan(molecule, &sink, atoms);
  ReadResult r;
  do {
    r = scan.next();
    // Runs on the alpha record too, before the loop tests the label, so its N= is among the
    // counts.
    if (r.ok()) scan.take();
  } while (r.ok() && scan.label() != HeaderLabel::alpha_coefficients);
  // Copied whatever the result, so a caller that meets the end of the file still gets the counts
  // taken before it.
  header.counts = scan.counts();
  return r;
}

}  // namespace checkpoint
