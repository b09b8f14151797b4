#include "merge/fragments.h"

#include "checkpoint/records.h"

namespace merge {
namespace {

using checkpoint::ReadResult;
using checkpoint::ReadState;
using checkpoint::Record;

// The "N=" count of a block's header record must agree with the dimensions: a file without an
// independent-functions record gives a wrong one, and merging it would scramble every orbital.
report::Flow check_block_count(report::Console& con, const Record& LINE, std::string_view file,
                            std::string_view what, std::int64_t NCOEF) {
  const std::int64_t count = checkpoint::read_count_field(LINE, file);
  if (count == NCOEF) return report::Flow::go_on;
  return report::refused(con, file, what, count, NCOEF);
}

report::Flow check_counts(report::Console& con, std::string_view file, const FragmentOrbitals& f) {
  if (f.NELEC < 0) return report::refused(con, file, "negative electron count", f.NELEC);
  if (f.NBASF < 0) return report::refused(con, file, "negative number of basis functions", f.NBASF);
  if (f.NINDF < 0)
    return report::refused(con, file, "negative number of independent functions", f.NINDF);
  if (f.NINDF > kMaxBasis)
    return report::refused(con, file, "independent functions are limited to 5000, not", f.NINDF);
  // With both counts at most 5000, NCOEF stays within 25,000,000.
  if (f.NELEC > f.NINDF)
    return report::refused(con, file, "more electrons than independent functions", f.NELEC, f.NINDF);
  return report::Flow::go_on;
}

}  // namespace

report::Flow load_fragment(checkpoint::InputFile& in, char letter, report::Console& con,
                        report::Trace& trace, FragmentOrbitals& f) {
  const std::string_view file = in.name();
  const bool alpha = letter == 'a';
  Record LINE;

  trace.looking_for_electrons(letter);
  ReadResult r = checkpoint::find_label(
      in, alpha ? checkpoint::kAlphaElectronsLabel : checkpoint::kBetaElectronsLabel, LINE);
  if (!r.ok())
    return report::ended(con, r,
                 alpha ? "the Number of alpha electrons record"
                       : "the Number of beta electrons record",
                 file);
  f.NELEC = checkpoint::read_int_field(LINE, file);
  trace.electrons(f.NELEC);

  r = checkpoint::find_label(in, checkpoint::kBasisLabel, LINE);
  if (!r.ok()) return report::ended(con, r, "the Number of basis functions record", file);
  f.NBASF = checkpoint::read_int_field(LINE, file);
  r = checkpoint::read_record(in, LINE);
  if (!r.ok()) return report::ended(con, r, "the record after Number of basis functions", file);
  f.NINDF = checkpoint::read_int_field(LINE, file);
  trace.dimensions(f.NBASF, f.NINDF);

  if (f.NBASF > kMaxBasis) return report::basis_limited(con);
  if (check_counts(con, file, f) == report::Flow::stop) return report::Flow::stop;
  f.NCOEF = f.NBASF * f.NINDF;
  trace.coefficient_count(f.NCOEF);
  if (f.NBASF != f.NINDF) trace.not_square();

  if (alpha) trace.looking_for_alpha();
  r = checkpoint::find_label(in, checkpoint::kAlphaLabel, LINE);
  if (!r.ok()) return report::ended(con, r, "the Alpha MO coefficients section", file);
  if (alpha) trace.found_coefficients();
  if (check_block_count(con, LINE, file, "Alpha MO coefficients N= is not basis x independent functions:",
                        f.NCOEF) ==
      report::Flow::stop)
    return report::Flow::stop;
  checkpoint::Coefficient* block = f.reserve(f.NCOEF);
  r = checkpoint::read_real_block(in, f.NCOEF, block);
  if (!r.ok()) return report::ended(con, r, "values of the Alpha MO coefficients section", file);
  if (alpha) return report::Flow::go_on;

  trace.looking_for_beta();
  r = checkpoint::find_label(in, checkpoint::kBetaLabel, LINE);
  if (r.state == ReadState::eof) {
    trace.beta_missing();  // restricted: the alpha orbitals serve both spins
    return report::Flow::go_on;
  }
  if (!r.ok()) return report::read_failure(con, r.status);
  trace.found_coefficients();
  if (check_block_count(con, LINE, file, "Beta MO coefficients N= is not basis x independent functions:",
                        f.NCOEF) ==
      report::Flow::stop)
    return report::Flow::stop;
  r = checkpoint::read_real_block(in, f.NCOEF, block);
  if (!r.ok()) return report::ended(con, r, "values of the Beta MO coefficients section", file);
  return report::Flow::go_on;
}

}  // namespace merge
