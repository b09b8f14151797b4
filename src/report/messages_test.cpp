#include "report/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace report {
namespace {

using merge::Reason;
using merge::Refusal;

struct ReasonCase {
  const char* name;
  Refusal refusal;
  std::string printed;
};

Refusal refusal(Reason reason, merge::Detail detail = {}) { return {reason, "F.fchk", detail}; }

Refusal with_section(Refusal r, std::string_view label) {
  r.section.fill(' ');
  label.copy(r.section.data(), label.size());
  return r;
}

// Every reason a merge step can refuse with, and the lines it prints: at least one case each, so
// that a reason routed to a printer that has no line for it cannot pass in silence.
std::vector<ReasonCase> reason_cases() {
  Refusal malformed = refusal(Reason::read_failed, merge::AtLine{12});
  malformed.status = checkpoint::IoStatus::malformed_number;
  Refusal unreadable = refusal(Reason::read_failed, merge::AtLine{0});
  unreadable.status = checkpoint::IoStatus::read_failed;
  Refusal beta_electrons = refusal(Reason::more_electrons_than_independent, merge::Mismatch{9, 8});
  beta_electrons.side = checkpoint::Spin::beta;
  Refusal occupied = refusal(Reason::occupied_over_independent, merge::Mismatch{4970, 4960});
  occupied.spin = checkpoint::Spin::beta;
  Refusal atoms = refusal(Reason::atoms_refused, merge::Rows{1, 9});
  atoms.atoms.kind = merge::AtomRefusalKind::no_partner;
  atoms.atoms.fragment_atom = 0;
  atoms.atoms.fragment_atomic_number = 7;
  atoms.atoms.molecule_atom = -1;
  atoms.molecule = "M.fchk";
  Refusal fifo = refusal(Reason::not_regular_file);
  fifo.file_kind = checkpoint::FileKind::fifo;
  return {
      {"MalformedNumberOnALine", malformed,
       " 'F.fchk': the record on line 12 holds a malformed number\n"
       " Not suppose to be here:           64\n"},
      {"UnreadableRecord", unreadable,
       " 'F.fchk': a record cannot be read\n"
       " Not suppose to be here:           39\n"},
      {"ListEnd", refusal(Reason::missing_list_end),
       " Missing the blank line that ends the fragment list in 'F.fchk'\n"},
      {"AlphaElectrons", refusal(Reason::missing_alpha_electrons),
       " Missing the Number of alpha electrons record in 'F.fchk'\n"},
      {"BetaElectrons", refusal(Reason::missing_beta_electrons),
       " Missing the Number of beta electrons record in 'F.fchk'\n"},
      {"Basis", refusal(Reason::missing_basis),
       " Missing the Number of basis functions record in 'F.fchk'\n"},
      {"RecordAfterBasis", refusal(Reason::missing_record_after_basis),
       " Missing the record after Number of basis functions in 'F.fchk'\n"},
      {"AlphaSection", refusal(Reason::missing_alpha_section),
       " Missing the Alpha MO coefficients section in 'F.fchk'\n"},
      {"AlphaValues", refusal(Reason::missing_alpha_values),
       " Missing values of the Alpha MO coefficients section in 'F.fchk'\n"},
      {"BetaValues", refusal(Reason::missing_beta_values),
       " Missing values of the Beta MO coefficients section in 'F.fchk'\n"},
      {"BetaEnergiesValues", refusal(Reason::missing_beta_energies_values),
       " Missing values of the Beta Orbital Energies section in 'F.fchk'\n"},
      {"SectionValues", with_section(refusal(Reason::missing_section_values), "Total SCF Density"),
       " Missing values of the Total SCF Density section in 'F.fchk'\n"},
      {"RecordEnd", refusal(Reason::missing_record_end),
       " Missing the end of the last record in 'F.fchk'\n"},
      {"AlphaEnergiesValues", refusal(Reason::missing_alpha_energies_values),
       " Missing values of the Alpha Orbital Energies section in 'F.fchk'\n"},
      {"BetaSection", refusal(Reason::missing_beta_section),
       " Missing the Beta MO coefficients section in 'F.fchk'\n"},
      {"OutOfMemory", refusal(Reason::out_of_memory, merge::Count{4096}),
       " 'F.fchk': not enough memory for the 4096 bytes it needs\n"},
      {"OutOfMemoryForBuffers", refusal(Reason::out_of_memory_for_buffers, merge::Count{4096}),
       " Not enough memory for the 4096 bytes of the read and write buffers\n"},
      {"TooManyFragments", refusal(Reason::too_many_fragments),
       " The number of fragments is limited to          75\n"},
      {"NameTooLong", refusal(Reason::name_too_long, merge::AtLine{3}),
       " 'F.fchk', line 3: the file name is longer than 50 characters\n"},
      {"EmptyMoleculeLine", refusal(Reason::empty_molecule_line, merge::AtLine{4}),
       " 'F.fchk', line 4: the molecule line is empty; it must name the molecule's file\n"},
      {"NotUnrestricted", refusal(Reason::not_unrestricted),
       " 'F.fchk': no Beta MO coefficients section\n"
       " The molecule checkpoint file is not unrestricted!\n"
       " Rerun using the UHF Guess(Only,Save) keywords.\n"},
      {"AlphaNotAMultipleOfTheBasis",
       refusal(Reason::alpha_not_multiple_of_basis, merge::Mismatch{10, 3}),
       " 'F.fchk': no Number of independent functions, and Alpha MO coefficients N= 10 is no "
       "multiple of the 3 basis functions\n"},
      {"EmptyAlphaWithoutIndependentFunctions",
       refusal(Reason::alpha_not_multiple_of_basis, merge::Mismatch{0, 3}),
       " 'F.fchk': no Number of independent functions, and Alpha MO coefficients N= 0 gives "
       "none\n"},
      {"TooManyCoefficients", refusal(Reason::too_many_coefficients, merge::Count{25000001}),
       " 'F.fchk': MO coefficients are limited to 25000000, not 25000001\n"},
      {"NegativeBasis", refusal(Reason::negative_basis, merge::Count{-1}),
       " 'F.fchk': negative number of basis functions: -1\n"},
      {"AlphaCountMismatch", refusal(Reason::alpha_count_mismatch, merge::Mismatch{8, 9}),
       " 'F.fchk': Alpha MO coefficients N= 8, but basis x independent functions is 9\n"},
      {"BetaCountMismatch", refusal(Reason::beta_count_mismatch, merge::Mismatch{8, 9}),
       " 'F.fchk': Beta MO coefficients N= 8, but basis x independent functions is 9\n"},
      {"FragmentBasisOverLimit", refusal(Reason::fragment_basis_over_limit),
       " The number of basis functions is limited to        5000\n"},
      {"NegativeElectrons", refusal(Reason::negative_electrons, merge::Count{-2}),
       " 'F.fchk': negative electron count: -2\n"},
      {"NegativeIndependent", refusal(Reason::negative_independent, merge::Count{-3}),
       " 'F.fchk': negative number of independent functions: -3\n"},
      {"IndependentOverLimit", refusal(Reason::independent_over_limit, merge::Count{5001}),
       " 'F.fchk': independent functions are limited to 5000, not 5001\n"},
      {"MoreBetaElectronsThanIndependent", beta_electrons,
       " 'F.fchk': 9 beta electrons but only 8 independent functions\n"},
      {"MergedBasisOverLimit", refusal(Reason::merged_basis_over_limit),
       " Number of basis functions for merged WFN is more then        5000\n"},
      {"BasisMismatch", refusal(Reason::basis_mismatch, merge::Mismatch{20, 22}),
       " Fragments and molecule differ in basis functions: the fragments have 20, the molecule "
       "22\n"},
      {"OccupiedOverIndependent", occupied,
       " 'F.fchk': the merged beta set has 4970 occupied orbitals, but only 4960 independent "
       "functions\n"},
      {"AtomsRefused", atoms,
       " 'F.fchk': atom 1 (N) has no partner in 'M.fchk': it has no N atom\n"},
      {"NulRecordOnALine", refusal(Reason::nul_record, merge::AtLine{7}),
       " 'F.fchk', line 7: NUL bytes where records should be; the file is damaged from there on\n"},
      {"NulRecordWithoutLine", refusal(Reason::nul_record, merge::AtLine{0}),
       " 'F.fchk': NUL bytes where records should be; the file is damaged\n"},
      {"ValueNotFinite",
       with_section(refusal(Reason::value_not_finite, merge::AtLine{9}), "Alpha MO coefficients"),
       " 'F.fchk', line 9: a value of the Alpha MO coefficients section is not a finite number\n"},
      {"ValueNotFiniteWithoutLine",
       with_section(refusal(Reason::value_not_finite, merge::AtLine{0}), "Beta MO coefficients"),
       " 'F.fchk': a value of the Beta MO coefficients section is not a finite number\n"},
      {"NotRegularFile", fifo, " 'F.fchk' is a FIFO, not a regular file\n"},
      {"NameNotInColumn2", refusal(Reason::name_not_in_column_2, merge::AtLine{2}),
       " 'F.fchk', line 2: the file name starts in column 2, right after the letter; a line blank "
       "there ends the fragments\n"},
      {"NoFragments", refusal(Reason::no_fragments, merge::AtLine{1}),
       " 'F.fchk', line 1: the fragment list is empty; one line per fragment comes before the line "
       "that ends it\n"},
  };
}

TEST(PrintRefusal, PrintsEachReasonsLines) {
  for (const ReasonCase& c : reason_cases()) {
    SCOPED_TRACE(c.name);
    std::string out;
    Console con(&out);
    print_refusal(con, c.refusal);
    EXPECT_EQ(out, c.printed);
  }
}

// The table above has every reason: a new one needs its line there.
TEST(PrintRefusal, EveryReasonHasACase) {
  std::set<Reason> covered;
  for (const ReasonCase& c : reason_cases()) {
    covered.insert(c.refusal.reason);
    EXPECT_FALSE(c.printed.empty()) << c.name;
  }
  for (int i = 0; i <= static_cast<int>(merge::kLastReason); ++i)
    EXPECT_TRUE(covered.contains(static_cast<Reason>(i))) << "reason " << i << " has no case";
}

}  // namespace
}  // namespace report
