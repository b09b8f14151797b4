/*
 * Turns what the reader reports into a Refusal: ended picks out end of file and passes any other
 * result to failed, which chooses the reason from the fault, while open_input judges the kind of
 * file.
 */
#include "merge/refusal.h"

namespace merge {

Refusal failed(const checkpoint::ReadResult& r, const checkpoint::InputFile& in, Reason missing) {
  const AtLine at{in.line_of_last_record()};
  switch (r.fault) {
    case checkpoint::ReadFault::nul_record:
      return {Reason::nul_record, in.name(), at};
    case checkpoint::ReadFault::not_finite: {
      Refusal refused{Reason::value_not_finite, in.name(), at};
      // Any reason other than missing_beta_values, the default included, selects the alpha label.
      const std::string_view label = missing == Reason::missing_beta_values
                                         ? checkpoint::kBetaLabel.text
                                         : checkpoint::kAlphaLabel.text;
      // The blanks go in first because copy adds no terminator and leaves the rest of the array
      // untouched.
      refused.section.fill(' ');
      label.copy(refused.section.data(), refused.section.size());
      return refused;
    }
    case checkpoint::ReadFault::none:
      break;
  }
  return {Reason::read_failed, in.name(), at, r.status};
}

Refusal ended(const checkpoint::ReadResult& r, Reason missing, const checkpoint::InputFile& in) {
  // End of file carries no line, so detail keeps its empty state.
  if (r.state == checkpoint::ReadState::eof) return {missing, in.name()};
  return failed(r, in, missing);
}

Outcome open_input(checkpoint::InputFile& in, std::string_view name) {
  const checkpoint::FileKind kind = in.open_regular(name);
  if (kind == checkpoint::FileKind::regular) return std::nullopt;
  Refusal r{Reason::not_regular_file, name};
  r.file_kind = kind;
  return r;
}

}  // namespace merge
