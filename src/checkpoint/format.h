// format.h: the layout of a formatted checkpoint file, stated once for every reader, writer,
// test and generator.
//
// A file is records, one to a line, each read and written 80 columns wide (kRecordWidth): a title,
// a job line, then sections. A section begins with its label record:
//
//   columns  1-40  the label, blank-filled                    kLabelWidth
//           41-43  blanks
//              44  the type: I, R, C, H or L                  kTypeColumn
//   a scalar: its value right-justified to end in column 61, a real one in column 71
//             (kValueEnd, kRealValueEnd); an integer is read from columns 54-61 (kIntValueColumn,
//             kIntValueWidth)
//   an array: "N=" in columns 48-49 and the count right-justified in 50-61 (kCountMarkColumn,
//             kCountColumn, kCountWidth)
//   an integer scalar's record and an array's end with the field, in column 61: columns 62-80
//   are blank (blank_after_value); anything there is no value of the field
//
// An array's values follow in value records: fixed-width fields without separators, as many to
// a record as its type takes, the last record shorter when the count is not a multiple of them
// (a full real record is five 16-column fields and a line feed: kValueRecordBytes):
//
//   type            values per record   field width
//   I  integer              6               12           kIntegerLayout
//   R  real                 5               16           kRealLayout
//   C  character            5               12           kCharacterLayout
//   H  character            9                8           kHollerithLayout
//   L  logical             72                1           kLogicalLayout
//
// A label record begins with a letter in column 1. A value record as writers give it begins with
// a blank, or with the minus sign of a field that fills its width (record_start). Columns here are
// 0-based offsets into a record; the comments give them 1-based, as the layout above does.
// Header-only constants and one classification; nothing allocates.
#ifndef FRAGMERGE_CHECKPOINT_FORMAT_H
#define FRAGMERGE_CHECKPOINT_FORMAT_H

#include <array>
#include <cstddef>
#include <string_view>

namespace checkpoint {

inline constexpr int kRecordWidth = 80;

// The label record's columns.
inline constexpr int kLabelWidth = 40;               // columns 1-40, a Label's match width
inline constexpr std::size_t kTypeColumn = 43;       // column 44
inline constexpr std::size_t kCountMarkColumn = 47;  // "N=" in columns 48-49
inline constexpr std::string_view kCountMark = "N=";
inline constexpr std::size_t kCountColumn = 49;  // the count in columns 50-61
inline constexpr std::size_t kCountWidth = 12;
inline constexpr std::size_t kIntValueColumn = 53;  // an integer scalar in columns 54-61
inline constexpr std::size_t kIntValueWidth = 8;
inline constexpr std::size_t kValueEnd = 61;      // a scalar's value and a count end here
inline constexpr std::size_t kRealValueEnd = 71;  // a real scalar's value ends here
static_assert(kCountColumn + kCountWidth == kValueEnd);
static_assert(kIntValueColumn + kIntValueWidth == kValueEnd);
static_assert(static_cast<std::size_t>(kLabelWidth) < kTypeColumn &&
              kTypeColumn < kCountMarkColumn);

// Whether the columns of `record` after column 61, up to column 80, are blank, as an integer
// scalar's record and an array's header record have them. Bytes past column 80 are not looked at.
constexpr bool blank_after_value(std::string_view record) {
  for (std::size_t i = kValueEnd; i < record.size() && i < static_cast<std::size_t>(kRecordWidth);
       ++i)
    if (record[i] != ' ') return false;
  return true;
}
template <std::size_t N>
bool blank_after_value(const std::array<char, N>& record) {
  return blank_after_value(std::string_view(record.data(), record.size()));
}

// How an array of one type lays out its values.
struct ArrayLayout {
  char type;
  int values_per_record;
  int field_width;
};

inline constexpr ArrayLayout kIntegerLayout{'I', 6, 12};
inline constexpr ArrayLayout kRealLayout{'R', 5, 16};
inline constexpr ArrayLayout kCharacterLayout{'C', 5, 12};
inline constexpr ArrayLayout kHollerithLayout{'H', 9, 8};
inline constexpr ArrayLayout kLogicalLayout{'L', 72, 1};
inline constexpr ArrayLayout kArrayLayouts[] = {kIntegerLayout, kRealLayout, kCharacterLayout,
                                                kHollerithLayout, kLogicalLayout};

// The layout of the type letter `type`, or nullptr for a letter that is no type.
constexpr const ArrayLayout* array_layout(char type) {
  for (const ArrayLayout& layout : kArrayLayouts)
    if (layout.type == type) return &layout;
  return nullptr;
}

// The blocks of coefficients are real arrays.
inline constexpr int kValuesPerRecord = kRealLayout.values_per_record;
inline constexpr int kRealFieldWidth = kRealLayout.field_width;
inline constexpr std::size_t kValueRecordBytes = kValuesPerRecord * kRealFieldWidth + 1;
static_assert(kValuesPerRecord * kRealFieldWidth == kRecordWidth);

// What a record's first column makes of it: a label record (a letter), a value record as
// writers give one (a blank or a minus sign), or neither (an empty record, a digit, a plus
// sign, a tab, ...), which each reader judges by its own rule.
enum class RecordStart { label, value, other };

constexpr RecordStart record_start(std::string_view record) {
  if (record.empty()) return RecordStart::other;
  const char c = record[0];
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return RecordStart::label;
  if (c == ' ' || c == '-') return RecordStart::value;
  return RecordStart::other;
}

}  // namespace checkpoint

#endif
