// The shared case tables of tests/cases/ (tests/cases/README.md), which the Python reader's tests
// run too: every integer field, real field and integer record there reads as its row says.
#include "support/case_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checkpoint/coefficient.h"
#include "checkpoint/fields.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

const std::filesystem::path kCases = std::filesystem::path(FRAGMERGE_SOURCE_DIR) / "tests/cases";

using case_tables::unescape;

TEST(CaseTables, IntegerFieldsReadAsTheTableSays) {
  const auto rows = case_tables::read_table(kCases / "integer_fields.tsv", 3);
  ASSERT_FALSE(rows.empty());
  for (const case_tables::Row& row : rows) {
    SCOPED_TRACE(row.where + " [" + row.columns[0] + "] " + row.columns[2]);
    const std::string field = unescape(row.columns[0]);
    std::int64_t value = -99;
    const bool ok = parse_int_field(field, value);
    if (row.columns[1] == "malformed") {
      EXPECT_FALSE(ok);
      EXPECT_EQ(value, -99);  // untouched
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(value, std::stoll(row.columns[1]));
    }
  }
}

// Both readers of a real field, the fast path and the general one, and a coefficient's reader,
// which takes the same numbers and refuses only what is not finite.
TEST(CaseTables, RealFieldsReadAsTheTableSaysToTheBit) {
  const auto rows = case_tables::read_table(kCases / "real_fields.tsv", 3);
  ASSERT_FALSE(rows.empty());
  for (const case_tables::Row& row : rows) {
    SCOPED_TRACE(row.where + " [" + row.columns[0] + "] " + row.columns[2]);
    std::string field = unescape(row.columns[0]);
    ASSERT_LE(field.size(), 16u);
    field.resize(16, ' ');
    const std::string& expected = row.columns[1];
    double fast = -99, general = -99;
    const bool ok = parse_real_field(field.data(), fast);
    EXPECT_EQ(parse_real_field_general(field.data(), general), ok);
    Coefficient coefficient{};
    const bool kept = read_coefficient(field.data(), coefficient);
    if (expected == "malformed") {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(kept);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_TRUE(kept);
    if (expected == "nan") {
      EXPECT_TRUE(std::isnan(fast) && std::isnan(general));
      EXPECT_FALSE(is_finite(coefficient));
      continue;
    }
    const double want = expected == "inf"    ? HUGE_VAL
                        : expected == "-inf" ? -HUGE_VAL
                                             : std::strtod(expected.c_str(), nullptr);
    ASSERT_TRUE(expected.starts_with("0x") || expected.starts_with("-0x") ||
                expected.ends_with("inf"))
        << "not a hexadecimal float";
    EXPECT_EQ(std::memcmp(&fast, &want, sizeof want), 0) << fast << " " << want;
    EXPECT_EQ(std::memcmp(&general, &want, sizeof want), 0) << general << " " << want;
    EXPECT_EQ(is_finite(coefficient), std::isfinite(want));
    if (std::isfinite(want)) {
      EXPECT_EQ(to_double(coefficient), want);  // a zero's sign may go
    }
  }
}

// Each record through the record reader from a file, then its label, type and value as a count's
// reader takes them: a scalar's integer, or an array header's count after N=.
TEST(CaseTables, IntegerRecordsReadAsTheTableSays) {
  const auto rows = case_tables::read_table(kCases / "records.tsv", 5);
  ASSERT_FALSE(rows.empty());
  for (const case_tables::Row& row : rows) {
    SCOPED_TRACE(row.where + " " + row.columns[4]);
    const TempFile file(unescape(row.columns[0]) + "\n");
    InputFile in;
    in.open(file.path());
    Record record;
    ASSERT_TRUE(read_record(in, record).ok());
    std::string label(record.data(), kLabelWidth);
    label.erase(label.find_last_not_of(' ') + 1);
    EXPECT_EQ(label, unescape(row.columns[1]));
    EXPECT_EQ(std::string(1, record[kTypeColumn]), row.columns[2]);
    const bool array = std::string_view(record.data() + kCountMarkColumn, 2) == kCountMark;
    std::string value;
    try {
      value = array ? "N=" + std::to_string(read_count_field(record, "f.fchk"))
                    : std::to_string(read_int_field(record, "f.fchk"));
    } catch (const IoStop& stop) {
      EXPECT_EQ(stop.status, IoStatus::malformed_number);
      EXPECT_EQ(stop.name, "f.fchk");
      value = "malformed";
    }
    EXPECT_EQ(value, row.columns[3]);
  }
}

}  // namespace
}  // namespace checkpoint
