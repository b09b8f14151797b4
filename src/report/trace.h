// trace.h: the step-by-step narration of a run, printed only when DEBUG is set.
//
// One function per trace message, called at the point of the run that the message reports, with
// the values held there. With DEBUG off every call returns at once. The trace only reads: no
// value, file or decision depends on it. Lines are laid out by the console writer.
#ifndef FRAGMERGE_REPORT_TRACE_H
#define FRAGMERGE_REPORT_TRACE_H

#include <cstdint>
#include <string_view>

#include "report/console.h"
#include "merge/fragment_list.h"

#ifdef DEBUG
#error "DEBUG names the run-wide trace flag; do not pass -DDEBUG"
#endif

namespace report {

using merge::FragmentList;
using merge::Name50;

struct RunFlags {
  bool DEBUG = false;  // set once by the debug probe, read-only after that
};

class Trace {
 public:
  Trace(Console& con, const RunFlags& flags) : con_(con), flags_(flags) {}
  bool on() const { return flags_.DEBUG; }

  // The fragment list.
  void reading_list();
  void starting_alpha();
  void fragment_counts(const FragmentList& list);
  void molecule_name(const Name50& FILENAME);

  // The molecule file.
  void processing_molecule();
  void molecule_dimensions(std::int64_t NBASIS, std::int64_t NINDEP);
  void set_summary(const FragmentList& list);

  // One fragment of a spin set.
  void fragment_opened(const Name50& name, std::int32_t ISET, std::int32_t IFRAG);
  void looking_for_electrons(char letter);
  void electrons(std::int64_t NELEC);
  void dimensions(std::int64_t NBASF, std::int64_t NINDF);
  void coefficient_count(std::int64_t NCOEF);
  void not_square();
  void looking_for_alpha();
  void looking_for_beta();
  void found_coefficients();
  void beta_missing();
  void filling_occupied();
  void occupied_offsets(std::int64_t IROWO, std::int64_t IOCC);
  void filling_virtual();
  void virtual_offsets(std::int64_t IROWV, std::int64_t IVIR);

  // The end of a spin set and of the run.
  void set_done(std::int64_t from_fragments, std::int64_t to_write);
  void writing_section(std::int32_t ISET);
  void section_lines(std::int32_t lines);
  void merging_done();

 private:
  void say(std::string_view text) {
    if (on()) con_.say(text);
  }

  Console& con_;
  const RunFlags& flags_;
};

}  // namespace report

#endif
