#include "checkpoint/atom_records.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "checkpoint/fields.h"
#include "checkpoint/records.h"

namespace checkpoint {
namespace {

constexpr std::size_t kTypeColumn = 43;  // column 44, 0-based
constexpr std::size_t kCountMark = 47;   // "N=" in columns 48-49
constexpr std::size_t kCountFirst = 49;  // the count in columns 50-61
constexpr std::size_t kCountWidth = 12;
constexpr int kIntegersPerRecord = 6;
constexpr int kIntegerFieldWidth = 12;

// A section's label, its type letter and the array it fills (integers or reals).
struct Section {
  Label label;  // the 40 columns before the type letter
  std::vector<std::int32_t> AtomRecords::*integers;
  std::vector<double> AtomRecords::*reals;
};

constexpr Section kSections[] = {
    {{"Atomic numbers", 40}, &AtomRecords::atomic_numbers, nullptr},
    {{"Current cartesian coordinates", 40}, nullptr, &AtomRecords::coordinates},
    {{"Shell types", 40}, &AtomRecords::shell_types, nullptr},
    {{"Number of primitives per shell", 40}, &AtomRecords::primitives_per_shell, nullptr},
    {{"Shell to atom map", 40}, &AtomRecords::shell_to_atom, nullptr},
    {{"Primitive exponents", 40}, nullptr, &AtomRecords::primitive_exponents},
};
static_assert(std::size(kSections) == AtomRecordsCollector::kNumArrays);

char type_letter(const Section& s) { return s.integers != nullptr ? 'I' : 'R'; }

// Value records begin with the blanks of a right-aligned field (or, in a full one, its digit,
// sign or point); labels begin with a letter.
bool starts_values(std::string_view record) {
  if (record.empty()) return false;
  const char c = record[0];
  return c == ' ' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

bool all_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

bool AtomRecords::complete() const {
  const std::size_t atoms = atomic_numbers.size();
  const std::size_t shells = shell_types.size();
  if (atoms == 0 || shells == 0 || coordinates.size() != 3 * atoms ||
      primitives_per_shell.size() != shells || shell_to_atom.size() != shells)
    return false;
  std::int64_t primitives = 0;
  for (std::size_t s = 0; s < shells; ++s) {
    if (primitives_per_shell[s] < 1) return false;
    primitives += primitives_per_shell[s];
    if (shell_to_atom[s] < 1 || static_cast<std::size_t>(shell_to_atom[s]) > atoms) return false;
  }
  return static_cast<std::size_t>(primitives) == primitive_exponents.size();
}

void AtomRecordsCollector::reset() {
  for (int k = 0; k < kNumArrays; ++k) clear_array(k);
  seen_.fill(false);
  in_section_ = false;
  discard_ = false;
  just_finished_ = false;
  memory_short_ = 0;
}

void AtomRecordsCollector::take(std::string_view record) {
  if (in_section_) {
    if (starts_values(record)) {
      take_values(record);
      return;
    }
    abandon_section();  // cut short: the next label (or a blank line) came first
  } else if (just_finished_) {
    just_finished_ = false;
    if (starts_values(record)) {  // more values than the count: the section is not what it says
      clear_array(finished_section_);
      return;
    }
  }
  if (record.empty()) return;
  switch (record[0]) {
    case 'A':
    case 'C':
    case 'N':
    case 'P':
    case 'S':
      start_section(record);
      break;
    default:
      break;
  }
}

void AtomRecordsCollector::start_section(std::string_view record) {
  int k = 0;
  while (k < kNumArrays && !label_match(record, kSections[k].label)) ++k;
  if (k == kNumArrays) return;

  section_ = k;
  clear_array(section_);  // unread until the whole section has been read
  discard_ = seen_[k];
  seen_[k] = true;
  integer_values_.clear();
  real_values_.clear();
  in_section_ = true;

  std::int64_t count = -1;
  if (record.size() > kCountFirst && record[kTypeColumn] == type_letter(kSections[k]) &&
      record.substr(kCountMark, 2) == "N=") {
    const std::string_view field = record.substr(kCountFirst, kCountWidth);
    if (!all_blank(field) && !parse_int_field(field, count)) count = -1;
  }
  if (count < 0) {
    // Without a count its values cannot be told from others: read past them to the next label.
    discard_ = true;
    remaining_ = std::numeric_limits<std::int64_t>::max();
    return;
  }
  remaining_ = count;
  if (remaining_ == 0) finish_section();
}

void AtomRecordsCollector::take_values(std::string_view record) {
  const bool integers = kSections[section_].integers != nullptr;
  const int per_record = integers ? kIntegersPerRecord : kValuesPerRecord;
  const int width = integers ? kIntegerFieldWidth : kRealFieldWidth;
  const int n = static_cast<int>(std::min<std::int64_t>(remaining_, per_record));
  const auto used = static_cast<std::size_t>(n * width);
  // Every value present in full and nothing after the last one: a short record or a further
  // field would mean a count other than the header's.
  if (record.size() < used || !all_blank(record.substr(used))) {
    abandon_section();
    return;
  }
  for (int i = 0; i < n; ++i) {
    const std::string_view field =
        record.substr(static_cast<std::size_t>(i * width), static_cast<std::size_t>(width));
    if (all_blank(field)) {
      abandon_section();
      return;
    }
    if (integers) {
      std::int64_t value = 0;
      if (!parse_int_field(field, value) || value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        abandon_section();
        return;
      }
      if (!discard_ && !keep(integer_values_, static_cast<std::int32_t>(value))) return;
    } else {
      double value = 0;
      if (!parse_real_field(field.data(), value)) {
        abandon_section();
        return;
      }
      if (!discard_ && !keep(real_values_, value)) return;
    }
  }
  remaining_ -= n;
  if (remaining_ == 0) finish_section();
}

template <class T>
bool AtomRecordsCollector::keep(std::vector<T>& values, T value) {
  try {
    values.push_back(value);
    return true;
  } catch (const std::bad_alloc&) {
    // The whole array as its header declares it: what the file needs for it.
    const auto count = static_cast<std::int64_t>(values.size()) + remaining_;
    memory_short_ =
        std::max<std::int64_t>(memory_short_, count * static_cast<std::int64_t>(sizeof(T)));
    abandon_section();
    return false;
  }
}

void AtomRecordsCollector::finish_section() {
  in_section_ = false;
  if (discard_) return;
  const Section& s = kSections[section_];
  if (s.integers != nullptr)
    (records_.*s.integers).swap(integer_values_);
  else
    (records_.*s.reals).swap(real_values_);
  just_finished_ = true;
  finished_section_ = section_;
}

void AtomRecordsCollector::abandon_section() {
  in_section_ = false;
  integer_values_.clear();
  real_values_.clear();
}

void AtomRecordsCollector::clear_array(int section) {
  const Section& s = kSections[section];
  if (s.integers != nullptr)
    (records_.*s.integers).clear();
  else
    (records_.*s.reals).clear();
}

}  // namespace checkpoint
