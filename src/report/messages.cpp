#include "report/messages.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <variant>

#include "checkpoint/writer.h"
#include "merge/fragment_list.h"
#include "merge/spin_set.h"
#include "report/line.h"
#include "report/quoted.h"

namespace report {
namespace {

using merge::Reason;

// The decimal digits of a limit, for a message that has it inside its text.
class Digits {
 public:
  explicit Digits(std::int64_t value) : end_(std::to_chars(buf_, buf_ + sizeof buf_, value).ptr) {}
  std::string_view view() const { return {buf_, static_cast<std::size_t>(end_ - buf_)}; }

 private:
  char buf_[24];
  char* end_;
};

// What an input that is not a regular file is, for its reason line.
std::string_view kind_name(checkpoint::FileKind kind) {
  switch (kind) {
    case checkpoint::FileKind::regular:
      return "a regular file";
    case checkpoint::FileKind::fifo:
      return "a FIFO";
    case checkpoint::FileKind::character_device:
      return "a character device";
    case checkpoint::FileKind::block_device:
      return "a block device";
    case checkpoint::FileKind::socket:
      return "a socket";
    case checkpoint::FileKind::other:
      break;
  }
  return "a special file";
}

std::string_view missing_what(Reason reason) {
  switch (reason) {
    case Reason::missing_list_end:
      return "the blank line that ends the fragment list";
    case Reason::missing_alpha_electrons:
      return "the Number of alpha electrons record";
    case Reason::missing_beta_electrons:
      return "the Number of beta electrons record";
    case Reason::missing_basis:
      return "the Number of basis functions record";
    case Reason::missing_record_after_basis:
      return "the record after Number of basis functions";
    case Reason::missing_alpha_section:
      return "the Alpha MO coefficients section";
    case Reason::missing_alpha_values:
      return "values of the Alpha MO coefficients section";
    case Reason::missing_beta_values:
      return "values of the Beta MO coefficients section";
    case Reason::missing_beta_energies_values:
      return "values of the Beta Orbital Energies section";
    case Reason::missing_alpha_energies_values:
      return "values of the Alpha Orbital Energies section";
    case Reason::missing_beta_section:
      return "the Beta MO coefficients section";
    case Reason::missing_record_end:
      return "the end of the last record";
    default:
      return {};
  }
}

constexpr std::string_view kInBasis = "; compute the fragment in the molecule's basis";
constexpr std::string_view kAtGeometry =
    "; compute the fragment at the molecule's geometry without reorientation";

// The section a refusal names, without the blanks that fill its label.
std::string_view section_label(const merge::Refusal& r) {
  std::string_view label(r.section.data(), r.section.size());
  while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
  return label;
}

std::string_view set_name(checkpoint::Spin spin) {
  return spin == checkpoint::Spin::alpha ? "alpha" : "beta";
}

// "an s shell", "a p shell", "a pure d shell", "a Cartesian f shell".
void shell_kind(Line& line, std::int64_t type) {
  const std::int64_t l = type < 0 ? -type : type;
  const std::string_view letter = merge::shell_letter(static_cast<std::int32_t>(l));
  if (l < 2)
    line << (l == 0 ? "an " : "a ") << letter;
  else
    line << (type < 0 ? "a pure " : "a Cartesian ") << letter;
  line << " shell";
}

// "atom 3 (C)", the fragment's atom a refusal names.
void fragment_atom(Line& line, const merge::AtomRefusal& a) {
  line.atom(a.fragment_atom, a.fragment_atomic_number, a.fragment_ghost);
}

void print_shells_differ(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  const merge::ShellMismatch& d = a.shells;
  line << quoted(r.file) << ": ";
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
  line << kInBasis;
}

// A distance beyond the tolerance, with as many decimals as it takes to show that it is beyond:
// 0.0501 is "0.0501", not "0.050".
void distance_beyond(Line& line, double angstrom) {
  int decimals = 3;
  for (; decimals < 9; ++decimals) {
    char buf[32];
    const auto printed =
        std::to_chars(buf, buf + sizeof buf, angstrom, std::chars_format::fixed, decimals);
    double back = 0;
    std::from_chars(buf, printed.ptr, back);
    if (back > merge::kPositionToleranceAngstrom) break;
  }
  line.real(angstrom, std::chars_format::fixed, decimals);
}

// The printers of an atom refusal, one per kind, into `line`.

// A fragment's refusal shows its rows; the molecule's, for atoms left uncovered, none.
merge::Rows rows_of(const merge::Refusal& r) {
  const merge::Rows* placed = std::get_if<merge::Rows>(&r.detail);
  return placed != nullptr ? *placed : merge::Rows{};
}

void print_no_partner(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  fragment_atom(line, a);
  line << " has no partner in " << quoted(r.molecule) << ": ";
  if (a.molecule_atom < 0) {
    line << "it has no ";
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

void print_element_differs(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  fragment_atom(line, a);
  line << " sits on ";
  line.atom(a.molecule_atom, a.molecule_atomic_number, a.molecule_ghost)
      << " of " << quoted(r.molecule) << ", ";
  line.real(a.distance_angstrom, std::chars_format::fixed, 3) << " Angstrom away";
}

void print_ambiguous_partner(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
  fragment_atom(line, a);
  line << " is within ";
  line.real(merge::kPositionToleranceAngstrom, std::chars_format::general, 6)
      << " Angstrom of both atom ";
  line.number(a.molecule_atom) << " and atom ";
  line.number(a.other_molecule_atom) << " of " << quoted(r.molecule);
}

void print_claimed_twice(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.file) << ": ";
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

void print_rows_overlap(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  const merge::Rows rows = rows_of(r);
  line << quoted(r.file) << ": without atom records its rows " << rows.first << "-" << rows.last
       << " fall on ";
  line.atom(a.molecule_atom, a.molecule_atomic_number, a.molecule_ghost)
      << " of " << quoted(r.molecule) << ", already covered by fragment ";
  line.number(a.earlier_fragment) << " (" << quoted(r.earlier_file) << ")";
}

void print_atoms_uncovered(Line& line, const merge::Refusal& r) {
  const merge::AtomRefusal& a = r.atoms;
  line << quoted(r.molecule) << ": " << a.uncovered_count
       << (a.uncovered_count == 1 ? " atom is" : " atoms are") << " covered by no fragment in the "
       << set_name(r.spin) << " set: ";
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
  if (a.other_molecule_atom >= 0) {
    line << ", but list order puts it on atom ";
    line.number(a.other_molecule_atom);
  } else {
    const merge::Rows rows = rows_of(r);
    line << ", but its rows " << rows.first << "-" << rows.last << " stand elsewhere";
  }
  line << "; without usable shell records its rows cannot follow its atoms";
}

void print_atoms_refused(Console& con, const merge::Refusal& r) {
  Line line;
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
  con.line({line.view()});
}

}  // namespace

namespace {

// The printers of one kind of refusal each; `file` is the refusal's file, quoted.

void print_read_failed(Console& con, const merge::Refusal& r, const Quoted& file) {
  // Which record of which file: the fixed message after it names neither.
  const std::int64_t line = std::get<merge::AtLine>(r.detail).line;
  if (line > 0) {
    const Digits at(line);
    con.line({file.view(), ": the record on line ", at.view(),
              r.status == checkpoint::IoStatus::malformed_number ? " holds a malformed number"
                                                                 : " cannot be read"});
  } else {
    con.line({file.view(), ": a record cannot be read"});
  }
  con.begin().text("Not suppose to be here: ").i32(checkpoint::code(r.status)).end();
}

// The reasons of the fragment list and of damage in a file, which name the line.
void print_at_line(Console& con, const merge::Refusal& r, const Quoted& file) {
  const std::int64_t line = std::get<merge::AtLine>(r.detail).line;
  const Digits at(line);
  switch (r.reason) {
    case Reason::name_too_long: {
      const Digits limit(merge::kNameWidth);
      con.line({file.view(), ", line ", at.view(), ": the file name is longer than ", limit.view(),
                " characters"});
      return;
    }
    case Reason::empty_molecule_line:
      con.line({file.view(), ", line ", at.view(),
                ": the molecule line is empty; it must name the molecule's file"});
      return;
    case Reason::name_not_in_column_2:
      con.line({file.view(), ", line ", at.view(),
                ": the file name starts in column 2, right after the letter; a line blank there "
                "ends the fragments"});
      return;
    case Reason::no_fragments:
      con.line({file.view(), ", line ", at.view(),
                ": the fragment list is empty; one line per fragment comes before the line that "
                "ends it"});
      return;
    case Reason::nul_record:
      if (line > 0)
        con.line({file.view(), ", line ", at.view(),
                  ": NUL bytes where records should be; the file is damaged from there on"});
      else
        con.line({file.view(), ": NUL bytes where records should be; the file is damaged"});
      return;
    case Reason::value_not_finite:
      if (line > 0)
        con.line({file.view(), ", line ", at.view(), ": a value of the ", section_label(r),
                  " section is not a finite number"});
      else
        con.line({file.view(), ": a value of the ", section_label(r),
                  " section is not a finite number"});
      return;
    default:
      return;
  }
}

// The reasons that show one count: bytes of memory, a negative count, a count past its limit.
void print_count(Console& con, const merge::Refusal& r, const Quoted& file) {
  const Digits count(std::get<merge::Count>(r.detail).value);
  switch (r.reason) {
    case Reason::out_of_memory:
      con.line({file.view(), ": not enough memory for the ", count.view(), " bytes it needs"});
      return;
    case Reason::out_of_memory_for_buffers:
      con.line(
          {"Not enough memory for the ", count.view(), " bytes of the read and write buffers"});
      return;
    case Reason::too_many_coefficients: {
      const Digits limit(checkpoint::kMaxSectionValues);
      con.line(
          {file.view(), ": MO coefficients are limited to ", limit.view(), ", not ", count.view()});
      return;
    }
    case Reason::negative_basis:
      con.line({file.view(), ": negative number of basis functions: ", count.view()});
      return;
    case Reason::negative_electrons:
      con.line({file.view(), ": negative electron count: ", count.view()});
      return;
    case Reason::negative_independent:
      con.line({file.view(), ": negative number of independent functions: ", count.view()});
      return;
    case Reason::independent_over_limit: {
      const Digits limit(merge::kMaxBasis);
      con.line({file.view(), ": independent functions are limited to ", limit.view(), ", not ",
                count.view()});
      return;
    }
    default:
      return;
  }
}

// The reasons that show a count against the one it must be.
void print_mismatch(Console& con, const merge::Refusal& r, const Quoted& file) {
  const merge::Mismatch m = std::get<merge::Mismatch>(r.detail);
  const Digits found(m.found);
  const Digits expected(m.expected);
  switch (r.reason) {
    case Reason::alpha_not_multiple_of_basis:
      // An empty block divides, but leaves no orbital to merge into.
      if (m.found == 0 && m.expected > 0) {
        con.line(
            {file.view(),
             ": no Number of independent functions, and Alpha MO coefficients N= 0 gives none"});
        return;
      }
      con.line({file.view(), ": no Number of independent functions, and Alpha MO coefficients N= ",
                found.view(), " is no multiple of the ", expected.view(), " basis functions"});
      return;
    case Reason::alpha_count_mismatch:
    case Reason::beta_count_mismatch:
      con.line({file.view(),
                r.reason == Reason::alpha_count_mismatch ? ": Alpha MO coefficients N= "
                                                         : ": Beta MO coefficients N= ",
                found.view(), ", but basis x independent functions is ", expected.view()});
      return;
    case Reason::more_electrons_than_independent:
      con.line({file.view(), ": ", found.view(),
                r.side == checkpoint::Spin::alpha ? " alpha electrons but only "
                                                  : " beta electrons but only ",
                expected.view(), " independent functions"});
      return;
    case Reason::basis_mismatch:
      con.line({"Fragments and molecule differ in basis functions: the fragments have ",
                found.view(), ", the molecule ", expected.view()});
      return;
    case Reason::occupied_over_independent: {
      Line line;
      line << quoted(r.file) << ": the merged " << set_name(r.spin) << " set has " << m.found
           << " occupied orbitals, but only " << m.expected << " independent functions";
      con.line({line.view()});
      return;
    }
    default:
      return;
  }
}

// The reasons that show no number of the refusal's own: a missing part, or a fixed message.
void print_plain(Console& con, const merge::Refusal& r, const Quoted& file) {
  switch (r.reason) {
    case Reason::missing_section_values:
      con.line({"Missing values of the ", section_label(r), " section in ", file.view()});
      return;
    case Reason::too_many_fragments:
      con.begin().text("The number of fragments is limited to").i32(merge::kMaxFragments).end();
      return;
    case Reason::not_unrestricted:
      // The two fixed lines name no file: the first line says which one.
      con.line({file.view(), ": no Beta MO coefficients section"});
      con.say("The molecule checkpoint file is not unrestricted!");
      con.say("Rerun using the UHF Guess(Only,Save) keywords.");
      return;
    case Reason::fragment_basis_over_limit:
      con.begin()
          .text("The number of basis functions is limited to")
          .i32(static_cast<std::int32_t>(merge::kMaxBasis))
          .end();
      return;
    case Reason::merged_basis_over_limit:
      con.begin()
          .text("Number of basis functions for merged WFN is more then")
          .i32(static_cast<std::int32_t>(merge::kMaxBasis))
          .end();
      return;
    case Reason::not_regular_file:
      con.line({file.view(), " is ", kind_name(r.file_kind), ", not a regular file"});
      return;
    default:
      // The reason for an end that would otherwise pass in silence.
      con.line({"Missing ", missing_what(r.reason), " in ", file.view()});
      return;
  }
}

}  // namespace

void print_refusal(Console& con, const merge::Refusal& r) {
  const Quoted file(r.file);
  switch (r.reason) {
    case Reason::read_failed:
      return print_read_failed(con, r, file);
    case Reason::atoms_refused:
      return print_atoms_refused(con, r);
    case Reason::name_too_long:
    case Reason::empty_molecule_line:
    case Reason::name_not_in_column_2:
    case Reason::no_fragments:
    case Reason::nul_record:
    case Reason::value_not_finite:
      return print_at_line(con, r, file);
    case Reason::out_of_memory:
    case Reason::out_of_memory_for_buffers:
    case Reason::too_many_coefficients:
    case Reason::negative_basis:
    case Reason::negative_electrons:
    case Reason::negative_independent:
    case Reason::independent_over_limit:
      return print_count(con, r, file);
    case Reason::alpha_not_multiple_of_basis:
    case Reason::alpha_count_mismatch:
    case Reason::beta_count_mismatch:
    case Reason::more_electrons_than_independent:
    case Reason::basis_mismatch:
    case Reason::occupied_over_independent:
      return print_mismatch(con, r, file);
    case Reason::missing_list_end:
    case Reason::missing_alpha_electrons:
    case Reason::missing_beta_electrons:
    case Reason::missing_basis:
    case Reason::missing_record_after_basis:
    case Reason::missing_alpha_section:
    case Reason::missing_alpha_values:
    case Reason::missing_beta_values:
    case Reason::missing_beta_energies_values:
    case Reason::missing_alpha_energies_values:
    case Reason::missing_beta_section:
    case Reason::missing_record_end:
    case Reason::missing_section_values:
    case Reason::too_many_fragments:
    case Reason::not_unrestricted:
    case Reason::fragment_basis_over_limit:
    case Reason::merged_basis_over_limit:
    case Reason::not_regular_file:
      return print_plain(con, r, file);
  }
}

void describe_electron_warning(Line& line, std::string_view molecule, std::int64_t alpha,
                               std::int64_t beta, std::int64_t molecule_alpha,
                               std::int64_t molecule_beta) {
  line << "the fragments give " << alpha << " alpha and " << beta << " beta electrons; " << molecule
       << " has " << molecule_alpha << " and " << molecule_beta;
}

void describe_orbital_warning(Line& line, checkpoint::Spin spin, std::string_view molecule,
                              std::int64_t orbitals, std::int64_t independent) {
  line << "the " << set_name(spin) << " set ";
  if (orbitals > independent)
    line << "loses its last " << orbitals - independent << " virtual orbitals";
  else
    line << "ends with " << independent - orbitals << " zero orbitals";
  line << ": the fragments give " << orbitals << " orbitals, " << molecule << " has " << independent
       << " independent functions";
}

namespace {

void print_warning(const Line& line) {
  const std::string_view text = line.view();
  std::fprintf(stderr, "fragmerge: warning: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

void print_electron_warning(std::string_view molecule, std::int64_t alpha, std::int64_t beta,
                            std::int64_t molecule_alpha, std::int64_t molecule_beta) {
  Line line;
  describe_electron_warning(line, molecule, alpha, beta, molecule_alpha, molecule_beta);
  print_warning(line);
}

void print_orbital_warning(checkpoint::Spin spin, std::string_view molecule, std::int64_t orbitals,
                           std::int64_t independent) {
  if (orbitals == independent) return;
  Line line;
  describe_orbital_warning(line, spin, molecule, orbitals, independent);
  print_warning(line);
}

namespace {

// "'F': its exponents and contraction coefficients are not checked against 'M'": what the table's
// depth leaves out.
void describe_unchecked(Line& line, const AtomCheckGap& g) {
  line << quoted(g.file) << ": ";
  switch (g.depth) {
    case merge::TableDepth::none:
      line << "its atoms are not checked";
      break;
    case merge::TableDepth::atoms:
      line << "its shells are not checked";
      break;
    case merge::TableDepth::shells:
      line << "its exponents and contraction coefficients are not checked";
      break;
    case merge::TableDepth::exponents:
    case merge::TableDepth::contractions:
      line << "its contraction coefficients are not checked";
      break;
  }
  line << " against ";
  if (g.molecule.empty())
    line << "its fragments";
  else
    line << quoted(g.molecule);
  if (g.depth == merge::TableDepth::atoms) line << ", and its rows stay in list order";
}

// Why an atom array's section could not be read.
void describe_array_problem(Line& line, std::string_view label,
                            const checkpoint::ArrayStatus& status) {
  const std::int64_t at = status.line;
  switch (status.problem) {
    case checkpoint::ArrayProblem::absent:
    case checkpoint::ArrayProblem::read:
      line << "it has no " << label << " section";
      break;
    case checkpoint::ArrayProblem::bad_header:
      line << "the header of its " << label << " section, on line " << at
           << ", has no usable type or count";
      break;
    case checkpoint::ArrayProblem::bad_value:
      line << "its " << label << " section holds a malformed or missing value on line " << at;
      break;
    case checkpoint::ArrayProblem::cut_short:
      line << "its " << label << " section, from line " << at
           << ", ends before the values its count gives";
      break;
    case checkpoint::ArrayProblem::extra_values:
      line << "its " << label << " section has more values than its count, on line " << at;
      break;
    case checkpoint::ArrayProblem::repeated:
      line << "it has a second " << label << " section, on line " << at;
      break;
    case checkpoint::ArrayProblem::out_of_memory:
      line << "its " << label << " section, on line " << at << ", does not fit in memory";
      break;
  }
}

// Why a table stops where it does.
void describe_table_gap(Line& line, const merge::TableGap& gap) {
  const std::string_view label = checkpoint::atom_array_label(gap.array);
  switch (gap.cause) {
    case merge::GapCause::none:
      break;
    case merge::GapCause::empty:
      line << "its " << label << " section holds no value";
      break;
    case merge::GapCause::array:
      describe_array_problem(line, label, gap.status);
      break;
    case merge::GapCause::wrong_length:
      line << "its " << label << " section has " << gap.found << " values where its other "
           << "records ask for " << gap.expected;
      break;
    case merge::GapCause::atom_out_of_range:
      line << "its " << label << " puts shell ";
      line.number(gap.shell) << " on atom " << gap.found << ", but it has " << gap.expected
                             << " atoms";
      break;
    case merge::GapCause::map_goes_back:
      line << "its " << label << " puts shell ";
      line.number(gap.shell) << " back on atom " << gap.found << ", after a later atom's shells";
      break;
    case merge::GapCause::no_primitives:
      line << "its " << label << " gives shell ";
      line.number(gap.shell) << " " << gap.found << " primitives";
      break;
    case merge::GapCause::basis_total:
      line << "its shells give ";
      if (gap.found < 0)
        line << "more than " << gap.expected;
      else
        line << gap.found;
      line << " basis functions, but it has " << gap.expected;
      break;
  }
}

}  // namespace

void describe_atom_gap(Line& line, const AtomCheckGap& g) {
  describe_unchecked(line, g);
  line << ": ";
  describe_table_gap(line, g.gap);
}

void print_atom_gap_warning(const AtomCheckGap& gap) {
  Line line;
  describe_atom_gap(line, gap);
  print_warning(line);
}

void print_verdict_unsuccessful(Console& con) {
  con.say("Merging was unsuccessful. No merged.fchk was created.");
}

void print_io_stop(const checkpoint::IoStop& stop) {
  const Quoted name(stop.name);
  std::fprintf(stderr, "fragmerge: %.*s: %s (I/O status %d)\n",
               static_cast<int>(name.view().size()), name.view().data(), stop.kind,
               checkpoint::code(stop.status));
}

}  // namespace report
