/*
 * Turns a merge::Refusal about atoms into one sentence appended to a Line. describe_atom_refusal
 * picks a printer by the refusal's kind, and the printers share small helpers for atoms, shell
 * kinds, distances and rows. Indices in the refusal count from 0 and go through number() or
 * atom(), which show them from 1, while counts and row numbers go through << as they stand; mixing
 * the two shifts a number by one. A negative index stands for "no such atom" and selects another
 * wording.
 */
#include "report/atom_refusals.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "merge/atom_match.h"
#include "merge/fragment_list.h"

namespace report {
namespace {

// Both remedies bring their own "; ", so they follow the sentence directly, with no separator
// before them.
constexpr std::string_view kInBasis = "; compute the fragment in the molecule's basis";
constexpr std::string_view kAtGeometry =
    "; compute the fragment at the molecule's geometry without reorientation";

// "an s shell", "a p shell", "a pure d shell", "a Cartesian f shell".
void shell_kind(Line& line, std::int64_t type) {
  // The sign tells pure from Cartesian and the magnitude picks the letter: -2 gives "a pure d
  // shell", 3 "a Cartesian f shell".
  const std::int64_t l = type < 0 ? -type : type;
  const std::string_view letter = merge::shell_letter(static_cast<std::int32_t>(l));
  // Below d the two forms hold the same functions, so neither word is printed; of all the letters
  // here only s stands right after its article and needs "an".
  if (l < 2)
    line << (l == 0 ? "an " : "a ") << letter;
  else
    line << (type < 0 ? "a pure " : "a Cartesian ") << letter;
  line << " shell";
}

// "atom 3 (C)", the fragment's atom a refusal names.
void fragment_atom(Line& line, const merge::AtomRefusal& a) {
  // Index 3, atomic number 1 and the ghost flag come out as "atom 4 (ghost H)".
  line.atom(a.fragment_atom, a.fragment_atomic_number, a.fragment_ghost);
}

// fragment_count and molecule_count change meaning with d.what: they are counts for shell_count
// and primitives, signed shell types for type, and are not read for exponents and coefficients,
// which use the two double values instead.
void print_shells_differ(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  const merge::ShellMismatch& d = a.shells;
  line << quoted(r.file) << ": ";
  // Eight significant digits without padding: 0.444634542 prints as 0.44463454, and 5484.671 stays
  // 5484.671.
  const auto value = [&](double v) { line.real(v, std::chars_format::general, 8); };
  switch (d.what) {
    case merge::ShellDifference::shell_count:
      fragment_atom(line, a);
      line << " has " << d.fragment_count << " shells, atom ";
      line.number(a.molecule_atom) << " of " << quoted(r.molecule) << " has " << d.molecule_count;
      break;
    case merge::ShellDifference::type:
      line << "shell ";
      line.number(d.shell) << " of ";
      fragment_atom(line, a);
      line << " is ";
      shell_kind(line, d.fragment_count);
      line << ", on atom ";
      line.number(a.molecule_atom) << " of " << quoted(r.molecule) << " it is ";
      shell_kind(line, d.molecule_count);
      break;
    case merge::ShellDifference::primitives:
      line << "shell ";
      line.number(d.shell) << " of ";
      fragment_atom(line, a);
      line << " has " << d.fragment_count << " primitives, on atom ";
      line.number(a.molecule_atom)
          << " of " << quoted(r.molecule) << " it has " << d.molecule_count;
      break;
    // Only these two kinds read d.primitive; they differ in nothing but the leading noun.
    case merge::ShellDifference::exponent:
    case merge::ShellDifference::coefficient:
      line << (d.what == merge::ShellDifference::exponent ? "exponent "
                                                          : "contraction coefficient ");
      line.number(d.primitive) << " of shell ";
      line.number(d.shell) << " of ";
      fragment_atom(line, a);
      line << " is ";
      value(d.fragment_value);
      line << ", on atom ";
      line.number(a.molecule_atom) << " of " << quoted(r.molecule) << " it is ";
      value(d.molecule_value);
      break;
  }
  // The remedy is the same for each kind of difference, so it stands after the switch and the
  // cases end without punctuation.
  line << kInBasis;
}

// A distance beyond the tolerance, with as many decimals as it takes to show that it is beyond:
// 0.0501 is "0.0501", not "0.050".
void distance_beyond(Line& line, double angstrom) {
  // Starts at three decimals and adds one until the printed text itself reads as beyond the
  // tolerance. With a tolerance of 0.05, 0.0500006 gives 0.050, 0.0500 and 0.05000, which all read
  // back as 0.05, then 0.050001, which is beyond. The loop gives up at nine decimals.
  int decimals = 3;
  for (; decimals < 9; ++decimals) {
    char buf[32];
    const auto printed =
        std::to_chars(buf, buf + sizeof buf, angstrom, std::chars_format::fixed, decimals);
    // The rounded digits are parsed back because the distance itself is beyond the tolerance from
    // the start; only the rounding can hide that.
    double back = 0;
    std::from_chars(buf, printed.ptr, back);
    if (back > merge::kPositionToleranceAngstrom) break;
  }
  line.real(angstrom, std::chars_format::fixed, decimals);
}

// The printers of an atom refusal, one per kind, into `line`.

// A fragment's refusal shows its rows; the molecule's, for atoms left uncovered, none.
merge::Rows rows_of(const merge::Refusal& r) {
  // get_if yields null when detail holds another alternative, so a refusal without rows gives a
  // default Rows rather than an exception.
  const merge::Rows* placed = std::get_if<merge::Rows>(&r.detail);
  return placed != nullptr ? *placed : merge::Rows{};
}

// Has two endings: no atom of the element at all, or a nearest one that is too far. Only the
// second has a distance to show and a remedy to offer.
void print_no_partner(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  fragment_atom(line, a);
  line << " has no partner in " << quoted(r.molecule) << ": ";
  if (a.molecule_atom < 0) {
    line << "it has no ";
    // Atomic number 0 has no element symbol, so the ghost flag is set for it and the text reads
    // "it has no ghost atom". For a real element the flag stays off even if the fragment's atom is
    // a ghost, since the search is about the element.
    line.element(a.fragment_atomic_number, a.fragment_atomic_number == 0);
    line << " atom";
    return;
  }
  // The nearest atom of the element, ghost or not as it stands in the molecule.
  line << "nearest ";
  line.element(a.fragment_atomic_number, a.molecule_ghost);
  line << " (atom ";
  line.number(a.molecule_atom) << ") is ";
  distance_beyond(line, a.distance_angstrom);
  line << " Angstrom away" << kAtGeometry;
}

// The distance here is not said to exceed anything, so three fixed decimals do and distance_beyond
// is not needed.
void print_element_differs(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  fragment_atom(line, a);
  line << " sits on ";
  line.atom(a.molecule_atom, a.molecule_atomic_number, a.molecule_ghost)
      << " of " << quoted(r.molecule) << ", ";
  line.real(a.distance_angstrom, std::chars_format::fixed, 3) << " Angstrom away";
}

// Needs both molecule_atom and other_molecule_atom set, as the sentence names the two candidates.
void print_ambiguous_partner(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  fragment_atom(line, a);
  line << " is within ";
  // General format drops trailing zeros, so the tolerance shows as 0.05, not 0.050000.
  line.real(merge::kPositionToleranceAngstrom, std::chars_format::general, 6)
      << " Angstrom of both atom ";
  line.number(a.molecule_atom) << " and atom ";
  line.number(a.other_molecule_atom) << " of " << quoted(r.molecule);
}

// Three wordings, tested in this order: both atoms in the same fragment, an earlier fragment known
// only by its rows, and an earlier fragment with a known atom.
void print_claimed_twice(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  // With one file involved, naming an earlier file would only repeat it. Earlier atom 0 and atom 2
  // falling on molecule atom 2 give "atoms 1 and 3 (O) both fall on atom 3".
  if (a.earlier_fragment == a.fragment) {
    line << "atoms ";
    line.number(a.earlier_fragment_atom) << " and ";
    line.number(a.fragment_atom) << " (";
    line.element(a.fragment_atomic_number, a.fragment_ghost);
    line << ") both fall on atom ";
    line.number(a.molecule_atom) << " of " << quoted(r.molecule);
    return;
  }
  fragment_atom(line, a);
  line << " falls on atom ";
  line.number(a.molecule_atom) << " of " << quoted(r.molecule);
  // A negative earlier atom means that the earlier fragment had no atom records, so its rows are
  // named as what covers the atom.
  if (a.earlier_fragment_atom < 0) {
    line << ", already covered by the rows of fragment ";
    line.number(a.earlier_fragment)
        << " (" << quoted(r.earlier_file) << "), which has no atom records";
    return;
  }
  line << ", which atom ";
  line.number(a.earlier_fragment_atom) << " of fragment ";
  line.number(a.earlier_fragment) << " (" << quoted(r.earlier_file) << ") already covers";
}

// The refused fragment has no atom of its own to name here, so its rows stand in for one, and
// fragment_atom must not be called.
void print_rows_overlap(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  const merge::Rows rows = rows_of(r);
  line << quoted(r.file) << ": without atom records its rows " << rows.first << "-" << rows.last
       << " fall on ";
  line.atom(a.molecule_atom, a.molecule_atomic_number, a.molecule_ghost)
      << " of " << quoted(r.molecule) << ", already covered by fragment ";
  line.number(a.earlier_fragment) << " (" << quoted(r.earlier_file) << ")";
}

// Speaks about the molecule and one spin's set as a whole, so it opens with r.molecule and not
// with r.file.
void print_atoms_uncovered(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.molecule) << ": " << a.uncovered_count
       << (a.uncovered_count == 1 ? " atom is" : " atoms are") << " covered by no fragment in the "
       << set_name(r.spin) << " set: ";
  // uncovered_count is the full total and can exceed what the array holds, so the loop is bounded
  // by the smaller of the two. A count of 7 with five slots lists five atoms and then "...".
  const int listed = std::min(a.uncovered_count, merge::kMaxListedAtoms);
  for (int i = 0; i < listed; ++i) {
    if (i > 0) line << ", ";
    line.number(a.uncovered[static_cast<std::size_t>(i)]);
  }
  if (a.uncovered_count > listed) line << ", ...";
}

void print_rows_elsewhere(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  fragment_atom(line, a);
  line << " falls on atom ";
  line.number(a.molecule_atom) << " of " << quoted(r.molecule);
  // Index 0 is a valid atom, hence >= 0. When list order gives no atom to name, the rows are shown
  // instead.
  if (a.other_molecule_atom >= 0) {
    line << ", but list order puts it on atom ";
    line.number(a.other_molecule_atom);
  } else {
    const merge::Rows rows = rows_of(r);
    line << ", but its rows " << rows.first << "-" << rows.last << " stand elsewhere";
  }
  line << "; without usable shell records its rows cannot follow its atoms";
}

}  // namespace

// The caller must have filled the fields that the printer for this kind reads. There is no default
// case, so a kind without a printer would leave the line as it was.
void describe_atom_refusal(Line& line, const merge::Refusal& r) {
  switch (r.atoms.kind) {
    case merge::AtomRefusalKind::shells_differ:
      print_shells_differ(line, r);
      break;
    case merge::AtomRefusalKind::no_partner:
      print_no_partner(line, r);
      break;
    case merge::AtomRefusalKind::element_differs:
      print_element_differs(line, r);
      break;
    case merge::AtomRefusalKind::ambiguous_partner:
      print_ambiguous_partner(line, r);
      break;
    case merge::AtomRefusalKind::claimed_twice:
      print_claimed_twice(line, r);
      break;
    case merge::AtomRefusalKind::rows_overlap:
      print_rows_overlap(line, r);
      break;
    case merge::AtomRefusalKind::atoms_uncovered:
      print_atoms_uncovered(line, r);
      break;
    case merge::AtomRefusalKind::rows_elsewhere:
      print_rows_elsewhere(line, r);
      break;
  }
}

}  // namespace report
