#include "merge/fragment_list.h"

#include <algorithm>
#include <limits>

namespace merge {
namespace {

void take_field(std::string_view line, std::size_t first, Name50& field) {
  field.fill(' ');
  if (line.size() > first) {
    const std::size_t n = std::min<std::size_t>(line.size() - first, kNameWidth);
    line.copy(field.data(), n, first);
  }
}

}  // namespace

checkpoint::ReadResult read_fragment_lines(checkpoint::InputFile& list, FragmentList& tables) {
  std::int32_t n = 0;
  tables.FCHKSET = {0, 0};
  for (;;) {
    std::string_view line;
    const checkpoint::ReadResult r = list.next(line);
    if (!r.ok()) return r;
    const char SET = line.empty() ? ' ' : line[0];
    take_field(line, 1, tables.FILENAME);
    if (tables.FILENAME[0] == ' ') break;  // the terminator line
    if (n < std::numeric_limits<std::int32_t>::max()) ++n;
    if (n <= kMaxFragments) {
      tables.FCHK[0][n - 1] = tables.FILENAME;
      tables.SETFCHK[0][n - 1] = SET;
    }
  }
  tables.FCHKSET[0] = n;
  for (int i = 0; i < std::min(n, kMaxFragments); ++i) {
    tables.FCHK[1][i] = tables.FCHK[0][i];
    const bool alpha_first = tables.SETFCHK[0][i] == 'a' || tables.SETFCHK[0][i] == 'A';
    tables.SETFCHK[0][i] = alpha_first ? 'a' : 'b';
    tables.SETFCHK[1][i] = alpha_first ? 'b' : 'a';
  }
  tables.FCHKSET[1] = n;
  return {};
}

void read_molecule_line(checkpoint::InputFile& list, FragmentList& tables) {
  std::string_view line;
  const checkpoint::ReadResult r = list.next(line);
  if (r.state == checkpoint::ReadState::eof)
    checkpoint::stop_io(checkpoint::IoStatus::end_of_file, "ends before the molecule line", list.name());
  if (!r.ok()) checkpoint::stop_io(r.status, "cannot read", list.name());
  take_field(line, 0, tables.FILENAME);
}

}  // namespace merge

