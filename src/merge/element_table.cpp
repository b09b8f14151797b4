/*
 * Turns an atomic number or an angular momentum into a short name by indexing a constant table.
 * Both lookups test the range first and return views of string literals, which stay valid for the
 * whole run.
 */
#include "merge/element_table.h"

#include <iterator>

namespace merge {
namespace {

// The index is the atomic number: the "?" at 0 keeps "H" at 1, and an entry added or dropped would
// shift every later element.
constexpr std::string_view kElementSymbols[] = {
    "?",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};
// Angular momentum letters: j is left out.
constexpr std::string_view kShellLetters[] = {"s", "p", "d", "f", "g", "h", "i", "k", "l", "m", "n",
                                              "o", "q", "r", "t", "u", "v", "w", "x", "y", "z"};

}  // namespace

std::string_view element_symbol(std::int32_t atomic_number) {
  constexpr auto kCount = static_cast<std::int32_t>(std::size(kElementSymbols));
  return atomic_number > 0 && atomic_number < kCount
             ? kElementSymbols[static_cast<std::size_t>(atomic_number)]
             : kElementSymbols[0];
}

std::string_view shell_letter(std::int32_t l) {
  constexpr auto kCount = static_cast<std::int32_t>(std::size(kShellLetters));
  // The sign is tested before the cast, which would turn -1 into a huge index. This table has no
  // placeholder, so 0 is a real entry, and 7 gives "k".
  return l >= 0 && l < kCount ? kShellLetters[static_cast<std::size_t>(l)] : "?";
}

}  // namespace merge
