// refusal.h: what a merge step refused, handed back to the run instead of printed.
//
// Every recognised end of a run that is not a fatal I/O stop is one Refusal: the reason, the file
// concerned and the numbers that the message shows, named by their kind (Detail): one count, a
// count against the one expected, a line of the file, the fragment's rows. The run prints it once
// (report/messages.h) and goes to its closing stage. Plain values; nothing allocates.
#ifndef FRAGMERGE_MERGE_REFUSAL_H
#define FRAGMERGE_MERGE_REFUSAL_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "merge/atom_match.h"

namespace merge {

enum class Reason {
  read_failed,  // a read that failed where the file may not end: `status`; AtLine: the record it
                // stopped at (0 when its file is no longer open)
  // The file ended before what was needed.
  missing_list_end,
  missing_alpha_electrons,
  missing_beta_electrons,
  missing_basis,
  missing_record_after_basis,
  missing_alpha_section,
  missing_alpha_values,
  missing_beta_values,
  missing_beta_energies_values,  // the molecule's "Beta Orbital Energies" after its alpha section
  missing_section_values,        // the file ends inside the section named by `section`
  missing_record_end,            // the file ends inside its last record, a label record
  // The molecule's "Alpha Orbital Energies" after its alpha section ended early; a fragment has
  // "Beta Orbital Energies" but no beta block.
  missing_alpha_energies_values,
  missing_beta_section,
  // Not the memory that a file needs, or the run's fixed buffers: Count, in bytes.
  out_of_memory,
  out_of_memory_for_buffers,
  // The fragment list.
  too_many_fragments,
  name_too_long,        // AtLine
  empty_molecule_line,  // AtLine
  // The molecule.
  not_unrestricted,
  alpha_not_multiple_of_basis,  // no independent-functions record; Mismatch: N=, basis
  too_many_coefficients,        // Count: basis x independent functions
  // A fragment, or for the first two the molecule as well.
  negative_basis,        // Count
  alpha_count_mismatch,  // Mismatch: N=, basis x independent functions
  beta_count_mismatch,
  fragment_basis_over_limit,
  negative_electrons,  // Count
  negative_independent,
  independent_over_limit,
  more_electrons_than_independent,  // Mismatch: electrons of `side`, independent functions
  // The end of a set.
  merged_basis_over_limit,
  basis_mismatch,  // Mismatch: merged basis functions, the molecule's
  // Mismatch: the set's occupied orbitals, the molecule's independent functions; `spin`.
  occupied_over_independent,
  // A fragment's atoms or basis against the molecule's: `atoms` says what, `file` names the
  // fragment (the molecule for atoms_uncovered), `molecule` the molecule, `earlier_file` the
  // earlier fragment concerned; Rows: the fragment's rows.
  atoms_refused,
  // Damage in a file's bytes; AtLine: where it starts, or the record read last.
  nul_record,        // NUL bytes where a record should begin, as a crash leaves them
  value_not_finite,  // a coefficient that is NaN, an infinity or out of range; `section` names it
  // An input that is not a regular file (a FIFO, a device): `file`, and `file_kind` says what.
  not_regular_file,
  // The fragment list: a line whose column 2 is blank but holds more; AtLine.
  name_not_in_column_2,
  no_fragments,  // the first line ends the list; AtLine
};
// The last reason, up to which a table of every reason runs: a new reason goes before it, or
// takes its place here.
inline constexpr Reason kLastReason = Reason::no_fragments;

// The numbers of a refusal, by what they are.
struct Count {  // a negative count, the bytes memory was short of, a count past its limit
  std::int64_t value = 0;
};
struct Mismatch {  // a count and the one it must be, or be a multiple of, or stay within
  std::int64_t found = 0;
  std::int64_t expected = 0;
};
struct AtLine {  // the 1-based line of the file; 0 while not known
  std::int64_t line = 0;
};
struct Rows {  // the fragment's rows in the merged matrix, 1-based, inclusive
  std::int64_t first = 0;
  std::int64_t last = 0;
};
using Detail = std::variant<std::monostate, Count, Mismatch, AtLine, Rows>;

struct Refusal {
  Reason reason;
  std::string_view file;  // the file concerned; valid while its stream still holds it
  Detail detail{};
  checkpoint::IoStatus status = checkpoint::IoStatus::none;
  checkpoint::Spin side = checkpoint::Spin::alpha;  // the fragment's side whose counts were read
  checkpoint::Spin spin = checkpoint::Spin::alpha;  // the set, for the end-of-set reasons
  AtomRefusal atoms{};
  std::string_view molecule{};
  std::string_view earlier_file{};
  std::array<char, 40> section{};  // missing_section_values: the label, blank-filled
  checkpoint::FileKind file_kind = checkpoint::FileKind::regular;  // not_regular_file
};

using Outcome = std::optional<Refusal>;  // nothing refused: the run goes on

// A read of `in` that failed: read_failed, or the damage it met, at the line of the record it
// stopped at. A value that is not finite is one of the coefficient block whose values `missing`
// stands for.
Refusal failed(const checkpoint::ReadResult& r, const checkpoint::InputFile& in,
               Reason missing = Reason::missing_alpha_values);

// A read of `in` that did not succeed: end of file is `missing`, a failed read is read_failed or
// the damage it met (failed, above).
Refusal ended(const checkpoint::ReadResult& r, Reason missing, const checkpoint::InputFile& in);

// Opens an input the run reads; one that is not a regular file is refused unread, by `name`,
// which must outlive the refusal.
Outcome open_input(checkpoint::InputFile& in, std::string_view name);

}  // namespace merge

#endif
