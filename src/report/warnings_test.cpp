/*
 * Compares whole warning sentences, letter for letter, with what the describe functions append to
 * a Line; nothing here goes through standard error. The first test walks the causes an atom table
 * can stop for, each paired with a depth. The second covers the electron and orbital counts and
 * the escaping of the molecule's name. Both are tables, so a change of wording in the describe
 * functions has to be repeated in the expected texts here.
 */
#include "report/warnings.h"

#include <gtest/gtest.h>

#include <string>

#include "report/line.h"

namespace report {
namespace {

// What the atom check leaves out, and why, one sentence per cause.
TEST(DescribeAtomGap, SaysWhatIsNotCheckedAndWhy) {
  using checkpoint::ArrayProblem;
  using checkpoint::AtomArray;
  using merge::GapCause;
  using merge::TableDepth;
  // Builds a TableGap from the few values a cause needs; the defaults serve the rows whose
  // sentence does not use them.
  const auto gap = [](GapCause cause, AtomArray array, ArrayProblem problem, std::int64_t line,
                      std::int64_t found = 0, std::int64_t expected = 0, std::int32_t shell = -1) {
    merge::TableGap g;
    g.cause = cause;
    g.array = array;
    g.status = {problem, line};
    // What found and expected count changes with the cause: values of a section for wrong_length,
    // an atom and the number of atoms for atom_out_of_range, basis functions for basis_total,
    // where -1 asks for the "more than" wording.
    g.found = found;
    g.expected = expected;
    // Counted from 0 and shown from 1, so 6 in a row reads "shell 7". The default of -1 is for
    // causes that name no shell.
    g.shell = shell;
    return g;
  };
  const ArrayProblem absent = ArrayProblem::absent;
  struct Case {
    // Filled in the order file, molecule, depth, gap. The row with an empty molecule is about the
    // molecule's own file, checked against its fragments.
    AtomCheckGap gap;
    std::string text;
  };
  // The depth decides the first half of a sentence and the gap the second, so a row pins both.
  // Rows at depth atoms also expect the clause about list order.
  const Case cases[] = {
      {{"F.fchk", "M.fchk", TableDepth::shells,
        gap(GapCause::array, AtomArray::primitive_exponents, absent, 0)},
       "'F.fchk': its exponents and contraction coefficients are not checked against 'M.fchk': it "
       "has no Primitive exponents section"},
      {{"M.fchk", "", TableDepth::exponents,
        gap(GapCause::array, AtomArray::contraction_coefficients, ArrayProblem::bad_value, 41)},
       "'M.fchk': its contraction coefficients are not checked against its fragments: its "
       "Contraction coefficients section holds a malformed or missing value on line 41"},
      {{"F.fchk", "M.fchk", TableDepth::atoms,
        gap(GapCause::array, AtomArray::shell_types, ArrayProblem::cut_short, 20)},
       "'F.fchk': its shells are not checked against 'M.fchk', and its rows stay in list order: "
       "its Shell types section, from line 20, ends before the values its count gives"},
      {{"F.fchk", "M.fchk", TableDepth::none,
        gap(GapCause::array, AtomArray::coordinates, ArrayProblem::bad_header, 12)},
       "'F.fchk': its atoms are not checked against 'M.fchk': the header of its Current cartesian "
       "coordinates section, on line 12, has no usable type or count"},
      {{"F.fchk", "M.fchk", TableDepth::none,
        gap(GapCause::array, AtomArray::atomic_numbers, ArrayProblem::repeated, 30)},
       "'F.fchk': its atoms are not checked against 'M.fchk': it has a second Atomic numbers "
       "section, on line 30"},
      {{"F.fchk", "M.fchk", TableDepth::none,
        gap(GapCause::array, AtomArray::atomic_numbers, ArrayProblem::extra_values, 13)},
       "'F.fchk': its atoms are not checked against 'M.fchk': its Atomic numbers section has more "
       "values than its count, on line 13"},
      {{"F.fchk", "M.fchk", TableDepth::none,
        gap(GapCause::wrong_length, AtomArray::coordinates, absent, 0, 8, 9)},
       "'F.fchk': its atoms are not checked against 'M.fchk': its Current cartesian coordinates "
       "section has 8 values where its other records ask for 9"},
      {{"F.fchk", "M.fchk", TableDepth::atoms,
        gap(GapCause::atom_out_of_range, AtomArray::shell_to_atom, absent, 0, 4, 3, 6)},
       "'F.fchk': its shells are not checked against 'M.fchk', and its rows stay in list order: "
       "its Shell to atom map puts shell 7 on atom 4, but it has 3 atoms"},
      {{"F.fchk", "M.fchk", TableDepth::atoms,
        gap(GapCause::map_goes_back, AtomArray::shell_to_atom, absent, 0, 1, 3, 4)},
       "'F.fchk': its shells are not checked against 'M.fchk', and its rows stay in list order: "
       "its Shell to atom map puts shell 5 back on atom 1, after a later atom's shells"},
      {{"F.fchk", "M.fchk", TableDepth::shells,
        gap(GapCause::no_primitives, AtomArray::primitives_per_shell, absent, 0, 0, 0, 1)},
       "'F.fchk': its exponents and contraction coefficients are not checked against 'M.fchk': "
       "its Number of primitives per shell gives shell 2 0 primitives"},
      {{"F.fchk", "M.fchk", TableDepth::atoms,
        gap(GapCause::basis_total, AtomArray::shell_types, absent, 0, 12, 13)},
       "'F.fchk': its shells are not checked against 'M.fchk', and its rows stay in list order: "
       "its shells give 12 basis functions, but it has 13"},
      {{"F.fchk", "M.fchk", TableDepth::atoms,
        gap(GapCause::basis_total, AtomArray::shell_types, absent, 0, -1, 13)},
       "'F.fchk': its shells are not checked against 'M.fchk', and its rows stay in list order: "
       "its shells give more than 13 basis functions, but it has 13"},
      {{"F.fchk", "M.fchk", TableDepth::none,
        gap(GapCause::empty, AtomArray::atomic_numbers, absent, 0)},
       "'F.fchk': its atoms are not checked against 'M.fchk': its Atomic numbers section holds no "
       "value"},
  };
  for (const Case& c : cases) {
    Line line;
    describe_atom_gap(line, c.gap);
    EXPECT_EQ(line.view(), c.text);
  }
}

// The electron and orbital warnings name the molecule's file bare, escaped as every name is.
TEST(DescribeWarnings, CountsAndTheMoleculesNameEscaped) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing, and it
    // lets one table hold calls of functions with different parameters.
    void (*describe)(Line&);
    std::string text;
  };
  const Case cases[] = {
      {"Electrons",
       [](Line& l) { describe_electron_warning(l, "o2o2_water.fchk", 23, 19, 21, 21); },
       "the fragments give 23 alpha and 19 beta electrons; o2o2_water.fchk has 21 and 21"},
      {"ElectronsOfANameWithATab",
       [](Line& l) { describe_electron_warning(l, "mol\tecule.fchk", 5, 4, 4, 5); },
       "the fragments give 5 alpha and 4 beta electrons; mol\\tecule.fchk has 4 and 5"},
      {"ZeroTail",
       [](Line& l) {
         // 5000 - 4970 = 30 functions have no orbital, which gives the zero tail of 30.
         describe_orbital_warning(l, checkpoint::Spin::alpha, "mol.fchk", 4970, 5000);
       },
       "the alpha set ends with 30 zero orbitals: the fragments give 4970 orbitals, mol.fchk has "
       "5000 independent functions"},
      {"CutVirtualsOfANonAsciiName",
       [](Line& l) {
         // The quote in the name is escaped although no quotes surround the name, and the two
         // bytes of the accented letter get an escape each. The cut is 5030 - 5000 = 30.
         describe_orbital_warning(l, checkpoint::Spin::beta, "m\xC3\xA9l'.fchk", 5030, 5000);
       },
       "the beta set loses its last 30 virtual orbitals: the fragments give 5030 orbitals, "
       "m\\xC3\\xA9l\\'.fchk has 5000 independent functions"},
      {"OrbitalsThatAgree",
       [](Line& l) { describe_orbital_warning(l, checkpoint::Spin::beta, "mol.fchk", 10, 10); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Line for each row, because the describe functions append, and the row with equal
    // counts expects the line to stay empty.
    Line line;
    c.describe(line);
    EXPECT_EQ(line.view(), c.text);
  }
}

}  // namespace
}  // namespace report
