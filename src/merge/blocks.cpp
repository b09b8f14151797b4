#include "merge/blocks.h"

#include <span>

namespace merge {
namespace {

// `count` values of orbital j of `f`, from row `first_row` of its block on.
void put_fragment_rows(checkpoint::ValueRecords& records, const FragmentOrbitals& f, std::int64_t j,
                       std::int64_t first_row, std::int64_t count) {
  f.block.put(records, j * f.num_basis + first_row, count);
}

}  // namespace

void start_set(SpinSet& set, std::int32_t count) {
  if (set.fragments.size() < static_cast<std::size_t>(count))
    set.fragments.resize(static_cast<std::size_t>(count));
  set.placed = 0;
  set.offsets = Offsets{};
}

FragmentOrbitals& next_fragment(SpinSet& set) {
  return set.rows_over_limit() ? set.scratch : set.fragments[static_cast<std::size_t>(set.placed)];
}

void place_fragment(SpinSet& set, Progress& progress) {
  FragmentOrbitals& f = next_fragment(set);
  Offsets& o = set.offsets;
  f.first_row = o.next_row;
  // The next fragment's rows begin right after this fragment's basis functions.
  o.next_row += f.num_basis;
  o.next_occupied_column += f.num_electrons;
  o.next_virtual_column += f.num_independent - f.num_electrons;
  ++set.placed;
  progress.fragment_placed(f, o);
}

Outcome check_merged_basis(const SpinSet& set, std::int64_t num_basis, std::int64_t num_independent,
                           Progress& progress) {
  const std::int64_t merged_basis = set.offsets.next_row;
  progress.set_finished(merged_basis * merged_basis, num_basis * num_independent);
  if (merged_basis > kMaxBasis) return Refusal{Reason::merged_basis_over_limit, {}};
  if (merged_basis != num_basis || merged_basis == 0)
    return Refusal{Reason::basis_mismatch, {}, Mismatch{merged_basis, num_basis}};
  return std::nullopt;
}

void write_merged(const SpinSet& set, checkpoint::ValueRecords& records) {
  const std::int64_t merged_rows = set.offsets.next_row;
  // One orbital: each run of the fragment's values after the zeros up to its first row, then
  // zeros to the last row. Per run, not per value: the values go to the records whole.
  const auto column = [&](const FragmentOrbitals& f, std::span<const RowRun> runs, std::int64_t j) {
    std::int64_t row = 0;
    for (const RowRun& run : runs) {
      records.put_zeros(run.molecule_first_row - row);
      put_fragment_rows(records, f, j, run.fragment_first_row, run.count);
      row = run.molecule_first_row + run.count;
    }
    records.put_zeros(merged_rows - row);
  };
  const auto placed = static_cast<std::size_t>(set.placed);
  const auto write_orbitals = [&](bool occupied) {
    for (std::size_t i = 0; i < placed; ++i) {
      const FragmentOrbitals& f = set.fragments[i];
      // Without runs of its own, the fragment's rows are one run at first_row: the same calls,
      // and so the same bytes, as a contiguous block.
      const RowRun whole{f.first_row, 0, f.num_basis};
      const std::span<const RowRun> runs =
          f.row_runs.empty() ? std::span<const RowRun>(&whole, 1) : std::span(f.row_runs);
      const std::int64_t first = occupied ? 0 : f.num_electrons;
      const std::int64_t end = occupied ? f.num_electrons : f.num_independent;
      for (std::int64_t j = first; j < end; ++j) column(f, runs, j);
    }
  };
  write_orbitals(true);
  write_orbitals(false);
}

void release_mapped_blocks(SpinSet& set) {
  const auto placed = static_cast<std::size_t>(set.placed);
  for (std::size_t i = 0; i < placed; ++i) set.fragments[i].block.release_mapping();
}

}  // namespace merge
