// fchk_records.h: the records of a formatted checkpoint file, written as the tests, the fuzz
// seeds and the bench generator need them; nothing but the standard library.
//
// The layout, every record ended by a line feed:
// - scalar: the label left-aligned in columns 1-40, three spaces, the type letter in column 44;
//   an integer right-aligned to column 61 ("%-40s   I%17lld"), a real in columns 50-71
//   ("%-40s   R     %22.15E");
// - array header: label and type as above, "   N=" and the count right-aligned to column 61
//   ("%-40s   %c   N=%12lld");
// - array values: integers 12 columns wide, six to a record ("%12lld"); reals 16 columns wide,
//   five to a record ("%16.8E"); the last record holds what is left, an empty array no record.
#ifndef FRAGMERGE_TESTS_SUPPORT_FCHK_RECORDS_H
#define FRAGMERGE_TESTS_SUPPORT_FCHK_RECORDS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fchk_records {

// One 16-column real field: "%16.8E".
inline std::string real_field(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%16.8E", value);
  return buf;
}

// One 12-column integer field: "%12lld".
inline std::string int_field(long long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%12lld", value);
  return buf;
}

// Real fields, five to a record, the last record shorter.
inline std::string real_values(const std::vector<double>& values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    s += real_field(values[i]);
    if (i % 5 == 4 || i + 1 == values.size()) s += '\n';
  }
  return s;
}

// Integer fields, six to a record, the last record shorter.
template <class Integer = long long>
std::string int_values(const std::vector<Integer>& values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    s += int_field(static_cast<long long>(values[i]));
    if (i % 6 == 5 || i + 1 == values.size()) s += '\n';
  }
  return s;
}

// An integer scalar record.
inline std::string int_record(std::string_view label, long long value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-40.*s   I%17lld\n", static_cast<int>(label.size()),
                label.data(), value);
  return buf;
}

// A real scalar record.
inline std::string real_record(std::string_view label, double value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-40.*s   R     %22.15E\n", static_cast<int>(label.size()),
                label.data(), value);
  return buf;
}

// The header record of an array of `count` values of `type` ('I', 'R', ...).
inline std::string array_header(std::string_view label, char type, long long count) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-40.*s   %c   N=%12lld\n", static_cast<int>(label.size()),
                label.data(), type, count);
  return buf;
}

// A whole integer array: its header and its values.
template <class Integer = long long>
std::string int_array(std::string_view label, const std::vector<Integer>& values) {
  return array_header(label, 'I', static_cast<long long>(values.size())) + int_values(values);
}

// A whole real array: its header and its values.
inline std::string real_array(std::string_view label, const std::vector<double>& values) {
  return array_header(label, 'R', static_cast<long long>(values.size())) + real_values(values);
}

}  // namespace fchk_records

#endif
