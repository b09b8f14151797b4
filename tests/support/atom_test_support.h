// atom_test_support.h: what the atom-table, shell and matcher tests share: atoms and basis sets
// written as a test reads them, turned into the atom records a checkpoint file would hold.
#ifndef FRAGMERGE_TESTS_SUPPORT_ATOM_TEST_SUPPORT_H
#define FRAGMERGE_TESTS_SUPPORT_ATOM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "checkpoint/atom_records.h"
#include "merge/atom_match.h"
#include "merge/atom_table.h"

namespace merge::atom_test {

struct Shell {
  std::int32_t type;
  std::vector<double> exponents;
  // Empty: the test's own (s_coefficient, p_coefficient below); for an sp shell, of its s part.
  std::vector<double> coefficients = {};
  std::vector<double> p_coefficients = {};  // of an sp shell's p part
};
using Basis = std::vector<Shell>;

// Oxygen and hydrogen as a 6-31G-like basis writes them: 9 and 2 functions.
inline const Basis kO = {{0, {5484.6717, 825.23495, 188.04696, 52.964500, 16.897570, 5.7996353}},
                         {-1, {15.539616, 3.5999336, 1.0137618}},
                         {-1, {0.2700058}}};
inline const Basis kH = {{0, {18.731137, 2.8253944, 0.6401217}}, {0, {0.1612778}}};
// Oxygen with other primitives but the same 9 functions, as a 3-21G-like basis has.
inline const Basis kOSmall = {
    {0, {322.037, 48.4308, 10.4206}}, {-1, {7.40294, 1.5762}}, {-1, {0.373684}}};
// Hydrogen with its shells in the other order: types differ, functions do not (2 + 3 each way).
inline const Basis kHsp = {{0, {1.0}}, {1, {0.8}}};
inline const Basis kHps = {{1, {0.8}}, {0, {1.0}}};

struct Atom {
  std::int32_t atomic_number;
  double x, y, z;  // Angstrom
  const Basis* basis;
};
using Atoms = std::vector<Atom>;

inline Basis with_exponent(const Basis& b, double first) {
  Basis out = b;
  out[0].exponents[0] = first;
  return out;
}

using checkpoint::ArrayProblem;
using checkpoint::AtomArray;

// The coefficients a test gives a shell's primitives: of the s part, and of the p part of an sp
// shell, from the primitive's place and the shell's type.
inline double s_coefficient(std::size_t p) { return 0.3 + 0.2 * static_cast<double>(p); }
inline double p_coefficient(std::size_t p) { return 0.6 - 0.1 * static_cast<double>(p); }

inline checkpoint::AtomRecords records_of(const Atoms& atoms) {
  checkpoint::AtomRecords r;
  std::int32_t number = 0;
  for (const Atom& a : atoms) {
    ++number;
    r.atomic_numbers.push_back(a.atomic_number);
    r.nuclear_charges.push_back(a.atomic_number);
    for (double c : {a.x, a.y, a.z}) r.coordinates.push_back(c * kBohrPerAngstrom);
    for (const Shell& s : *a.basis) {
      r.shell_types.push_back(s.type);
      r.primitives_per_shell.push_back(static_cast<std::int32_t>(s.exponents.size()));
      r.shell_to_atom.push_back(number);
      r.primitive_exponents.insert(r.primitive_exponents.end(), s.exponents.begin(),
                                   s.exponents.end());
      for (std::size_t p = 0; p < s.exponents.size(); ++p) {
        r.contraction_coefficients.push_back(s.coefficients.empty() ? s_coefficient(p)
                                                                    : s.coefficients[p]);
        const double sp = s.p_coefficients.empty() ? p_coefficient(p) : s.p_coefficients[p];
        r.sp_contraction_coefficients.push_back(s.type == -1 ? sp : 0.0);
      }
    }
  }
  for (auto& status : r.status) status = {ArrayProblem::read, 1};
  return r;
}

// As if the file had no section of that label.
inline void drop(checkpoint::AtomRecords& r, AtomArray array) {
  r.status[static_cast<std::size_t>(array)] = {};
  switch (array) {
    case AtomArray::atomic_numbers:
      r.atomic_numbers.clear();
      break;
    case AtomArray::nuclear_charges:
      r.nuclear_charges.clear();
      break;
    case AtomArray::coordinates:
      r.coordinates.clear();
      break;
    case AtomArray::shell_types:
      r.shell_types.clear();
      break;
    case AtomArray::primitives_per_shell:
      r.primitives_per_shell.clear();
      break;
    case AtomArray::shell_to_atom:
      r.shell_to_atom.clear();
      break;
    case AtomArray::primitive_exponents:
      r.primitive_exponents.clear();
      break;
    case AtomArray::contraction_coefficients:
      r.contraction_coefficients.clear();
      break;
    case AtomArray::sp_contraction_coefficients:
      r.sp_contraction_coefficients.clear();
      break;
  }
}

inline std::int64_t functions_of(const Atoms& atoms) {
  std::int64_t n = 0;
  for (const Atom& a : atoms)
    for (const Shell& s : *a.basis) n += shell_functions(s.type);
  return n;
}

inline AtomTable table_of(const Atoms& atoms) {
  AtomTable t;
  EXPECT_EQ(build_atom_table(records_of(atoms), functions_of(atoms), t), TableDepth::contractions);
  return t;
}

// The O2 dimer's pair and a water, in Angstrom.
inline constexpr double kO2x[] = {0.0, 1.21};
inline const Atom kOa{8, kO2x[0], 0, 0, &kO}, kOb{8, kO2x[1], 0, 0, &kO};
inline const Atom kOw{8, 3.0, 0, 0, &kO}, kH1{1, 3.76, 0.59, 0, &kH}, kH2{1, 2.24, 0.59, 0, &kH};
inline const Basis kNoShells = {};
inline const Atom kPoint{0, 6.0, 0, 0, &kNoShells};  // a point without basis functions
inline const Atoms kPair = {kOa, kOb};
inline const Atoms kWater = {kOw, kH1, kH2};

inline Atom moved(Atom a, double dx) {
  a.x += dx;
  return a;
}
inline Atom with_basis(Atom a, const Basis* b) {
  a.basis = b;
  return a;
}

// The oxygen of kO as a writer without sp shells writes it: each sp shell an s shell and a p
// shell on the same exponents, the p shell with the sp shell's p coefficients.
inline Basis split_sp(const Basis& b) {
  Basis out;
  for (const Shell& shell : b) {
    if (shell.type != -1) {
      out.push_back(shell);
      continue;
    }
    Shell s_part{0, shell.exponents}, p_part{1, shell.exponents};
    for (std::size_t p = 0; p < shell.exponents.size(); ++p) {
      s_part.coefficients.push_back(s_coefficient(p));
      p_part.coefficients.push_back(p_coefficient(p));
    }
    out.push_back(s_part);
    out.push_back(p_part);
  }
  return out;
}

// The basis with the coefficients of its first shell changed by `change`.
inline Basis with_coefficients(const Basis& b, void (*change)(std::vector<double>&)) {
  Basis out = b;
  for (std::size_t p = 0; p < out[0].exponents.size(); ++p)
    out[0].coefficients.push_back(s_coefficient(p));
  change(out[0].coefficients);
  return out;
}

// A table that stops at `depth`, as a file whose later atom records cannot be used.
inline AtomTable table_to(const Atoms& atoms, TableDepth depth) {
  checkpoint::AtomRecords r = records_of(atoms);
  if (depth < TableDepth::contractions) drop(r, AtomArray::contraction_coefficients);
  if (depth < TableDepth::exponents) drop(r, AtomArray::primitive_exponents);
  if (depth < TableDepth::shells) drop(r, AtomArray::shell_types);
  AtomTable t;
  EXPECT_EQ(build_atom_table(r, functions_of(atoms), t), depth);
  return t;
}

}  // namespace merge::atom_test

#endif
