// trace.h: the step-by-step narration of a run, printed only in debug mode.
//
// One function per stage of the run, called where the stage is reached, with the values held
// there; the stages inside a merge arrive through merge::Progress. With debug off every call
// returns at once. The trace only reads: no value, file or decision depends on it. Lines are laid
// out by the console writer; indices are printed from 1.
#ifndef FRAGMERGE_REPORT_TRACE_H
#define FRAGMERGE_REPORT_TRACE_H

#include <cstdint>
#include <string_view>

#include "merge/fragment_list.h"
#include "merge/progress.h"
#include "merge/spin_set.h"
#include "report/console.h"

namespace report {

using merge::FileName;
using merge::FragmentList;
using merge::FragmentOrbitals;
using merge::Spin;

class Trace final : public merge::Progress {
 public:
  Trace(Console& con, bool debug) : con_(con), debug_(debug) {}
  bool on() const { return debug_; }

  // The fragment list.
  void reading_list() override;
  void starting_alpha() override;
  void fragment_counts(const FragmentList& list) override;
  void molecule_name(const FileName& molecule) override;

  // The molecule file.
  void processing_molecule() override;
  void molecule_dimensions(std::int64_t num_basis, std::int64_t num_independent) override;
  void set_summary(const FragmentList& list) override;

  // One fragment of a spin set; `index` counts from 0.
  void fragment_opened(const FileName& name, Spin set, std::int32_t index) override;
  void looking_for_electrons(Spin side) override;
  void electrons_read(const FragmentOrbitals& fragment) override;
  void dimensions_read(const FragmentOrbitals& fragment) override;
  void counts_accepted(const FragmentOrbitals& fragment, Spin side) override;
  void coefficients_found() override;
  void looking_for_beta_block() override;
  void beta_block_missing() override;
  void fragment_placed(const FragmentOrbitals& fragment, const merge::Offsets& next) override;

  // The end of a spin set and of the run.
  void set_finished(std::int64_t from_fragments, std::int64_t to_write) override;
  void writing_section(Spin set);
  void section_lines(std::int32_t lines);
  void merging_done() override;

 private:
  void say(std::string_view text) {
    if (on()) con_.say(text);
  }

  Console& con_;
  bool debug_;
};

}  // namespace report

#endif
