// merge_test_support.h: what the merge unit tests share: fragments built in memory, a section
// written to a temporary output and read back, a Progress that records what it is told, and small
// checkpoint files of numbered blocks.
#ifndef FRAGMERGE_TESTS_SUPPORT_MERGE_TEST_SUPPORT_H
#define FRAGMERGE_TESTS_SUPPORT_MERGE_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/coefficient.h"
#include "checkpoint/output_file.h"
#include "checkpoint/writer.h"
#include "merge/fragment_list.h"
#include "merge/progress.h"
#include "merge/refusal.h"
#include "merge/spin_set.h"
#include "support/fchk_records.h"
#include "support/test_files.h"

namespace merge {

// A file name as the list holds it: filled with blanks.
inline FileName file_name(std::string_view path) {
  FileName name;
  name.fill(' ');
  path.copy(name.data(), name.size());
  return name;
}

// A line of the fragment list: its file and letter.
inline FragmentEntry list_entry(std::string_view path, char letter) {
  FragmentEntry e{};
  e.name = file_name(path);
  e.letter = letter;
  return e;
}

// The numbers a refusal shows, in the message's order, whatever their kind; 0 for none.
struct ShownNumbers {
  std::int64_t first = 0, second = 0;
};
inline ShownNumbers shown_numbers(const Refusal& r) {
  if (const auto* c = std::get_if<Count>(&r.detail)) return {c->value, 0};
  if (const auto* m = std::get_if<Mismatch>(&r.detail)) return {m->found, m->expected};
  if (const auto* l = std::get_if<AtLine>(&r.detail)) return {l->line, 0};
  if (const auto* rows = std::get_if<Rows>(&r.detail)) return {rows->first, rows->last};
  return {};
}

// A fragment's block of `num_basis` x `num_independent` values, tag * 1000 + i for i from 1.
inline void fill_fragment(FragmentOrbitals& f, std::int64_t num_basis, std::int64_t num_independent,
                          std::int64_t num_electrons, double tag) {
  f.num_basis = num_basis;
  f.num_independent = num_independent;
  f.num_electrons = num_electrons;
  f.num_coefficients = num_basis * num_independent;
  checkpoint::Coefficient* block = f.block.reserve(f.num_coefficients);
  for (std::int64_t i = 0; i < f.num_coefficients; ++i)
    block[i] = checkpoint::from_double(tag * 1000 + static_cast<double>(i + 1));
}

// The bytes of a section of `count` values that `fill` writes, its header record included.
template <class Fill>
std::string written_bytes(std::int64_t count, Fill fill) {
  char templ[] = "/tmp/fragmerge-unit-merge-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  const std::string name = dir + "/merged.fchk";
  {
    checkpoint::OutputFile out;
    out.create(name);
    checkpoint::write_mo_section(out, checkpoint::Spin::alpha, count, fill);
    out.commit();
  }
  const std::string bytes = checkpoint::slurp(name);
  std::remove(name.c_str());
  ::rmdir(dir.c_str());
  return bytes;
}

// The values of a section of `count` values that `fill` writes, read back from the bytes.
template <class Fill>
std::vector<double> written_values(std::int64_t count, Fill fill) {
  const std::string bytes = written_bytes(count, fill);
  std::vector<double> values;
  std::size_t pos = bytes.find('\n') + 1;  // past the header record
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find('\n', pos);
    for (std::size_t f = pos; f + 16 <= end; f += 16)
      values.push_back(std::strtod(bytes.substr(f, 16).c_str(), nullptr));
    pos = end + 1;
  }
  return values;
}

// Every call as one line of text, in order.
class RecordingProgress final : public Progress {
 public:
  std::vector<std::string> calls;

  void looking_for_electrons(Spin side) override {
    add("electrons?", side == Spin::alpha ? "a" : "b");
  }
  void electrons_read(const FragmentOrbitals& f) override { add("electrons", f.num_electrons); }
  void dimensions_read(const FragmentOrbitals& f) override {
    add("dimensions", f.num_basis, f.num_independent);
  }
  void counts_accepted(const FragmentOrbitals& f, Spin side) override {
    add("accepted", f.num_coefficients, side == Spin::alpha ? 1 : 2);
  }
  void coefficients_found() override { add("found"); }
  void looking_for_beta_block() override { add("beta?"); }
  void beta_block_missing() override { add("beta missing"); }
  void fragment_placed(const FragmentOrbitals& f, const Offsets& next) override {
    add("placed", f.first_row, next.next_row, next.next_occupied_column, next.next_virtual_column);
  }
  void set_finished(std::int64_t from_fragments, std::int64_t to_write) override {
    add("finished", from_fragments, to_write);
  }
  void processing_molecule() override { add("molecule"); }
  void molecule_dimensions(std::int64_t num_basis, std::int64_t num_independent) override {
    add("molecule dimensions", num_basis, num_independent);
  }
  void molecule_prepared(std::string_view, const checkpoint::MoleculeHeader& header,
                         const AtomTable&, std::int32_t fragments) override {
    add("molecule prepared", header.num_basis(), header.num_independent(), fragments);
  }
  void fragment_opened(const FileName&, Spin set, std::int32_t index) override {
    add("opened", set == Spin::alpha ? 1 : 2, index);
  }
  void fragment_matched(std::int32_t index, const FragmentEntry&, Spin set, Spin side,
                        const FragmentOrbitals& f, const Placement&, bool) override {
    add("matched", index, set == Spin::alpha ? 1 : 2, side == Spin::alpha ? 1 : 2, f.num_electrons);
  }
  void set_merged(Spin set, const Offsets& o) override {
    add("merged", set == Spin::alpha ? 1 : 2, o.next_occupied_column, o.next_virtual_column);
  }

 private:
  template <class... Numbers>
  void add(const std::string& what, Numbers... numbers) {
    std::string line = what;
    ((line += " " + std::to_string(numbers)), ...);
    calls.push_back(line);
  }
  void add(const std::string& what, const char* side) { calls.push_back(what + " " + side); }
};

// The real array of `label` with `n` values tag * 1000 + i for i from 1.
inline std::string numbered_block(const char* label, long long n, double tag) {
  std::vector<double> values;
  for (long long i = 0; i < n; ++i) values.push_back(tag * 1000 + static_cast<double>(i + 1));
  return fchk_records::real_array(label, values);
}

// A checkpoint file of `num_basis` square orbitals, alpha and beta blocks, no atom records.
inline std::string checkpoint_text(long long alpha, long long beta, long long num_basis,
                                   bool with_beta = true) {
  const long long n = num_basis * num_basis;
  std::string s = "title\n" + fchk_records::int_record("Number of alpha electrons", alpha) +
                  fchk_records::int_record("Number of beta electrons", beta) +
                  fchk_records::int_record("Number of basis functions", num_basis) +
                  fchk_records::int_record("Number of independent functions", num_basis) +
                  numbered_block("Alpha MO coefficients", n, 1);
  if (with_beta) s += numbered_block("Beta MO coefficients", n, 2);
  return s;
}

}  // namespace merge

#endif
