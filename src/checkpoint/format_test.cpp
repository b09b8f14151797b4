/*
 * Checks that a record's first byte sorts it into label, value or other, and that each array type
 * letter has a layout while other characters get none.
 */
#include "checkpoint/format.h"

#include <gtest/gtest.h>

namespace checkpoint {
namespace {

TEST(RecordStart, TellsLabelsFromValueRecords) {
  // The odd characters sit on the edges of the letter ranges: in ASCII, '@' and '[' stand next to
  // 'A' and 'Z', '`' and '{' next to 'a' and 'z', and 0xC1 is 'A' with its top bit set.
  const struct {
    std::string_view record;
    RecordStart start;
  } kCases[] = {
      {"Alpha MO coefficients", RecordStart::label},
      {"alpha", RecordStart::label},
      {"Z", RecordStart::label},
      {"  1.00000000E+00", RecordStart::value},
      {"-1.23456789E+100", RecordStart::value},
      {"", RecordStart::other},
      {"+1.0", RecordStart::other},
      {"1.0", RecordStart::other},
      {"\t1.0", RecordStart::other},
      {"@", RecordStart::other},
      {"[", RecordStart::other},
      {"`", RecordStart::other},
      {"{", RecordStart::other},
      {std::string_view("\0", 1), RecordStart::other},
      {"\xc1", RecordStart::other},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(record_start(c.record), c.start);
  }
}

TEST(ArrayLayout, OneForEachTypeLetter) {
  for (const char type : {'I', 'R', 'C', 'H', 'L'}) {
    SCOPED_TRACE(type);
    const ArrayLayout* layout = array_layout(type);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->type, type);
  }
  EXPECT_EQ(array_layout('R')->values_per_record, kValuesPerRecord);
  EXPECT_EQ(array_layout('R')->field_width, kRealFieldWidth);
  for (const char other : {'\0', ' ', 'i', 'r', 'N', 'X'}) EXPECT_EQ(array_layout(other), nullptr);
}

}  // namespace
}  // namespace checkpoint
