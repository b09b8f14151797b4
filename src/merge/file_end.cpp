/*
 * Maps the state that checkpoint::check_file_end reports to a merge refusal, or to none for a
 * complete file, and attaches the detail that state carries.
 */
#include "merge/file_end.h"

#include <algorithm>

#include "checkpoint/file_end.h"

namespace merge {

Outcome check_end(const checkpoint::InputFile& in) {
  const checkpoint::FileEnd end = checkpoint::check_file_end(in);
  switch (end.state) {
    case checkpoint::FileEnd::State::complete:
      return std::nullopt;
    case checkpoint::FileEnd::State::record_cut:
      return Refusal{Reason::missing_record_end, in.name()};
    case checkpoint::FileEnd::State::nul_bytes:
      return Refusal{Reason::nul_record, in.name(), AtLine{end.line}};
    case checkpoint::FileEnd::State::section_cut: {
      Refusal refused{Reason::missing_section_values, in.name()};
      // Copies as many characters as the refusal's field holds, so the label must be at least that
      // long.
      std::copy_n(end.label.begin(), refused.section.size(), refused.section.begin());
      return refused;
    }
  }
  return std::nullopt;
}

}  // namespace merge
