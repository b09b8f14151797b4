#include "merge/blocks.h"

namespace merge {

void clear_set(SpinSet& set, std::int32_t count) {
  if (set.fragments.size() < static_cast<std::size_t>(count))
    set.fragments.resize(static_cast<std::size_t>(count));
  set.placed = 0;
  set.offsets = Offsets{};
}

FragmentOrbitals& next_fragment(SpinSet& set) {
  return set.rows_over_limit() ? set.scratch
                               : set.fragments[static_cast<std::size_t>(set.placed)];
}

void place_fragment(SpinSet& set, report::Trace& trace) {
  FragmentOrbitals& f = next_fragment(set);
  Offsets& o = set.offsets;
  f.first_row = o.IROWO;
  trace.filling_occupied();
  // The next fragment's rows begin right after this fragment's basis functions.
  o.IROWO += f.NBASF;
  o.IOCC += f.NELEC;
  trace.occupied_offsets(o.IROWO, o.IOCC);
  trace.filling_virtual();
  o.IROWV += f.NBASF;
  o.IVIR += f.NINDF - f.NELEC;
  trace.virtual_offsets(o.IROWV, o.IVIR);
  ++set.placed;
}

report::Flow end_of_set_test(const SpinSet& set, std::int64_t NBASIS, std::int64_t NINDEP,
                          report::Console& con, report::Trace& trace) {
  const std::int64_t NBTOT = set.offsets.IROWO - 1;
  trace.set_done(NBTOT * (set.offsets.IROWV - 1), NBASIS * NINDEP);
  if (NBTOT > kMaxBasis) return report::merged_basis_limited(con);
  if (NBTOT != NBASIS || NBTOT == 0) return report::basis_mismatch(con, NBTOT, NBASIS);
  return report::Flow::go_on;
}

void write_merged(const SpinSet& set, checkpoint::ValueRecords& records) {
  const std::int64_t NBTOT = set.offsets.IROWO - 1;
  const auto column = [&](const FragmentOrbitals& f, std::int64_t j) {
    const std::int64_t above = f.first_row - 1;
    records.put_zeros(above);
    records.put(f.column(j), f.NBASF);
    records.put_zeros(NBTOT - above - f.NBASF);
  };
  const auto placed = static_cast<std::size_t>(set.placed);
  for (std::size_t i = 0; i < placed; ++i) {
    const FragmentOrbitals& f = set.fragments[i];
    for (std::int64_t j = 1; j <= f.NELEC; ++j) column(f, j);
  }
  for (std::size_t i = 0; i < placed; ++i) {
    const FragmentOrbitals& f = set.fragments[i];
    for (std::int64_t j = f.NELEC + 1; j <= f.NINDF; ++j) column(f, j);
  }
}

}  // namespace merge
