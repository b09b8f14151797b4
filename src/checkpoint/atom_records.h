// atom_records.h: what a checkpoint file says of its atoms and basis, collected from its records
// as they pass.
//
// Six array sections are read: "Atomic numbers", "Current cartesian coordinates", "Shell types",
// "Number of primitives per shell", "Shell to atom map" and "Primitive exponents". A section is a
// header record (the label in columns 1-40, the type I or R in column 44, "N=" in columns 48-49,
// the count in columns 50-61) and then its values: integers six to a record in 12-column fields,
// reals five to a record in 16-column fields, read by the field rules of fields.h. Any writer's
// layout of that shape is read, upper- or lower-case exponent letters alike.
//
// Nothing is reported and nothing throws: an array whose section is not well formed is simply left
// unread (empty), and a file without all six is one without atom records. Not well formed means:
// the wrong type letter or a malformed or negative count; a malformed, blank, missing or
// out-of-range value; values after the count (in the last record or in further value records); a
// section cut short by the next label; a second section with the same label (the file then says
// two things of its atoms). A section the input ends inside is unread too, and so is one whose
// values do not fit in memory: memory_short() then tells the caller what the file needed.
//
// Memory: a few numbers per atom and shell, in vectors that keep their capacity across reset(),
// so that one collector reused for every file of a run allocates only when an array first grows.
// A record outside the six sections costs a test of its first byte, or a label comparison for a
// label record.
#ifndef FRAGMERGE_CHECKPOINT_ATOM_RECORDS_H
#define FRAGMERGE_CHECKPOINT_ATOM_RECORDS_H

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace checkpoint {

// What a checkpoint file says of its atoms and basis. Complete only when all six arrays were read.
struct AtomRecords {
  // "Atomic numbers", one per atom.
  std::vector<std::int32_t> atomic_numbers;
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

  // All six read and consistent: at least one atom and one shell, coordinates 3 x atoms, one
  // type, primitive count and atom per shell, every primitive count at least 1, exponents as many
  // as the primitives, every mapped atom within 1..atoms.
  bool complete() const;
};

// Collects AtomRecords from the records of a file as they pass, one record at a time, so that it
// can watch the molecule's header while it is copied and a fragment's records while they are
// searched. A record not handed over is as good as absent: a section whose value records are
// skipped reads as cut short.
class AtomRecordsCollector {
 public:
  // Every record, in file order, as read (no line feed).
  void take(std::string_view record);
  // The arrays read so far; one still being read, or left unread, is empty.
  const AtomRecords& records() const { return records_; }
  // The bytes of the largest array that could not be allocated, 0 when every one fitted: a file
  // the run cannot take, for the caller, who knows the file, to refuse.
  std::int64_t memory_short() const { return memory_short_; }
  // Forgets everything, for the next file; the arrays keep their capacity.
  void reset();

  static constexpr int kNumArrays = 6;

 private:
  void start_section(std::string_view record);
  void take_values(std::string_view record);
  void finish_section();
  void abandon_section();
  void clear_array(int section);
  // Appends a value; false when there is not the memory (the section is then abandoned).
  template <class T>
  bool keep(std::vector<T>& values, T value);

  AtomRecords records_;
  std::array<bool, kNumArrays> seen_{};  // a section with this label has begun in this file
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
