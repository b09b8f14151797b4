/*
 * Turns a refusal into its console message, and a fatal I/O stop into one line on standard error.
 * print_refusal quotes the file name once and picks a printer by the reason; the printers are
 * grouped by what the refusal's detail holds: a line, a count, a found and expected pair, or
 * nothing they read. Each printer then switches on the reason again to choose the sentence. A
 * reason therefore has to be listed in both switches, and its detail has to hold the type its
 * printer reads.
 */
#include "report/messages.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <variant>

#include "checkpoint/writer.h"
#include "merge/fragment_list.h"
#include "merge/spin_set.h"
#include "report/atom_refusals.h"
#include "report/line.h"
#include "report/quoted.h"

namespace report {
namespace {

using merge::Reason;

// The decimal digits of a limit, for a message that has it inside its text.
class Digits {
 public:
  // end_ points into the object's own buffer, so a view is good only while its Digits lives, and a
  // copy would still point into the source. Each use below is a named local that outlasts the call
  // that prints it.
  explicit Digits(std::int64_t value) : end_(std::to_chars(buf_, buf_ + sizeof buf_, value).ptr) {}
  std::string_view view() const { return {buf_, static_cast<std::size_t>(end_ - buf_)}; }

 private:
  // The longest 64-bit value has 20 characters with its sign; no terminating NUL is written, so
  // the length comes from end_.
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
    // Leaves the switch for the general wording below, which also serves a value that matches no
    // enumerator. Without a default, a compiler can warn when a new kind has no case.
    case checkpoint::FileKind::other:
      break;
  }
  return "a special file";
}

// Gives the noun phrase that print_plain sets between "Missing" and "in" with the file name, so
// each text has to read well there.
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
    // Empty for a reason without a phrase, which would print as "Missing  in" and the name. Each
    // reason that print_refusal sends to the default of print_plain has its case above.
    default:
      return {};
  }
}

// The section a refusal names, without the blanks that fill its label.
std::string_view section_label(const merge::Refusal& r) {
  // The view refers to the refusal's characters without copying them; a label of blanks alone
  // comes out empty.
  std::string_view label(r.section.data(), r.section.size());
  while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
  return label;
}

}  // namespace

namespace {

// The printers of one kind of refusal each; `file` is the refusal's file, quoted.

void print_read_failed(Console& con, const merge::Refusal& r, const Quoted& file) {
  // Which record of which file: the fixed message after it names neither.
  const std::int64_t line = std::get<merge::AtLine>(r.detail).line;
  // A line of 0 or less means that no line is known. The sentence then leaves the number out, and
  // does not tell a malformed number from other failures.
  if (line > 0) {
    const Digits at(line);
    con.line({file.view(), ": the record on line ", at.view(),
              r.status == checkpoint::IoStatus::malformed_number ? " holds a malformed number"
                                                                 : " cannot be read"});
  } else {
    con.line({file.view(), ": a record cannot be read"});
  }
  // Printed in both cases as a second message, through the column layout, so the status code
  // stands right-aligned in its 12-column field.
  con.begin().text("Not suppose to be here: ").i32(checkpoint::code(r.status)).end();
}

// The reasons of the fragment list and of damage in a file, which name the line.
void print_at_line(Console& con, const merge::Refusal& r, const Quoted& file) {
  // std::get throws if the detail holds another type, so a reason may be sent here only when its
  // refusal carries AtLine.
  const std::int64_t line = std::get<merge::AtLine>(r.detail).line;
  const Digits at(line);
  switch (r.reason) {
    case Reason::name_too_long: {
      // The limit is printed from the constant, so text and number cannot drift apart. This
      // sentence has six pieces, the most that line accepts; a longer one has to be built in a
      // Line, as the occupied orbitals message is.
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
      // Damage may be reported without a known line; the sentence then drops the line number and
      // "from there on", which would refer to nothing.
      if (line > 0)
        con.line({file.view(), ", line ", at.view(),
                  ": NUL bytes where records should be; the file is damaged from there on"});
      else
        con.line({file.view(), ": NUL bytes where records should be; the file is damaged"});
      return;
    case Reason::value_not_finite:
      // As with NUL bytes, the line is shown only when it is above 0; the section is named either
      // way, with its filling blanks removed.
      if (line > 0)
        con.line({file.view(), ", line ", at.view(), ": a value of the ", section_label(r),
                  " section is not a finite number"});
      else
        con.line({file.view(), ": a value of the ", section_label(r),
                  " section is not a finite number"});
      return;
    // A reason without a case prints nothing at all, so one newly sent here from print_refusal
    // needs its sentence above, or the refusal goes unexplained.
    default:
      return;
  }
}

// The reasons that show one count: bytes of memory, a negative count, a count past its limit.
void print_count(Console& con, const merge::Refusal& r, const Quoted& file) {
  // The one number means bytes for the two memory reasons and the refused count itself for the
  // others. The detail has to be a Count, or std::get throws.
  const Digits count(std::get<merge::Count>(r.detail).value);
  switch (r.reason) {
    case Reason::out_of_memory:
      con.line({file.view(), ": not enough memory for the ", count.view(), " bytes it needs"});
      return;
    // This sentence is about the buffers and not about one input, so the file name is left out.
    case Reason::out_of_memory_for_buffers:
      con.line(
          {"Not enough memory for the ", count.view(), " bytes of the read and write buffers"});
      return;
    // Shows both numbers: the limit from the constant and the refused count from the refusal.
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
  // The roles of found and expected depend on the reason: a coefficient count against the basis
  // size or a product, electrons against independent functions, or the fragments' basis against
  // the molecule's.
  const merge::Mismatch m = std::get<merge::Mismatch>(r.detail);
  const Digits found(m.found);
  const Digits expected(m.expected);
  switch (r.reason) {
    case Reason::alpha_not_multiple_of_basis:
      // An empty block divides, but leaves no orbital to merge into.
      if (m.found == 0 && m.expected > 0) {
        // With found 0 and expected 10, the general sentence below would claim that 0 is no
        // multiple of 10, which is false. An expected count of 0 does not come here and gets the
        // general sentence.
        con.line(
            {file.view(),
             ": no Number of independent functions, and Alpha MO coefficients N= 0 gives none"});
        return;
      }
      // For example, 25 coefficients with 10 basis functions: 25 / 10 leaves 5, so no whole number
      // of orbitals can be derived from the block.
      con.line({file.view(), ": no Number of independent functions, and Alpha MO coefficients N= ",
                found.view(), " is no multiple of the ", expected.view(), " basis functions"});
      return;
    case Reason::alpha_count_mismatch:
    case Reason::beta_count_mismatch:
      // Both reasons share the sentence and differ only in the label. The expected number is
      // already the product: 10 basis functions and 9 independent ones show as 90.
      con.line({file.view(),
                r.reason == Reason::alpha_count_mismatch ? ": Alpha MO coefficients N= "
                                                         : ": Beta MO coefficients N= ",
                found.view(), ", but basis x independent functions is ", expected.view()});
      return;
    case Reason::more_electrons_than_independent:
      // The spin is read from r.side here, while the message on occupied orbitals reads r.spin;
      // the two are separate fields. A side other than alpha prints as beta.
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
      // This sentence has eight parts, more than line accepts as pieces, so it is joined in a Line
      // and handed over as one. A text beyond the Line's buffer is cut at its end.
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
      // The section comes from the refusal's label, unlike the other missing parts, whose wording
      // is fixed in missing_what.
      con.line({"Missing values of the ", section_label(r), " section in ", file.view()});
      return;
    case Reason::too_many_fragments:
      // The text has no blank at its end, because the 12-column number field brings its own
      // padding.
      con.begin().text("The number of fragments is limited to").i32(merge::kMaxFragments).end();
      return;
    case Reason::not_unrestricted:
      // The two fixed lines name no file: the first line says which one.
      con.line({file.view(), ": no Beta MO coefficients section"});
      con.say("The molecule checkpoint file is not unrestricted!");
      con.say("Rerun using the UHF Guess(Only,Save) keywords.");
      return;
    case Reason::fragment_basis_over_limit:
      // i32 keeps the number in a 12-column field where i64 would take 22, hence the cast;
      // kMaxBasis has to fit in 32 bits.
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
      // The sentence makes sense only if file_kind was set to something other than regular; an
      // unlisted kind reads as "a special file".
      con.line({file.view(), " is ", kind_name(r.file_kind), ", not a regular file"});
      return;
    default:
      // The reason for an end that would otherwise pass in silence.
      con.line({"Missing ", missing_what(r.reason), " in ", file.view()});
      return;
  }
}

}  // namespace

// There is no default here, so a compiler can warn about a reason that is in no group. Moving a
// reason to another group also changes the detail type that its printer will demand.
void print_refusal(Console& con, const merge::Refusal& r) {
  // Built once and passed by reference, so the quoted text lives until the chosen printer has
  // finished its lines.
  const Quoted file(r.file);
  switch (r.reason) {
    case Reason::read_failed:
      return print_read_failed(con, r, file);
    // The wording is written into the Line's fixed buffer by describe_atom_refusal, which gets the
    // whole refusal and not the quoted name. The view passed on points into that buffer, so it has
    // to be printed before the Line goes out of scope.
    case Reason::atoms_refused: {
      Line line;
      describe_atom_refusal(line, r);
      return con.line({line.view()});
    }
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

// Goes through the column layout as a message of one text; at 53 characters plus the leading blank
// it fits on a single line.
void print_verdict_unsuccessful(Console& con) { con.say(kVerdictUnsuccessful); }

// Bypasses Console, because a failed write to standard output is itself such a stop and the
// diagnostic has to reach the user another way. It only prints; ending the run is left to the
// caller.
void print_io_stop(const checkpoint::IoStop& stop) {
  const Quoted name(stop.name);
  // A string_view need not end in a NUL, so the name is printed with an explicit length, which
  // printf requires as an int. stop.kind goes to a plain %s and therefore has to be
  // NUL-terminated.
  std::fprintf(stderr, "fragmerge: %.*s: %s (I/O status %d)\n",
               static_cast<int>(name.view().size()), name.view().data(), stop.kind,
               checkpoint::code(stop.status));
}

}  // namespace report
