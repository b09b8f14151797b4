namespace checkpoint {
// What a checkpoint file says of its atoms and basis. Complete only when all six arrays were read.
struct AtomRecords {
  std::vector<std::int32_t> atomic_numbers;        // "Atomic numbers", one per atom
  std::vector<double> coordinates;                 // "Current cartesian coordinates", x y z per atom, bohr
  std::vector<std::int32_t> shell_types;           // "Shell types", one per shell (0 s, 1 p, -1 sp, 2/-2 d cartesian/pure, 3/-3 f ...)
  std::vector<std::int32_t> primitives_per_shell;  // "Number of primitives per shell"
  std::vector<std::int32_t> shell_to_atom;         // "Shell to atom map", 1-based atom numbers as in the file
  std::vector<double> primitive_exponents;         // "Primitive exponents", one per primitive, shells in order
  bool complete() const;
};
}
