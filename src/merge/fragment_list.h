// fragment_list.h: reads the fragment list file "mergelist" into one list of fragment entries.
//
// Fragment lines: column 1 the spin letter ("a" or "A" gives the fragment's alpha side to the
// merged alpha set; any other character the beta side), columns 2-51 the file name. The first line
// whose column 2 is blank ends them. The next line, columns 1-50, names the molecule's file; later
// lines are never read. Lines end at a line feed, a carriage return before it dropped; a short
// line reads as if blank-filled, and a UTF-8 byte-order mark at the start of the file is dropped.
// Names are 50-column fields, blank-filled. The merged beta set takes the same fragments with the
// other side of each. Fills fixed tables; allocates nothing.
#ifndef FRAGMERGE_MERGE_FRAGMENT_LIST_H
#define FRAGMERGE_MERGE_FRAGMENT_LIST_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"

namespace merge {

inline constexpr int kMaxFragments = 75;
inline constexpr int kNameWidth = 50;
using FileName = std::array<char, kNameWidth>;

inline std::string_view as_text(const FileName& name) { return {name.data(), name.size()}; }

// The name without its trailing blanks (and, for the molecule line, without leading ones).
inline std::string_view trimmed(const FileName& name) {
  std::string_view s = as_text(name);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

struct FragmentEntry {
  FileName name;
  char letter;  // 'a' or 'b': the side of the fragment that goes to the merged alpha set
};

// The side of the fragment's file that the merged set of `spin` takes.
inline Spin side_in(const FragmentEntry& entry, Spin spin) {
  const bool alpha_first = entry.letter == 'a';
  return alpha_first == (spin == Spin::alpha) ? Spin::alpha : Spin::beta;
}
inline char letter_in(const FragmentEntry& entry, Spin spin) {
  return side_in(entry, spin) == Spin::alpha ? 'a' : 'b';
}

struct FragmentList {
  std::array<FragmentEntry, kMaxFragments> entries{};
  std::int32_t count = 0;            // fragment lines read; may exceed kMaxFragments until refused
  FileName molecule{};               // the molecule's checkpoint file
  std::int64_t terminator_line = 0;  // the 1-based line that ended the fragment lines
};

// Fills the entries and the count. Lines past the 75th are counted, not stored. A fragment or
// molecule line whose name, trailing blanks removed, is longer than its kNameWidth columns is
// refused as name_too_long with its 1-based line number. A line whose column 2 is blank but that
// holds anything but blanks after it is refused as name_not_in_column_2: its name stands one
// column too far right. The end of file before the terminator line is refused as
// missing_list_end; a failed read as read_failed.
Outcome read_fragment_lines(checkpoint::InputFile& list, FragmentList& fragments);

// More than kMaxFragments lines are refused, and so is a list without any (no_fragments, naming
// `list_name`): there is nothing to merge.
Outcome check_fragment_count(const FragmentList& fragments, std::string_view list_name);

// Fills the molecule's name from the line after the terminator. End of file is a fatal I/O stop
// (24), as is a failed read (39). A line of nothing but blanks is refused as empty_molecule_line.
Outcome read_molecule_line(checkpoint::InputFile& list, FragmentList& fragments);

}  // namespace merge

#endif
