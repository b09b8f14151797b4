#include "merge/fragment_list.h"

#include <limits>

namespace merge {
namespace {

void take_field(std::string_view line, std::size_t first, FileName& field) {
  field.fill(' ');
  if (line.size() > first) {
    const std::size_t n = std::min<std::size_t>(line.size() - first, kNameWidth);
    line.copy(field.data(), n, first);
  }
}

}  // namespace

Outcome read_fragment_lines(checkpoint::InputFile& list, FragmentList& fragments) {
  std::int32_t n = 0;
  fragments.count = 0;
  FileName name;
  for (;;) {
    std::string_view line;
    const checkpoint::ReadResult r = list.next(line);
    if (!r.ok()) return ended(r, Reason::missing_list_end, list.name());
    const char letter = line.empty() ? ' ' : line[0];
    take_field(line, 1, name);
    if (name[0] == ' ') break;  // the terminator line
    if (n < std::numeric_limits<std::int32_t>::max()) ++n;
    if (n <= kMaxFragments) {
      const bool alpha_first = letter == 'a' || letter == 'A';
      fragments.entries[static_cast<std::size_t>(n - 1)] = {name, alpha_first ? 'a' : 'b'};
    }
  }
  fragments.count = n;
  return std::nullopt;
}

Outcome check_fragment_count(const FragmentList& fragments) {
  if (fragments.count > kMaxFragments) return Refusal{Reason::too_many_fragments, {}};
  return std::nullopt;
}

void read_molecule_line(checkpoint::InputFile& list, FragmentList& fragments) {
  std::string_view line;
  const checkpoint::ReadResult r = list.next(line);
  if (r.state == checkpoint::ReadState::eof)
    checkpoint::stop_io(checkpoint::IoStatus::end_of_file, "ends before the molecule line",
                        list.name());
  if (!r.ok()) checkpoint::stop_io(r.status, "cannot read", list.name());
  take_field(line, 0, fragments.molecule);
}

}  // namespace merge
