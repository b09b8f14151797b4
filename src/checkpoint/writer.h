// writer.h: writes merged.fchk: the molecule's header records and the two MO sections.
//
// copy_header copies the molecule's records up to its first "Alpha MO coefficients" record, which
// it consumes and does not write, each as the header scan hands it on (checkpoint/header_scan.h),
// and takes its counts on the way; read_header takes the same without writing anything, reading
// every record as the copy would. Both hand every record they read to an atom records collector
// when given one. Records after the alpha record stay in the molecule's stream (merge/molecule.h
// copies its orbital-energy sections from there).
// write_mo_section writes an array header record (53-column label text, count in columns 54-61)
// and then exactly `count` values, five 16-column fields to a record, the last record shorter.
// Values come from a filler that hands over runs of values and of zeros; the section takes the
// first `count` of them and pads with zeros up to `count`. Values held in a mapped block that
// passed the verbatim check are copied as their own bytes, which are exactly those put() would
// write. Writes go through OutputFile; nothing here allocates.
#ifndef FRAGMERGE_CHECKPOINT_WRITER_H
#define FRAGMERGE_CHECKPOINT_WRITER_H

#include <cstdint>
#include <functional>
#include <string_view>

#include "checkpoint/atom_records.h"
#include "checkpoint/block_check.h"
#include "checkpoint/coefficient.h"
#include "checkpoint/header_scan.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/mapped_file.h"
#include "checkpoint/output_file.h"
#include "checkpoint/records.h"

namespace checkpoint {

// The most values a section holds: 5000 basis functions times 5000 orbitals. The count then
// always fits its eight columns.
inline constexpr std::int64_t kMaxSectionValues = 25'000'000;

// Status: ok when the alpha record was reached; end of file or failure otherwise, with every
// record read so far written. Malformed dimension fields are fatal I/O stops (64).
ReadResult copy_header(InputFile& molecule, OutputFile& out, MoleculeHeader& header,
                       AtomRecordsCollector* atoms = nullptr);
ReadResult read_header(InputFile& molecule, MoleculeHeader& header, AtomRecordsCollector* atoms);

// Receives the values of one section in order.
class ValueRecords {
 public:
  ValueRecords(OutputFile& out, std::int64_t count) : out_(out), count_(count) {}
  void put(const Coefficient* values, std::int64_t n);
  // Values [first, first + n) of `block`, which lies in `file`. A page of it that the file has
  // lost meanwhile is a fatal I/O stop (24, naming the file), as a read that met its end would be.
  void put_verbatim(const VerbatimBlock& block, std::int64_t first, std::int64_t n,
                    const MappedFile& file);
  void put_zeros(std::int64_t n);
  // Zeros up to the count, then the line feed of a last, shorter record.
  void finish();

 private:
  std::int64_t room() const { return count_ - written_; }
  void end_record_if_full();

  OutputFile& out_;
  std::int64_t count_;
  std::int64_t written_ = 0;
  int column_ = 0;  // fields on the current record
};

// The section of `spin`, with `count` in 0..kMaxSectionValues.
void write_mo_section(OutputFile& out, Spin spin, std::int64_t count,
                      const std::function<void(ValueRecords&)>& fill);

// The header record of a section: 61 columns and a line feed.
inline constexpr std::size_t kSectionHeaderBytes = kValueEnd + 1;

// The bytes of a section of `count` values, its header record included.
constexpr std::uint64_t mo_section_bytes(std::int64_t count) {
  return kSectionHeaderBytes + verbatim_block_bytes(count);
}

// The array header record that opens the section of `spin`; write_mo_section begins with it.
void write_section_header(OutputFile& out, Spin spin, std::int64_t count);

}  // namespace checkpoint

#endif
