// element_table.h: the names a message gives to an atom's element and to a shell's angular
// momentum. Fixed tables; nothing here allocates or fails: a number without a name gets "?".
#ifndef FRAGMERGE_MERGE_ELEMENT_TABLE_H
#define FRAGMERGE_MERGE_ELEMENT_TABLE_H

#include <cstdint>
#include <string_view>

namespace merge {

// "H", "He", ... for 1..118; "?" otherwise.
std::string_view element_symbol(std::int32_t atomic_number);

// "s", "p", "d", "f", "g", "h", "i", "k", ... for l = 0, 1, 2, ...; "?" past the letters.
std::string_view shell_letter(std::int32_t l);

}  // namespace merge

#endif
