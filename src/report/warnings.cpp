/*
 * Turns the counts and atom-record gaps of a merge into English sentences and sends them to
 * standard error. The describe functions only append to a Line the caller owns, so a sentence can
 * be used outside a warning too; the print functions go through warn(), which adds the prefix and
 * the line feed. An atom-gap sentence is made of two halves around a colon: what is left
 * unchecked, then the reason.
 */
#include "report/warnings.h"

#include <cstdio>

#include "report/line.h"

namespace report {
namespace {

// The one writer of every warning: the line the sentence was built in, after "fragmerge:
// warning: ", with its line feed, in one write to standard error.
template <class Describe>
void warn(Describe describe) {
  Line line;
  line << "fragmerge: warning: ";
  // Runs before warn() returns, so the callers' lambdas may capture their arguments by reference.
  describe(line);
  line << "\n";
  const std::string_view text = line.view();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// "'F': its exponents and contraction coefficients are not checked against 'M'": what the table's
// depth leaves out.
void describe_unchecked(Line& line, const AtomCheckGap& g) {
  line << quoted(g.file) << ": ";
  // The depth is the last layer that could be used, so the sentence names what comes after it:
  // with shells usable, the exponents and contraction coefficients are what is left out.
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
  // An empty molecule name marks a gap in the molecule's own file, whose counterpart is then the
  // fragments.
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
  // There is no default: a problem added to the enum without a case here would leave the sentence
  // ending at its colon.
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
    // The one cause that reads gap.status; the numbers in the other sentences come from shell,
    // found and expected.
    case merge::GapCause::array:
      describe_array_problem(line, label, gap.status);
      break;
    case merge::GapCause::wrong_length:
      line << "its " << label << " section has " << gap.found << " values where its other "
           << "records ask for " << gap.expected;
      break;
    case merge::GapCause::atom_out_of_range:
      // number() shows the 0-based shell index from 1, while found is printed as it is: shell 6
      // with found 4 and expected 3 reads "shell 7 on atom 4, but it has 3 atoms".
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
      // A negative found stands for a total with no exact figure: -1 with 13 expected reads "more
      // than 13".
      if (gap.found < 0)
        line << "more than " << gap.expected;
      else
        line << gap.found;
      line << " basis functions, but it has " << gap.expected;
      break;
  }
}

}  // namespace

void describe_electron_warning(Line& line, std::string_view molecule, std::int64_t alpha,
                               std::int64_t beta, std::int64_t molecule_alpha,
                               std::int64_t molecule_beta) {
  line << "the fragments give " << alpha << " alpha and " << beta << " beta electrons; "
       << escaped(molecule) << " has " << molecule_alpha << " and " << molecule_beta;
}

void describe_orbital_warning(Line& line, checkpoint::Spin spin, std::string_view molecule,
                              std::int64_t orbitals, std::int64_t independent) {
  // Equal counts add nothing to the line, so a caller that passes the sentence on has to rule that
  // case out first, as count_warnings does.
  if (orbitals == independent) return;
  line << "the " << set_name(spin);
  // Each branch subtracts the smaller count, so the figure is positive: 5030 orbitals for 5000
  // functions lose 30, and 4970 end with 30 zero orbitals.
  if (orbitals > independent)
    line << " set loses its last " << orbitals - independent << " virtual orbitals";
  else
    line << " set ends with " << independent - orbitals << " zero orbitals";
  line << ": the fragments give " << orbitals << " orbitals, " << escaped(molecule) << " has "
       << independent << " independent functions";
}

void describe_atom_gap(Line& line, const AtomCheckGap& g) {
  describe_unchecked(line, g);
  line << ": ";
  describe_table_gap(line, g.gap);
}

// The sentence comes without prefix or line feed; warn() adds both.
void print_warning(std::string_view sentence) {
  warn([&](Line& line) { line << sentence; });
}

void print_atom_gap_warning(const AtomCheckGap& gap) {
  warn([&](Line& line) { describe_atom_gap(line, gap); });
}

}  // namespace report
