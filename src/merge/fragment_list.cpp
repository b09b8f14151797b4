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

// Whether the name that begins at column `first` + 1, trailing blanks removed, passes the 50
// columns that hold it: cut to them, it would name a different file.
bool name_too_long(std::string_view line, std::size_t first) {
  if (line.size() <= first + kNameWidth) return false;
  std::string_view name = line.substr(first);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name.size() > kNameWidth;
}

// A line longer than the input buffer comes in pieces: past the first, any byte but a blank
// makes the name too long. Only such lines pay for the look.
checkpoint::ReadResult rest_is_blank(checkpoint::InputFile& list, bool& blank) {
  blank = true;
  while (blank && list.record_continues()) {
    std::string_view piece;
    const checkpoint::ReadResult r = list.next_piece(piece);
    if (!r.ok()) return r;
    blank = piece.find_first_not_of(' ') == std::string_view::npos;
  }
  return {};
}

// Whether the line just read names a file longer than its 50 columns.
checkpoint::ReadResult check_name_length(checkpoint::InputFile& list, std::string_view line,
                                         std::size_t first, bool& too_long) {
  too_long = name_too_long(line, first);
  if (too_long || !list.record_continues()) return {};
  bool blank = true;
  const checkpoint::ReadResult r = rest_is_blank(list, blank);
  too_long = !blank;
  return r;
}

// A byte-order mark that an editor put before the first letter; it is no letter of the list.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Outcome read_fragment_lines(checkpoint::InputFile& list, FragmentList& fragments) {
  std::int32_t n = 0;
  fragments.count = 0;
  fragments.terminator_line = 0;
  FileName name;
  for (std::int64_t line_number = 1;; ++line_number) {
    std::string_view line;
    const checkpoint::ReadResult r = list.next(line);
    if (!r.ok()) return ended(r, Reason::missing_list_end, list);
    if (line_number == 1 && line.starts_with(kByteOrderMark))
      line.remove_prefix(kByteOrderMark.size());
    const char letter = line.empty() ? ' ' : line[0];
    take_field(line, 1, name);
    if (name[0] == ' ') {
      // The terminator line holds nothing past its blank column 2: a name there, one column too
      // far right, would otherwise end the list and be taken for something else.
      bool blank = line.find_first_not_of(' ', 1) == std::string_view::npos;
      if (blank) {
        const checkpoint::ReadResult rest = rest_is_blank(list, blank);
        if (!rest.ok()) return ended(rest, Reason::missing_list_end, list);
      }
      if (!blank) return Refusal{Reason::name_not_in_column_2, list.name(), AtLine{line_number}};
      fragments.terminator_line = line_number;
      break;
    }
    bool too_long = false;
    const checkpoint::ReadResult rest = check_name_length(list, line, 1, too_long);
    if (!rest.ok()) return ended(rest, Reason::missing_list_end, list);
    if (too_long) return Refusal{Reason::name_too_long, list.name(), AtLine{line_number}};
    if (n < std::numeric_limits<std::int32_t>::max()) ++n;
    if (n <= kMaxFragments) {
      const bool alpha_first = letter == 'a' || letter == 'A';
      fragments.entries[static_cast<std::size_t>(n - 1)] = {name, alpha_first ? 'a' : 'b'};
    }
  }
  fragments.count = n;
  return std::nullopt;
}

Outcome check_fragment_count(const FragmentList& fragments, std::string_view list_name) {
  if (fragments.count > kMaxFragments) return Refusal{Reason::too_many_fragments, {}};
  if (fragments.count == 0)
    return Refusal{Reason::no_fragments, list_name, AtLine{fragments.terminator_line}};
  return std::nullopt;
}

Outcome read_molecule_line(checkpoint::InputFile& list, FragmentList& fragments) {
  std::string_view line;
  const checkpoint::ReadResult r = list.next(line);
  if (r.state == checkpoint::ReadState::eof)
    checkpoint::stop_io(checkpoint::IoStatus::end_of_file, "ends before the molecule line",
                        list.name());
  if (!r.ok()) checkpoint::stop_io(r.status, "cannot read", list.name());
  // The fragment lines, then the terminator: at most 77 lines before it once the count passed.
  const std::int64_t line_number = std::int64_t{fragments.count} + 2;
  take_field(line, 0, fragments.molecule);  // before the look at the rest moves the buffer
  bool too_long = false;
  const checkpoint::ReadResult rest = check_name_length(list, line, 0, too_long);
  if (!rest.ok()) checkpoint::stop_io(rest.status, "cannot read", list.name());
  if (too_long) return Refusal{Reason::name_too_long, list.name(), AtLine{line_number}};
  if (trimmed(fragments.molecule).empty())
    return Refusal{Reason::empty_molecule_line, list.name(), AtLine{line_number}};
  return std::nullopt;
}

}  // namespace merge
