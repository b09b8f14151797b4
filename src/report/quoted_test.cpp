/*
 * Checks the escapes of Quoted in a table of names, with and without the outer quotes, and then
 * the cut at kMaxQuotedName.
 */
#include "report/quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace report {
namespace {

using namespace std::string_literals;

struct QuotedCase {
  // A std::string rather than a C string, so that a name in the table can hold a zero byte.
  std::string name;
  std::string shown;
};

TEST(Quoted, Table) {
  const QuotedCase cases[] = {
      {"f.fchk", "'f.fchk'"},
      {"", "''"},
      {"a b", "'a b'"},
      {"a\tb", "'a\\tb'"},
      {"a\nb\rc", "'a\\nb\\rc'"},
      {"back\\slash", "'back\\\\slash'"},
      {"it's", "'it\\'s'"},
      {std::string("\x01z\x1f\x7f", 4), "'\\x01z\\x1F\\x7F'"},
      {std::string("\0", 1), "'\\x00'"},
      {"\xEF\xBB\xBF"s + "f.fchk", "'\\xEF\\xBB\\xBFf.fchk'"},
      {"caf\xC3\xA9", "'caf\\xC3\\xA9'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Quoted(c.name).view(), c.shown);
    // Bare, the same escapes between no quotes.
    EXPECT_EQ(Quoted(c.name, Quotes::none).view(), c.shown.substr(1, c.shown.size() - 2));
  }
}

TEST(Quoted, LongNamesAreCutAfterTheLimitAndMarked) {
  // Every byte here takes four characters, the longest escape: 4 * 256 + 2 quotes = 1026. A name
  // of exactly the limit is not cut, so no dots follow.
  const std::string fits(kMaxQuotedName, '\x80');
  EXPECT_EQ(Quoted(fits).view().size(), 4 * kMaxQuotedName + 2);
  const std::string longer = std::string(kMaxQuotedName, 'n') + "tail";
  EXPECT_EQ(Quoted(longer).view(), "'" + std::string(kMaxQuotedName, 'n') + "'...");
  EXPECT_EQ(Quoted(longer, Quotes::none).view(), std::string(kMaxQuotedName, 'n') + "...");
}

}  // namespace
}  // namespace report
