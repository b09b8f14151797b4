/*
 * Drives HeaderScan over small temporary files and checks the label of each record, the values and
 * file offsets taken, and what reaches the sink and the atom collector. A record is handed to the
 * sink only when the scan reads on from it, so the expected sink text stops just before the record
 * the scan stands at. Expected offsets come from searching the file's own text for the record,
 * which works because the records searched for differ from one another. The last test runs the
 * same steps through scan_molecule_header.
 */
#include "checkpoint/header_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fchk_records.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

using fchk_records::array_header;
using fchk_records::int_array;
using fchk_records::int_record;
using fchk_records::real_array;

Record record_of(const std::string& text) {
  Record r;
  // Blanks first, because copy() writes only the bytes `text` has and adds no terminator. Text
  // past the record's size is dropped, and the line feed that ends a helper's record is copied
  // along, after its fields.
  r.fill(' ');
  text.copy(r.data(), std::min(text.size(), r.size()));
  return r;
}

TEST(HeaderLabel, TellsTheHeadersLabelsApart) {
  // How far a label is compared differs from label to label. "Number of alpha electrons" has 25
  // characters and an X in column 26 still matches, while "Alpha MO coefficients" has 21 and an X
  // in column 22 makes it another record. A match starts in column 1, so a leading blank is enough
  // to give `other`.
  const struct {
    std::string record;
    HeaderLabel label;
  } kCases[] = {
      {int_record("Number of alpha electrons", 2), HeaderLabel::alpha_electrons},
      {int_record("Number of beta electrons", 1), HeaderLabel::beta_electrons},
      {int_record("Number of basis functions", 3), HeaderLabel::basis},
      {int_record("Number of independent functions", 3), HeaderLabel::independent},
      {int_record("Number of independant functions", 3), HeaderLabel::independent},
      {array_header("Alpha Orbital Energies", 'R', 3), HeaderLabel::alpha_energies},
      {array_header("Beta Orbital Energies", 'R', 3), HeaderLabel::beta_energies},
      {array_header("Alpha MO coefficients", 'R', 9), HeaderLabel::alpha_coefficients},
      {array_header("Beta MO coefficients", 'R', 9), HeaderLabel::other},
      {int_record("Number of electrons", 3), HeaderLabel::other},
      {int_record("Number of alpha electronsX", 2), HeaderLabel::alpha_electrons},  // column 26
      {"Alpha MO coefficientsX", HeaderLabel::other},                               // column 22
      {" Number of basis functions", HeaderLabel::other},
      {"", HeaderLabel::other},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(header_label(record_of(c.record)), c.label);
  }
}

// Receives what the scan hands on.
class TextSink final : public HeaderSink {
 public:
  std::string text;
  void write(std::string_view bytes) override { text.append(bytes); }
};

// Takes at most 80 characters, as the unsigned subtraction wraps beyond that; wider records are
// spelled out by the tests that use them.
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' ') + "\n"; }

// Each line of `text`, all of them shorter than 80 columns, as the sink receives it.
std::string padded_lines(const std::string& text) {
  std::string out;
  // `text` must be empty or end with a line feed: each round steps past the one it found, and with
  // none left `end` would be npos and `at` would wrap to 0.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    out += padded(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

const std::string kElectrons = int_record("Number of alpha electrons", 2);
const std::string kBasis = int_record("Number of basis functions", 4);
const std::string kIndependent = int_record("Number of independent functions", 3);
// 12 is 4 x 3, the two counts above. The scan does not hold them against each other: the next test
// replaces the 4 by a 5 and still expects 12.
const std::string kAlpha = array_header("Alpha MO coefficients", 'R', 12);

// Each value taken with the offset of its record; a later record replaces an earlier one.
TEST(HeaderScan, TakesEachValueWithWhereItStands) {
  const std::string basis_again = int_record("Number of basis functions", 5);
  const std::string text = "title\n" + kElectrons + kBasis + kIndependent + basis_again +
                           array_header("Beta Orbital Energies", 'R', 0) + kAlpha;
  TempFile f(text);
  InputFile in;
  in.open(f.path());
  HeaderScan scan(in, nullptr, nullptr);
  std::vector<HeaderLabel> labels;
  while (scan.next().ok()) {
    labels.push_back(scan.label());
    // Called for the title too, where it takes nothing, and before the break, so that the alpha
    // record's count is among the values taken.
    scan.take();
    if (scan.label() == HeaderLabel::alpha_coefficients) break;
  }
  EXPECT_EQ(labels, (std::vector<HeaderLabel>{HeaderLabel::other, HeaderLabel::alpha_electrons,
                                              HeaderLabel::basis, HeaderLabel::independent,
                                              HeaderLabel::basis, HeaderLabel::beta_energies,
                                              HeaderLabel::alpha_coefficients}));
  const HeaderCounts& c = scan.counts();
  // The offset of a record in the file, as the text is written from byte 0: kElectrons follows
  // "title\n" and so stands at 6. kBasis and basis_again differ in their value, so each is found
  // at its own place.
  const auto at = [&](const std::string& record) { return text.find(record); };
  EXPECT_TRUE(c.alpha_electrons.found);
  EXPECT_EQ(c.alpha_electrons.value, 2);
  EXPECT_EQ(c.alpha_electrons.at, at(kElectrons));
  EXPECT_EQ(c.basis.value, 5);
  EXPECT_EQ(c.basis.at, at(basis_again));
  EXPECT_EQ(c.independent.value, 3);
  EXPECT_EQ(c.independent.at, at(kIndependent));
  EXPECT_EQ(c.alpha_count.value, 12);
  EXPECT_EQ(c.alpha_count.at, at(kAlpha));
  // The section's N= is 0, so only `found` can tell that the record was there.
  EXPECT_TRUE(c.beta_energies.found);
  EXPECT_FALSE(c.beta_electrons.found || c.alpha_energies.found);
}

TEST(HeaderScan, AMalformedValueIsAFatalStopWhenTaken) {
  // The x stands within columns 54-61, where the integer is read. next() still succeeds, since it
  // only reads and labels the record; the field is parsed by take().
  TempFile f("Number of basis functions                  I             x10\n");
  InputFile in;
  in.open(f.path());
  HeaderScan scan(in, nullptr, nullptr);
  ASSERT_TRUE(scan.next().ok());
  try {
    scan.take();
    // Reached only when take() returns; without it a missing stop would let the test pass.
    ADD_FAILURE() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, IoStatus::malformed_number);
  }
}

// find skips the records before its label unseen when nothing takes them, and reads them one by
// one otherwise: both stop at the same record, with the same counts taken, and at the same end of
// file when there is no such record.
TEST(HeaderScan, FindStopsAtTheSameRecordWithOrWithoutTakers) {
  const std::string atoms = int_array("Atomic numbers", std::vector<long long>{8, 1});
  // The third case shows that find does not end at the alpha record as the header does: it goes on
  // through the values to a label behind them. In the second the match is the very first record,
  // which must not be passed over.
  const struct {
    const char* what;
    std::string text;
    bool found;
  } kCases[] = {
      {"after an atom array", "title\n" + atoms + kBasis + kElectrons + kAlpha, true},
      {"first", kElectrons + kAlpha, true},
      {"past the alpha record", kAlpha + "  1.0\n" + kElectrons, true},
      {"none", "title\n" + atoms + kBasis + kAlpha, false},
  };
  for (const auto& c : kCases) {
    for (const bool takers : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (takers ? ", with takers" : ", without"));
      TempFile f(c.text);
      InputFile in;
      in.open(f.path());
      AtomRecordsCollector collector;
      TextSink sink;
      // Sink and collector are given together or not at all, since either one makes find read
      // record by record.
      HeaderScan scan(in, takers ? &sink : nullptr, takers ? &collector : nullptr);
      const ReadResult r = scan.find(kAlphaElectronsLabel);
      ASSERT_EQ(r.ok(), c.found);
      if (!c.found) {
        EXPECT_EQ(r.state, ReadState::eof);
        continue;
      }
      EXPECT_EQ(scan.label(), HeaderLabel::alpha_electrons);
      // The offset must count from the start of the file also when the records before this one
      // were skipped unseen.
      EXPECT_EQ(scan.take().at, c.text.find(kElectrons));
      EXPECT_EQ(scan.counts().alpha_electrons.value, 2);
      EXPECT_FALSE(scan.counts().basis.found);  // passed, not taken
      if (takers) {
        // What was passed, without the record found; for the case "first" that is an empty text.
        EXPECT_EQ(sink.text, padded_lines(c.text.substr(0, c.text.find(kElectrons))));
        // A text without the atom array gives npos, which is not below any offset found, so no
        // atoms are expected there.
        const bool with_atoms = c.text.find(atoms) < c.text.find(kElectrons);
        EXPECT_EQ(collector.records().atomic_numbers,
                  with_atoms ? std::vector<std::int32_t>({8, 1}) : std::vector<std::int32_t>{});
      }
    }
  }
}

// The sink takes every record the scan reads on from, 80 columns at least and whole, a record
// longer than the read buffer in its pieces; not the record the scan stands at.
TEST(HeaderScan, HandsThePassedRecordsToTheSink) {
  const std::string wide(90, 'w'), longer(300, 'l');
  TempFile f("title\r\n" + wide + "\n" + longer + "\n" + kBasis + kAlpha + "  1.0\n");
  // With a buffer of 128 the record of 90 still fits, and must come out neither cut to 80 columns
  // nor filled, while the one of 300 has to be put together from pieces with a single line feed at
  // its end.
  InputFile in(128);
  in.open(f.path());
  TextSink sink;
  HeaderScan scan(in, &sink, nullptr);
  // The work is in the condition: each next() first hands on the record in hand. The label is
  // tested after the read, so the loop ends with the alpha record in hand and not handed on.
  while (scan.next().ok() && scan.label() != HeaderLabel::alpha_coefficients) {
  }
  EXPECT_EQ(sink.text, padded("title") + wide + "\n" + longer + "\n" + padded_lines(kBasis));
  EXPECT_EQ(scan.label(), HeaderLabel::alpha_coefficients);
}

// Every record read goes to the atom collector, as read.
TEST(HeaderScan, HandsEveryRecordReadToTheAtomCollector) {
  // Six values take two records, five and one, so the collector has to carry the array across a
  // record's end. They are compared exactly below, so the digits written must read back as the
  // same doubles.
  const std::vector<double> coordinates{0.0, 0.0, 0.1, 0.0, 0.0, 1.9};
  TempFile f("title\n" + int_array("Atomic numbers", std::vector<long long>{8, 1}) +
             real_array("Current cartesian coordinates", coordinates) + kAlpha);
  InputFile in;
  in.open(f.path());
  AtomRecordsCollector collector;
  HeaderScan scan(in, nullptr, &collector);
  while (scan.next().ok() && scan.label() != HeaderLabel::alpha_coefficients) {
  }
  EXPECT_EQ(collector.records().atomic_numbers, (std::vector<std::int32_t>{8, 1}));
  EXPECT_EQ(collector.records().coordinates, coordinates);
}

// The molecule's header: every labelled record taken, up to the alpha record; a file without one
// ends with everything read handed on.
TEST(ScanMoleculeHeader, TakesTheCountsUpToTheAlphaRecord) {
  // `handed_on` leaves out the alpha record where there is one, and holds the last record too
  // where the file ends first. The independent functions stand before the basis functions here, so
  // the counts cannot depend on that order.
  const struct {
    const char* what;
    std::string text;
    ReadState state;
    std::string handed_on;
  } kCases[] = {
      {"complete",
       "t\n" + kIndependent + kBasis + kElectrons + int_record("Number of beta electrons", 1) +
           array_header("Alpha Orbital Energies", 'R', 0) + kAlpha,
       ReadState::ok,
       padded_lines("t\n" + kIndependent + kBasis + kElectrons +
                    int_record("Number of beta electrons", 1) +
                    array_header("Alpha Orbital Energies", 'R', 0))},
      {"without an alpha record", "t\n" + kBasis, ReadState::eof, padded_lines("t\n" + kBasis)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.text);
    InputFile in;
    in.open(f.path());
    TextSink sink;
    MoleculeHeader h;
    EXPECT_EQ(scan_molecule_header(in, sink, nullptr, h).state, c.state);
    EXPECT_EQ(sink.text, c.handed_on);
    EXPECT_EQ(h.num_basis(), 4);
    EXPECT_TRUE(h.counts.basis.found);
    // The file without an alpha record holds no count but the basis functions, checked above for
    // both cases.
    if (c.state != ReadState::ok) continue;
    EXPECT_EQ(h.num_independent(), 3);
    EXPECT_EQ(h.counts.alpha_count.value, 12);
    EXPECT_EQ(h.counts.alpha_count.at, c.text.find(kAlpha));
    EXPECT_TRUE(h.has_electrons());
    EXPECT_EQ(h.alpha_electrons(), 2);
    EXPECT_EQ(h.beta_electrons(), 1);
    EXPECT_TRUE(h.has_alpha_energies());
  }
}

}  // namespace
}  // namespace checkpoint
