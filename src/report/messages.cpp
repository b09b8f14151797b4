#include "report/messages.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "checkpoint/writer.h"
#include "merge/fragment_list.h"
#include "merge/spin_set.h"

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
    case Reason::missing_record_end:
      return "the end of the last record";
    default:
      return {};
  }
}

// "<file>: <what>" followed by the numbers concerned.
void refused(Console& con, const merge::Refusal& r, std::string_view what) {
  con.begin().text({r.file, ": ", what}).i64(r.first).end();
}
void refused2(Console& con, const merge::Refusal& r, std::string_view what) {
  con.begin().text({r.file, ": ", what}).i64(r.first).i64(r.second).end();
}

}  // namespace

void print_refusal(Console& con, const merge::Refusal& r) {
  switch (r.reason) {
    case Reason::read_failed:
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
    case Reason::missing_record_end:
      // The reason for an end that would otherwise pass in silence.
      con.begin().text({"Missing ", missing_what(r.reason), " in ", r.file}).end();
      return;
    case Reason::missing_section_values: {
      std::string_view label(r.section.data(), r.section.size());
      while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
      con.begin().text({"Missing values of the ", label, " section in ", r.file}).end();
      return;
    }
    case Reason::out_of_memory: {
      const Digits bytes(r.first);
      con.begin()
          .text({r.file, ": not enough memory for the ", bytes.view(), " bytes it needs"})
          .end();
      return;
    }
    case Reason::out_of_memory_for_buffers: {
      const Digits bytes(r.first);
      con.begin()
          .text({"Not enough memory for the ", bytes.view(), " bytes of the read and write buffers"})
          .end();
      return;
    }
    case Reason::too_many_fragments:
      con.begin().text("The number of fragments is limited to").i32(merge::kMaxFragments).end();
      return;
    case Reason::not_unrestricted:
      con.say("The molecule checkpoint file is not unrestricted!");
      con.say("Rerun using the UHF Guess(Only,Save) keywords.");
      return;
    case Reason::alpha_not_multiple_of_basis:
      refused2(con, r,
               "no Number of independent functions, and Alpha MO coefficients N= is no multiple "
               "of the basis functions:");
      return;
    case Reason::too_many_coefficients: {
      const Digits limit(checkpoint::kMaxSectionValues);
      con.begin()
          .text({r.file, ": ", "MO coefficients are limited to ", limit.view(), ", not"})
          .i64(r.first)
          .end();
      return;
    }
    case Reason::negative_basis:
      refused(con, r, "negative number of basis functions");
      return;
    case Reason::alpha_count_mismatch:
      refused2(con, r, "Alpha MO coefficients N= is not basis x independent functions:");
      return;
    case Reason::beta_count_mismatch:
      refused2(con, r, "Beta MO coefficients N= is not basis x independent functions:");
      return;
    case Reason::fragment_basis_over_limit:
      con.begin()
          .text("The number of basis functions is limited to")
          .i32(static_cast<std::int32_t>(merge::kMaxBasis))
          .end();
      return;
    case Reason::negative_electrons:
      refused(con, r, "negative electron count");
      return;
    case Reason::negative_independent:
      refused(con, r, "negative number of independent functions");
      return;
    case Reason::independent_over_limit: {
      const Digits limit(merge::kMaxBasis);
      con.begin()
          .text({r.file, ": ", "independent functions are limited to ", limit.view(), ", not"})
          .i64(r.first)
          .end();
      return;
    }
    case Reason::more_electrons_than_independent:
      refused2(con, r, "more electrons than independent functions");
      return;
    case Reason::merged_basis_over_limit:
      con.begin()
          .text("Number of basis functions for merged WFN is more then")
          .i32(static_cast<std::int32_t>(merge::kMaxBasis))
          .end();
      return;
    case Reason::basis_mismatch:
      // Both counts are at most 25,000,000 here (checked before), so 32-bit fields keep one line.
      con.begin()
          .text("Fragments and molecule differ in basis functions:")
          .i32(static_cast<std::int32_t>(r.first))
          .i32(static_cast<std::int32_t>(r.second))
          .end();
      return;
  }
}

void print_verdict_unsuccessful(Console& con) {
  con.say("Merging was unsuccessful. No merged.fchk was created.");
}

void print_io_stop(const checkpoint::IoStop& stop) {
  std::fprintf(stderr, "fragmerge: %s: %s (I/O status %d)\n", stop.name.c_str(), stop.kind,
               checkpoint::code(stop.status));
}

}  // namespace report
