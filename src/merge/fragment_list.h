// fragment_list.h: reads the fragment list file "mergelist" into the fragment tables.
//
// Fragment lines: column 1 the spin letter ("a" or "A" gives the fragment's alpha side to the
// merged alpha set; any other character the beta side), columns 2-51 the file name. The first line
// whose column 2 is blank ends them. The next line, columns 1-50, names the molecule's file; later
// lines are never read. Lines end at a line feed, a carriage return before it dropped; a short
// line reads as if blank-filled. Fills fixed tables; allocates nothing.
#ifndef FRAGMERGE_MERGE_FRAGMENT_LIST_H
#define FRAGMERGE_MERGE_FRAGMENT_LIST_H

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace merge {

inline constexpr int kMaxFragments = 75;
inline constexpr int kNameWidth = 50;
using Name50 = std::array<char, kNameWidth>;

inline std::string_view as_text(const Name50& name) { return {name.data(), name.size()}; }

// The name without its trailing blanks (and, for the molecule line, without leading ones).
inline std::string_view trimmed(const Name50& name) {
  std::string_view s = as_text(name);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

struct FragmentList {
  std::array<std::array<Name50, kMaxFragments>, 2> FCHK{};
  std::array<std::array<char, kMaxFragments>, 2> SETFCHK{};  // 'a' or 'b'
  std::array<std::int32_t, 2> FCHKSET{};  // fragment lines counted; may exceed 75 until refused
  Name50 FILENAME{};                        // the molecule's checkpoint file

  const Name50& fchk(int ISET, int IFRAG) const { return FCHK[ISET - 1][IFRAG - 1]; }
  char setfchk(int ISET, int IFRAG) const { return SETFCHK[ISET - 1][IFRAG - 1]; }
};


// Fills FCHK, SETFCHK and FCHKSET of both sets. Lines past the 75th are counted, not stored, so
// FCHKSET can exceed 75 and the caller refuses it. Ok when the terminator line was read; end of
// file before it and failed reads are reported.
checkpoint::ReadResult read_fragment_lines(checkpoint::InputFile& list, FragmentList& tables);

// Fills FILENAME from the line after the terminator. End of file is a fatal I/O stop (24), as is
// a failed read (39).
void read_molecule_line(checkpoint::InputFile& list, FragmentList& tables);

}  // namespace merge

#endif
