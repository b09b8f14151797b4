/*
 * Checks both name lookups at the ends of their tables and just past them, where "?" must come
 * back.
 */
#include "merge/element_table.h"

#include <gtest/gtest.h>

namespace merge {
namespace {

TEST(ShellLetter, NamesEachAngularMomentum) {
  EXPECT_EQ(shell_letter(0), "s");
  EXPECT_EQ(shell_letter(2), "d");
  EXPECT_EQ(shell_letter(6), "i");
  EXPECT_EQ(shell_letter(7), "k");  // no j
  // The last of 21 letters; "p" and "s" are not repeated in the alphabetical run, so "z" falls on
  // 20.
  EXPECT_EQ(shell_letter(20), "z");
  EXPECT_EQ(shell_letter(21), "?");
  EXPECT_EQ(shell_letter(-1), "?");
}

TEST(ElementSymbol, NamesKnownElementsOnly) {
  EXPECT_EQ(element_symbol(1), "H");
  EXPECT_EQ(element_symbol(8), "O");
  EXPECT_EQ(element_symbol(29), "Cu");
  EXPECT_EQ(element_symbol(118), "Og");
  EXPECT_EQ(element_symbol(0), "?");
  EXPECT_EQ(element_symbol(119), "?");
  EXPECT_EQ(element_symbol(-1), "?");
}

}  // namespace
}  // namespace merge
