#include "checkpoint/atom_records.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "checkpoint/fields.h"
#include "checkpoint/format.h"
#include "checkpoint/records.h"

namespace checkpoint {
namespace {

// A section's label, its type letter and the array it fills (integers or reals).
struct Section {
  Label label;  // the label columns before the type letter
  std::vector<std::int32_t> AtomRecords::*integers;
  std::vector<double> AtomRecords::*reals;
};

constexpr Section kSections[] = {
    {{"Atomic numbers", kLabelWidth}, &AtomRecords::atomic_numbers, nullptr},
    {{"Nuclear charges", kLabelWidth}, nullptr, &AtomRecords::nuclear_charges},
    {{"Current cartesian coordinates", kLabelWidth}, nullptr, &AtomRecords::coordinates},
    {{"Shell types", kLabelWidth}, &AtomRecords::shell_types, nullptr},
    {{"Number of primitives per shell", kLabelWidth}, &AtomRecords::primitives_per_shell, nullptr},
    {{"Shell to atom map", kLabelWidth}, &AtomRecords::shell_to_atom, nullptr},
    {{"Primitive exponents", kLabelWidth}, nullptr, &AtomRecords::primitive_exponents},
    {{"Contraction coefficients", kLabelWidth}, nullptr, &AtomRecords::contraction_coefficients},
    {{"P(S=P) Contraction coefficients", kLabelWidth},
     nullptr,
     &AtomRecords::sp_contraction_coefficients},
};
static_assert(std::size(kSections) == kNumAtomArrays);

char type_letter(const Section& s) {
  return s.integers != nullptr ? kIntegerLayout.type : kRealLayout.type;
}

// A label begins with a letter; any other record inside a section is one of its value records,
// for the field readers to accept or not (a leading tab, say, is skipped like a blank).
bool starts_label(std::string_view record) { return record_start(record) == RecordStart::label; }

bool all_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

std::string_view atom_array_label(AtomArray array) {
  return kSections[static_cast<std::size_t>(array)].label.text;
}

bool AtomRecords::any() const {
  for (int k = 0; k < kNumAtomArrays; ++k)
    if (static_cast<AtomArray>(k) != AtomArray::nuclear_charges &&
        status[static_cast<std::size_t>(k)].problem != ArrayProblem::absent)
      return true;
  return false;
}

void AtomRecordsCollector::reset() {
  for (int k = 0; k < kNumAtomArrays; ++k) clear_array(k);
  records_.status.fill(ArrayStatus{});
  line_ = 0;
  in_section_ = false;
  discard_ = false;
  just_finished_ = false;
  memory_short_ = 0;
}

void AtomRecordsCollector::take(std::string_view record) {
  ++line_;
  if (in_section_) {
    if (!starts_label(record)) {
      take_values(record);
      return;
    }
    abandon_section(ArrayProblem::cut_short);  // the next label came first
  } else if (just_finished_) {
    just_finished_ = false;
    // More values than the count: the section is not what it says. (An empty line is no value.)
    if (!record.empty() && !starts_label(record)) {
      clear_array(finished_section_);
      records_.status[static_cast<std::size_t>(finished_section_)] = {ArrayProblem::extra_values,
                                                                      line_};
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
  while (k < kNumAtomArrays && !label_match(record, kSections[k].label)) ++k;
  if (k == kNumAtomArrays) return;

  section_ = k;
  clear_array(section_);  // unread until the whole section has been read
  ArrayStatus& status = records_.status[static_cast<std::size_t>(k)];
  discard_ = status.problem != ArrayProblem::absent;
  // Until its values are complete, a section counts as cut short; a second one spoils the first.
  status = {discard_ ? ArrayProblem::repeated : ArrayProblem::cut_short, line_};
  integer_values_.clear();
  real_values_.clear();
  in_section_ = true;

  std::int64_t count = -1;
  if (record.size() > kCountColumn && record[kTypeColumn] == type_letter(kSections[k]) &&
      record.substr(kCountMarkColumn, kCountMark.size()) == kCountMark) {
    // A count with anything right of its field is none, as for every count (format.h).
    const std::string_view field = record.substr(kCountColumn, kCountWidth);
    if (!all_blank(field) && blank_after_value(record) && !parse_int_field(field, count))
      count = -1;
  }
  if (count < 0) {
    // Without a count its values cannot be told from others: read past them to the next label.
    if (!discard_) status.problem = ArrayProblem::bad_header;
    discard_ = true;
    remaining_ = std::numeric_limits<std::int64_t>::max();
    return;
  }
  remaining_ = count;
  if (remaining_ == 0) finish_section();
}

void AtomRecordsCollector::take_values(std::string_view record) {
  const bool integers = kSections[section_].integers != nullptr;
  const ArrayLayout& layout = integers ? kIntegerLayout : kRealLayout;
  const int per_record = layout.values_per_record;
  const int width = layout.field_width;
  const int n = static_cast<int>(std::min<std::int64_t>(remaining_, per_record));
  const auto used = static_cast<std::size_t>(n * width);
  // Every value present in full and nothing after the last one: a short record or a further
  // field would mean a count other than the header's.
  if (record.size() < used || !all_blank(record.substr(used))) {
    abandon_section(ArrayProblem::bad_value);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const std::string_view field =
        record.substr(static_cast<std::size_t>(i * width), static_cast<std::size_t>(width));
    if (all_blank(field)) {
      abandon_section(ArrayProblem::bad_value);
      return;
    }
    if (integers) {
      std::int64_t value = 0;
      if (!parse_int_field(field, value) || value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        abandon_section(ArrayProblem::bad_value);
        return;
      }
      if (!discard_ && !keep(integer_values_, static_cast<std::int32_t>(value))) return;
    } else {
      double value = 0;
      if (!parse_real_field(field.data(), value)) {
        abandon_section(ArrayProblem::bad_value);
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
    ArrayStatus& status = records_.status[static_cast<std::size_t>(section_)];
    status.problem = ArrayProblem::out_of_memory;  // on the header's line
    in_section_ = false;
    integer_values_.clear();
    real_values_.clear();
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
  records_.status[static_cast<std::size_t>(section_)].problem = ArrayProblem::read;
  just_finished_ = true;
  finished_section_ = section_;
}

void AtomRecordsCollector::abandon_section(ArrayProblem problem) {
  in_section_ = false;
  integer_values_.clear();
  real_values_.clear();
  // A section already spoilt (a second one, or one without a count) keeps its first reason.
  if (discard_) return;
  ArrayStatus& status = records_.status[static_cast<std::size_t>(section_)];
  status.problem = problem;
  if (problem != ArrayProblem::cut_short) status.line = line_;
}

void AtomRecordsCollector::clear_array(int section) {
  const Section& s = kSections[section];
  if (s.integers != nullptr)
    (records_.*s.integers).clear();
  else
    (records_.*s.reals).clear();
}

}  // namespace checkpoint
