#include "report/messages.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "checkpoint/writer.h"
#include "merge/fragment_list.h"
#include "merge/spin_set.h"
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
    case Reason::missing_record_end:
      return "the end of the last record";
    default:
      return {};
  }
}

}  // namespace

void print_refusal(Console& con, const merge::Refusal& r) {
  const Quoted file(r.file);
  const Digits first(r.first);
  const Digits second(r.second);
  switch (r.reason) {
    case Reason::read_failed:
      // Which record of which file: the fixed message after it names neither.
      if (r.first > 0) {
        con.line({file.view(), ": the record on line ", first.view(),
                  r.status == checkpoint::IoStatus::malformed_number ? " holds a malformed number"
                                                                     : " cannot be read"});
      } else {
        con.line({file.view(), ": a record cannot be read"});
      }
      con.begin().text("Not suppose to be here: ").i32(checkpoint::code(r.status)).end();
      return;
    case Reason::missing_list_end:
    case Reason::missing_alpha_electrons:
    case Reason::missing_beta_electrons:
    case Reason::missing_basis:
    case Reason::missing_record_after_basis:
    case Reason::missing_alpha_section:
    case Reason::missing_alpha_values:
    case Reason::missing_beta_values:
    case Reason::missing_beta_energies_values:
    case Reason::missing_record_end:
      // The reason for an end that would otherwise pass in silence.
      con.line({"Missing ", missing_what(r.reason), " in ", file.view()});
      return;
    case Reason::missing_section_values: {
      std::string_view label(r.section.data(), r.section.size());
      while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
      con.line({"Missing values of the ", label, " section in ", file.view()});
      return;
    }
    case Reason::out_of_memory: {
      const Digits bytes(r.first);
      con.line({file.view(), ": not enough memory for the ", bytes.view(), " bytes it needs"});
      return;
    }
    case Reason::out_of_memory_for_buffers: {
      const Digits bytes(r.first);
      con.line(
          {"Not enough memory for the ", bytes.view(), " bytes of the read and write buffers"});
      return;
    }
    case Reason::too_many_fragments:
      con.begin().text("The number of fragments is limited to").i32(merge::kMaxFragments).end();
      return;
    case Reason::name_too_long: {
      const Digits limit(merge::kNameWidth);
      con.line({file.view(), ", line ", first.view(), ": the file name is longer than ",
                limit.view(), " characters"});
      return;
    }
    case Reason::empty_molecule_line:
      con.line({file.view(), ", line ", first.view(),
                ": the molecule line is empty; it must name the molecule's file"});
      return;
    case Reason::not_unrestricted:
      con.say("The molecule checkpoint file is not unrestricted!");
      con.say("Rerun using the UHF Guess(Only,Save) keywords.");
      return;
    case Reason::alpha_not_multiple_of_basis:
      // An empty block divides, but leaves no orbital to merge into.
      if (r.first == 0 && r.second > 0) {
        con.line(
            {file.view(),
             ": no Number of independent functions, and Alpha MO coefficients N= 0 gives none"});
        return;
      }
      con.line({file.view(), ": no Number of independent functions, and Alpha MO coefficients N= ",
                first.view(), " is no multiple of the ", second.view(), " basis functions"});
      return;
    case Reason::too_many_coefficients: {
      const Digits limit(checkpoint::kMaxSectionValues);
      con.line(
          {file.view(), ": MO coefficients are limited to ", limit.view(), ", not ", first.view()});
      return;
    }
    case Reason::negative_basis:
      con.line({file.view(), ": negative number of basis functions: ", first.view()});
      return;
    case Reason::alpha_count_mismatch:
    case Reason::beta_count_mismatch:
      con.line({file.view(),
                r.reason == Reason::alpha_count_mismatch ? ": Alpha MO coefficients N= "
                                                         : ": Beta MO coefficients N= ",
                first.view(), ", but basis x independent functions is ", second.view()});
      return;
    case Reason::fragment_basis_over_limit:
      con.begin()
          .text("The number of basis functions is limited to")
          .i32(static_cast<std::int32_t>(merge::kMaxBasis))
          .end();
      return;
    case Reason::negative_electrons:
      con.line({file.view(), ": negative electron count: ", first.view()});
      return;
    case Reason::negative_independent:
      con.line({file.view(), ": negative number of independent functions: ", first.view()});
      return;
    case Reason::independent_over_limit: {
      const Digits limit(merge::kMaxBasis);
      con.line({file.view(), ": independent functions are limited to ", limit.view(), ", not ",
                first.view()});
      return;
    }
    case Reason::more_electrons_than_independent:
      con.line({file.view(), ": ", first.view(),
                r.side == checkpoint::Spin::alpha ? " alpha electrons but only "
                                                  : " beta electrons but only ",
                second.view(), " independent functions"});
      return;
    case Reason::merged_basis_over_limit:
      con.begin()
          .text("Number of basis functions for merged WFN is more then")
          .i32(static_cast<std::int32_t>(merge::kMaxBasis))
          .end();
      return;
    case Reason::basis_mismatch:
      con.line({"Fragments and molecule differ in basis functions: the fragments have ",
                first.view(), ", the molecule ", second.view()});
      return;
  }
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
