/*
 * Checks the exact wording of each atom refusal. atom_cases pairs a filled AtomRefusal with the
 * line it must produce; the test wraps it in a Refusal, prints it through print_refusal into a
 * capturing Console and compares the whole output. Indices in the cases count from 0 and those in
 * the expected text from 1, so molecule atom 4 is "atom 5" in the line.
 */
#include "report/atom_refusals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/console.h"
#include "report/messages.h"

namespace report {
namespace {

using merge::AtomRefusal;
using merge::AtomRefusalKind;
using merge::Reason;
using merge::Refusal;
using merge::ShellDifference;

// line is everything the console emits for the case, including the leading blank and the final
// newline.
struct AtomCase {
  const char* name;
  AtomRefusal atoms;
  std::string line;
};

// Sets what nearly every case needs and leaves the rest at AtomRefusal's defaults, on which some
// cases rely. The fragment is always index 1, so earlier_fragment 0 means another file and 1 means
// the same one.
AtomRefusal atoms(AtomRefusalKind kind, std::int32_t fragment_atom, std::int32_t fragment_z,
                  std::int32_t molecule_atom, std::int32_t molecule_z) {
  AtomRefusal a;
  a.kind = kind;
  a.fragment = 1;
  a.fragment_atom = fragment_atom;
  a.fragment_atomic_number = fragment_z;
  a.molecule_atom = molecule_atom;
  a.molecule_atomic_number = molecule_z;
  return a;
}

// Fixed on carbon atom 1 of the fragment, atom 4 of the molecule and shell 1, which read as "atom
// 2 (C)", "atom 5" and "shell 2". For ShellDifference::type the two numbers are signed shell
// types, not counts.
AtomRefusal shells(ShellDifference what, std::int64_t fragment, std::int64_t molecule) {
  AtomRefusal a = atoms(AtomRefusalKind::shells_differ, 1, 6, 4, 6);
  a.shells.what = what;
  a.shells.shell = 1;
  a.shells.fragment_count = fragment;
  a.shells.molecule_count = molecule;
  return a;
}

// Refusals that need more than one helper call are prepared first; the others are built in place
// in the returned list.
std::vector<AtomCase> atom_cases() {
  // The zero counts are placeholders, since an exponent's sentence prints the two values set
  // below.
  AtomRefusal exponent = shells(ShellDifference::exponent, 0, 0);
  exponent.shells.primitive = 0;
  exponent.shells.fragment_value = 5484.671;
  // The digits past the eighth must vanish: 5484.67170000001 is expected as 5484.6717.
  exponent.shells.molecule_value = 5484.67170000001;
  AtomRefusal coefficient = shells(ShellDifference::coefficient, 0, 0);
  coefficient.shells.primitive = 2;
  coefficient.shells.fragment_value = 0.444634542;
  // Rounds up at the eighth digit, 0.391957386 to 0.39195739, while the value above rounds down to
  // 0.44463454.
  coefficient.shells.molecule_value = 0.391957386;
  AtomRefusal just_beyond = atoms(AtomRefusalKind::no_partner, 0, 8, 2, 8);
  // At three decimals this would read 0.050, the tolerance itself, so a fourth is expected.
  just_beyond.distance_angstrom = 0.0501;
  AtomRefusal barely_beyond = just_beyond;
  // Takes six decimals: up to five the text still reads as 0.05, and the sixth rounds up to
  // 0.050001.
  barely_beyond.distance_angstrom = 0.0500006;
  AtomRefusal ghost = atoms(AtomRefusalKind::element_differs, 3, 1, 1, 8);
  // Only the fragment's atom is a ghost, so "ghost" must appear before H and not before the
  // molecule's O.
  ghost.fragment_ghost = true;
  ghost.distance_angstrom = 0.01;
  // Atomic number 0 leaves no element to name and -1 says that no atom was found, so the line must
  // end after "it has no ghost atom", without distance or remedy.
  AtomRefusal bare_ghost = atoms(AtomRefusalKind::no_partner, 3, 0, -1, 0);
  bare_ghost.fragment_ghost = true;
  AtomRefusal elsewhere = atoms(AtomRefusalKind::rows_elsewhere, 0, 8, 3, 8);
  // The first atom, index 0, must count as a known atom and give "list order puts it on atom 1"; a
  // test for > 0 would wrongly fall back to the rows.
  elsewhere.other_molecule_atom = 0;
  // other_molecule_atom keeps its default here, which has to be negative for the wording with the
  // rows to be chosen.
  AtomRefusal ends_elsewhere = atoms(AtomRefusalKind::rows_elsewhere, 1, 8, 2, 8);
  AtomRefusal nearest = atoms(AtomRefusalKind::no_partner, 0, 8, 2, 8);
  // Rounding is fine when the result is still beyond the tolerance: 0.19996 is expected as 0.200,
  // with no extra decimals.
  nearest.distance_angstrom = 0.19996;
  AtomRefusal element = atoms(AtomRefusalKind::element_differs, 1, 9, 1, 8);
  element.distance_angstrom = 0.01;
  AtomRefusal ambiguous = atoms(AtomRefusalKind::ambiguous_partner, 0, 8, 1, 8);
  ambiguous.other_molecule_atom = 2;
  AtomRefusal other = atoms(AtomRefusalKind::claimed_twice, 0, 8, 0, 8);
  // Differs from the index 1 set by atoms(), which selects the wording that names the earlier
  // file.
  other.earlier_fragment = 0;
  other.earlier_fragment_atom = 0;
  AtomRefusal same = atoms(AtomRefusalKind::claimed_twice, 2, 8, 2, 8);
  // Equal to the index set by atoms(), so both atoms belong to one file and A.fchk must not appear
  // in the line.
  same.earlier_fragment = 1;
  same.earlier_fragment_atom = 0;
  AtomRefusal unrecorded = atoms(AtomRefusalKind::claimed_twice, 0, 8, 1, 8);
  // earlier_fragment_atom stays at its negative default, which marks a fragment that has no atom
  // records.
  unrecorded.earlier_fragment = 0;
  // The fragment's atom is -1 because the sentence speaks of its rows; the element in it is the
  // molecule's.
  AtomRefusal overlap = atoms(AtomRefusalKind::rows_overlap, -1, 0, 3, 8);
  overlap.earlier_fragment = 0;
  AtomRefusal uncovered = atoms(AtomRefusalKind::atoms_uncovered, -1, 0, -1, 0);
  // More atoms are uncovered than are listed, so the five indices must be followed by "...".
  uncovered.uncovered_count = 7;
  uncovered.uncovered = {0, 1, 2, 3, 4};
  // All five indices stay filled, so this also checks that the count and not the array decides how
  // many are listed, besides the singular "atom is".
  AtomRefusal one_uncovered = uncovered;
  one_uncovered.uncovered_count = 1;
  return {
      {"ShellCount", shells(ShellDifference::shell_count, 3, 5),
       " 'F.fchk': atom 2 (C) has 3 shells, atom 5 of 'M.fchk' has 5; compute the fragment in the "
       "molecule's basis\n"},
      {"PureAgainstCartesian", shells(ShellDifference::type, -2, 2),
       " 'F.fchk': shell 2 of atom 2 (C) is a pure d shell, on atom 5 of 'M.fchk' it is a "
       "Cartesian d shell; compute the fragment in the molecule's basis\n"},
      {"CartesianAgainstPure", shells(ShellDifference::type, 3, -3),
       " 'F.fchk': shell 2 of atom 2 (C) is a Cartesian f shell, on atom 5 of 'M.fchk' it is a "
       "pure f shell; compute the fragment in the molecule's basis\n"},
      {"SAgainstP", shells(ShellDifference::type, 0, 1),
       " 'F.fchk': shell 2 of atom 2 (C) is an s shell, on atom 5 of 'M.fchk' it is a p shell; "
       "compute the fragment in the molecule's basis\n"},
      {"Coefficient", coefficient,
       " 'F.fchk': contraction coefficient 3 of shell 2 of atom 2 (C) is 0.44463454, on atom 5 of "
       "'M.fchk' it is 0.39195739; compute the fragment in the molecule's basis\n"},
      {"JustBeyondTheTolerance", just_beyond,
       " 'F.fchk': atom 1 (O) has no partner in 'M.fchk': nearest O (atom 3) is 0.0501 Angstrom "
       "away; compute the fragment at the molecule's geometry without reorientation\n"},
      {"BarelyBeyondTheTolerance", barely_beyond,
       " 'F.fchk': atom 1 (O) has no partner in 'M.fchk': nearest O (atom 3) is 0.050001 "
       "Angstrom away; compute the fragment at the molecule's geometry without reorientation\n"},
      {"GhostOfAnElement", ghost,
       " 'F.fchk': atom 4 (ghost H) sits on atom 2 (O) of 'M.fchk', 0.010 Angstrom away\n"},
      {"GhostWithoutElement", bare_ghost,
       " 'F.fchk': atom 4 (ghost) has no partner in 'M.fchk': it has no ghost atom\n"},
      {"RowsElsewhere", elsewhere,
       " 'F.fchk': atom 1 (O) falls on atom 4 of 'M.fchk', but list order puts it on atom 1; "
       "without usable shell records its rows cannot follow its atoms\n"},
      {"RowsEndElsewhere", ends_elsewhere,
       " 'F.fchk': atom 2 (O) falls on atom 3 of 'M.fchk', but its rows 19-31 stand elsewhere; "
       "without usable shell records its rows cannot follow its atoms\n"},
      {"Primitives", shells(ShellDifference::primitives, 3, 6),
       " 'F.fchk': shell 2 of atom 2 (C) has 3 primitives, on atom 5 of 'M.fchk' it has 6; compute "
       "the fragment in the molecule's basis\n"},
      {"Exponent", exponent,
       " 'F.fchk': exponent 1 of shell 2 of atom 2 (C) is 5484.671, on atom 5 of 'M.fchk' it is "
       "5484.6717; compute the fragment in the molecule's basis\n"},
      {"NoPartner", nearest,
       " 'F.fchk': atom 1 (O) has no partner in 'M.fchk': nearest O (atom 3) is 0.200 Angstrom "
       "away; "
       "compute the fragment at the molecule's geometry without reorientation\n"},
      {"NoAtomOfTheElement", atoms(AtomRefusalKind::no_partner, 0, 7, -1, 0),
       " 'F.fchk': atom 1 (N) has no partner in 'M.fchk': it has no N atom\n"},
      {"OtherElement", element,
       " 'F.fchk': atom 2 (F) sits on atom 2 (O) of 'M.fchk', 0.010 Angstrom away\n"},
      {"Ambiguous", ambiguous,
       " 'F.fchk': atom 1 (O) is within 0.05 Angstrom of both atom 2 and atom 3 of 'M.fchk'\n"},
      {"ClaimedByAnotherFragment", other,
       " 'F.fchk': atom 1 (O) falls on atom 1 of 'M.fchk', which atom 1 of fragment 1 ('A.fchk') "
       "already covers\n"},
      {"ClaimedTwiceInOneFragment", same,
       " 'F.fchk': atoms 1 and 3 (O) both fall on atom 3 of 'M.fchk'\n"},
      {"ClaimedByAFragmentWithoutRecords", unrecorded,
       " 'F.fchk': atom 1 (O) falls on atom 2 of 'M.fchk', already covered by the rows of fragment "
       "1 "
       "('A.fchk'), which has no atom records\n"},
      {"RowsOverlap", overlap,
       " 'F.fchk': without atom records its rows 19-31 fall on atom 4 (O) of 'M.fchk', already "
       "covered by fragment 1 ('A.fchk')\n"},
      {"Uncovered", uncovered,
       " 'M.fchk': 7 atoms are covered by no fragment in the beta set: 1, 2, 3, 4, 5, ...\n"},
      {"OneUncovered", one_uncovered,
       " 'M.fchk': 1 atom is covered by no fragment in the beta set: 1\n"},
  };
}

// Each atom refusal is one line, however long, with its numbers 1-based in the sentence.
TEST(PrintRefusal, AtomRefusalsAreOneLineEach) {
  // Each case gets its own Refusal, string and Console, so no state of one line can reach the
  // next.
  for (const AtomCase& c : atom_cases()) {
    SCOPED_TRACE(c.name);
    // The molecule's name is the subject only when atoms are uncovered; elsewhere it is the
    // fragment's file.
    Refusal r{Reason::atoms_refused,
              c.atoms.kind == AtomRefusalKind::atoms_uncovered ? "M.fchk" : "F.fchk"};
    r.atoms = c.atoms;
    // The names, rows and spin are filled for every case, needed or not, so a printer that picks
    // the wrong wording shows up as a mismatch in the text.
    r.molecule = "M.fchk";
    r.earlier_file = "A.fchk";
    r.detail = merge::Rows{19, 31};
    r.spin = checkpoint::Spin::beta;
    std::string out;
    Console con(&out);
    print_refusal(con, r);
    EXPECT_EQ(out, c.line);
  }
}

}  // namespace
}  // namespace report
