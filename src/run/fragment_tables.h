// fragment_tables.h: the fragment tables that the list file fills and every later stage reads.
//
// Indices count from 1, as the list's lines do: ISET 1 is the merged alpha set, 2 the beta set;
// IFRAG is the fragment's line number. Names are 50-column fields, blank-filled. Fixed size, no
// allocation.
#ifndef FRAGMERGE_RUN_FRAGMENT_TABLES_H
#define FRAGMERGE_RUN_FRAGMENT_TABLES_H

#include <array>
#include <cstdint>
#include <string_view>

namespace run {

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

}  // namespace run

#endif
