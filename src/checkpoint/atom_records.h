// atom_records.h: what a checkpoint file says of its atoms and basis, collected from its records
// as they pass.
//
// Nine array sections are read: "Atomic numbers", "Nuclear charges", "Current cartesian
// coordinates", "Shell types", "Number of primitives per shell", "Shell to atom map", "Primitive
// exponents", "Contraction coefficients" and "P(S=P) Contraction coefficients". A section is an
// array header record of type I or R and then its values, in that type's layout (format.h), each
// field read by the rules of fields.h, as every other record of the file is. Inside a section
// every record that does not begin with a letter is a value record (one that begins with a tab
// or a blank alike); one that begins with a letter is the next label, and ends the section there.
//
// Nothing is reported and nothing throws: an array whose section is not well formed is left
// unread (empty), and its ArrayStatus says why and on which line, for the caller's warning.
// Not well formed means: the wrong type letter or a malformed or negative count; a malformed,
// blank, missing or out-of-range value; values after the count (in the last record or in further
// value records); a section cut short by the next label; a second section with the same label
// (the file then says two things of its atoms). A section the input ends inside is unread too,
// and so is one whose values do not fit in memory: memory_short() then tells the caller what the
// file needed.
//
// Memory: a few numbers per atom and primitive, in vectors that keep their capacity across
// reset(), so that one collector reused for every file of a run allocates only when an array
// first grows. A record outside the sections costs a test of its first byte, or a label
// comparison for a label record.
#ifndef FRAGMERGE_CHECKPOINT_ATOM_RECORDS_H
#define FRAGMERGE_CHECKPOINT_ATOM_RECORDS_H

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace checkpoint {

// The arrays, in the order of AtomRecords' members.
enum class AtomArray {
  atomic_numbers,
  nuclear_charges,
  coordinates,
  shell_types,
  primitives_per_shell,
  shell_to_atom,
  primitive_exponents,
  contraction_coefficients,
  sp_contraction_coefficients,
};
inline constexpr int kNumAtomArrays = 9;

// The section's label as the file writes it ("Primitive exponents").
std::string_view atom_array_label(AtomArray array);

// What became of one array's section in a file.
enum class ArrayProblem {
  absent,        // no section of that label
  read,          // read whole: the array holds its values
  bad_header,    // the header's type letter, "N=" or count cannot be used
  bad_value,     // a value record with a malformed, blank, missing or out-of-range field
  cut_short,     // a label (or the end of the records) came before the count's values
  extra_values,  // values after the count
  repeated,      // a second section of the label
  out_of_memory,
};

struct ArrayStatus {
  ArrayProblem problem = ArrayProblem::absent;
  // 1-based line of the file where the problem shows: the header (bad_header, cut_short,
  // out_of_memory), the value record (bad_value, extra_values) or the second header (repeated);
  // the header's line for read; 0 for absent.
  std::int64_t line = 0;
};

// What a checkpoint file says of its atoms and basis.
struct AtomRecords {
  // "Atomic numbers", one per atom.
  std::vector<std::int32_t> atomic_numbers;
  // "Nuclear charges", one per atom: 0 marks a ghost atom (basis functions without a nucleus).
  std::vector<double> nuclear_charges;
  // "Current cartesian coordinates", x y z per atom, bohr.
  std::vector<double> coordinates;
  // "Shell types", one per shell (0 s, 1 p, -1 sp, 2/-2 d cartesian/pure, ...).
  std::vector<std::int32_t> shell_types;
  // "Number of primitives per shell".
  std::vector<std::int32_t> primitives_per_shell;
  // "Shell to atom map", 1-based atom numbers as in the file.
  std::vector<std::int32_t> shell_to_atom;
  // "Primitive exponents", one per primitive, shells in order.
  std::vector<double> primitive_exponents;
  // "Contraction coefficients", one per primitive: of the s part for an sp shell.
  std::vector<double> contraction_coefficients;
  // "P(S=P) Contraction coefficients", one per primitive: of the p part of an sp shell.
  std::vector<double> sp_contraction_coefficients;

  std::array<ArrayStatus, kNumAtomArrays> status{};

  const ArrayStatus& status_of(AtomArray a) const { return status[static_cast<std::size_t>(a)]; }
  // Whether any section of the arrays that serve the atom check (all but the nuclear charges)
  // stands in the file, readable or not: a file without any is merged without that check.
  bool any() const;
};

// Collects AtomRecords from the records of a file as they pass, one record at a time, so that it
// can watch the molecule's header while it is copied and a fragment's records while they are
// searched. Every record from the first line on must be handed over, in order: the count of
// records taken is the line number that a status gives. A section whose value records are
// skipped reads as cut short.
class AtomRecordsCollector {
 public:
  // Every record, in file order, as read (no line feed).
  void take(std::string_view record);
  // The arrays read so far; one still being read, or left unread, is empty. A section still
  // open (the input ended inside it) counts as cut short.
  const AtomRecords& records() const { return records_; }
  // The bytes of the largest array that could not be allocated, 0 when every one fitted: a file
  // the run cannot take, for the caller, who knows the file, to refuse.
  std::int64_t memory_short() const { return memory_short_; }
  // Forgets everything, for the next file; the arrays keep their capacity.
  void reset();

 private:
  void start_section(std::string_view record);
  void take_values(std::string_view record);
  void finish_section();
  void abandon_section(ArrayProblem problem);
  void clear_array(int section);
  // Appends a value; false when there is not the memory (the section is then abandoned).
  template <class T>
  bool keep(std::vector<T>& values, T value);

  AtomRecords records_;
  std::int64_t line_ = 0;  // records taken since reset(): the line of the last one
  // The section being read: values go to a scratch vector, swapped into records_ when the whole
  // section has been read, so that an unfinished one is never visible.
  bool in_section_ = false;
  bool discard_ = false;  // a second section of the same label: read past it, keep nothing
  int section_ = 0;       // index of the section in the order of AtomRecords' members
  std::int64_t remaining_ = 0;
  std::vector<std::int32_t> integer_values_;
  std::vector<double> real_values_;
  // The array just finished, until the next record shows that no further values follow.
  bool just_finished_ = false;
  int finished_section_ = 0;
  std::int64_t memory_short_ = 0;
};

}  // namespace checkpoint

#endif
