// header_scan.h: one pass over a checkpoint file's header, its records from the first up to the
// "Alpha MO coefficients" record, for the molecule and for a fragment alike.
//
// A HeaderScan reads the records one at a time (next) or on to the next one with a given label
// (find), tells which of the header's labels the record in hand carries (HeaderLabel) and, asked
// to (take), reads its value into the counts with the file offset of its record, a later record
// replacing an earlier one. What to take and when to stop is the caller's: the molecule's header
// copy takes every labelled record (scan_molecule_header), a fragment takes its counts in the
// order merge/fragments.h gives. Every record read goes to the atom records collector when one is
// given; every record the scan reads on from goes to the sink when one is given, at least 80
// columns wide (shorter ones blank-filled, longer ones whole, read piece by piece when longer than
// the read buffer) and ended by a line feed: the record a scan stops at is not handed on. Without
// a sink, the rest of a record longer than the read buffer is skipped by the next read; with
// neither a sink nor a collector, find skips the records before its label unseen
// (InputFile::skip_to_record_starting_with). Malformed value fields are fatal I/O stops (64,
// checkpoint/records.h). Nothing here allocates.
#ifndef FRAGMERGE_CHECKPOINT_HEADER_SCAN_H
#define FRAGMERGE_CHECKPOINT_HEADER_SCAN_H

#include <cstdint>
#include <string_view>

#include "checkpoint/atom_records.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/records.h"

namespace checkpoint {

// The labels of the header's records that the scan tells apart; `other` is any other record.
enum class HeaderLabel {
  other,
  alpha_electrons,     // "Number of alpha electrons"
  beta_electrons,      // "Number of beta electrons"
  basis,               // "Number of basis functions"
  independent,         // "Number of independent functions", or "independant"
  alpha_energies,      // "Alpha Orbital Energies"
  beta_energies,       // "Beta Orbital Energies"
  alpha_coefficients,  // "Alpha MO coefficients", which ends the header
};

// The label `record` carries.
HeaderLabel header_label(const Record& record);

// One labelled record taken: its value (for the orbital energies, whose presence is all that
// counts, 0) and the file offset of its record.
struct HeaderField {
  bool found = false;
  std::int64_t value = 0;
  std::uint64_t at = 0;
};

// What a scan took from the header.
struct HeaderCounts {
  HeaderField alpha_electrons, beta_electrons, basis, independent;
  HeaderField alpha_count;  // the N= of the "Alpha MO coefficients" record
  HeaderField alpha_energies, beta_energies;

  HeaderField& electrons(Spin spin) {
    return spin == Spin::alpha ? alpha_electrons : beta_electrons;
  }
  const HeaderField& electrons(Spin spin) const {
    return spin == Spin::alpha ? alpha_electrons : beta_electrons;
  }
};

// Receives the header's records as the scan passes them, each as its bytes in one or more pieces
// and then a line feed.
class HeaderSink {
 public:
  virtual ~HeaderSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

class HeaderScan {
 public:
  // Reads `in` from its current record on; `sink` and `atoms` may be null.
  HeaderScan(InputFile& in, HeaderSink* sink, AtomRecordsCollector* atoms)
      : in_(in), sink_(sink), atoms_(atoms) {}
  HeaderScan(const HeaderScan&) = delete;
  HeaderScan& operator=(const HeaderScan&) = delete;

  // The next record; ok: label() and record() tell it. End of file and failed reads, also while
  // the record in hand is handed to the sink, are returned as read.
  ReadResult next();
  // On to the next record that matches `label` (label_match); the same results as next().
  ReadResult find(const Label& label);

  HeaderLabel label() const { return label_; }
  const Record& record() const { return record_; }
  // The value of the record in hand into counts(): the integer in columns 54-61 of a count's
  // record, the N= of the alpha record, 0 for an energies record. `other` takes nothing.
  const HeaderField& take();
  const HeaderCounts& counts() const { return counts_; }

 private:
  ReadResult read();
  ReadResult pass();  // hands the record in hand to the sink, every piece of it

  InputFile& in_;
  HeaderSink* sink_;
  AtomRecordsCollector* atoms_;
  Record record_{};
  std::string_view raw_;  // the record in hand as read, or its first piece
  bool in_hand_ = false;  // a record was read and is not yet handed on
  HeaderLabel label_ = HeaderLabel::other;
  HeaderCounts counts_;
  HeaderField none_;  // what take() gives for a record without a value
};

// The molecule's header as the merge uses it: every labelled record taken, a later one replacing
// an earlier one. The independent functions are those read; the merge completes them from the
// alpha record when there are none (merge/counts.h). Each figure stands once, in `counts`.
struct MoleculeHeader {
  HeaderCounts counts;  // as read, up to the alpha record that ends the header

  std::int64_t num_basis() const { return counts.basis.value; }
  std::int64_t num_independent() const { return counts.independent.value; }
  std::int64_t alpha_electrons() const { return counts.alpha_electrons.value; }
  std::int64_t beta_electrons() const { return counts.beta_electrons.value; }
  // Both "Number of alpha electrons" and "Number of beta electrons".
  bool has_electrons() const { return counts.alpha_electrons.found && counts.beta_electrons.found; }
  // An "Alpha Orbital Energies" record among the header's: merged.fchk has the section already.
  bool has_alpha_energies() const { return counts.alpha_energies.found; }
};

// The molecule's records from its first up to its alpha record, every one handed to `sink`
// (required: the header copy, or one that writes nothing, so that both read alike) and `atoms`.
// Status: ok when the alpha record was reached, the stream then past it; end of file or failure
// otherwise, with every record read so far handed on.
ReadResult scan_molecule_header(InputFile& molecule, HeaderSink& sink, AtomRecordsCollector* atoms,
                                MoleculeHeader& header);

}  // namespace checkpoint

#endif
