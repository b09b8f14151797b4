// outputs.h: the two outputs a merge can be given (merge/merged_output.h).
//
// FileOutput writes merged.fchk: it creates it (debug mode replaces an older one, but only at
// commit: a failed run leaves it as it was), copies the molecule's header, preallocates both
// sections, copies the orbital energies, writes each set's section as the trace tells, and
// commits. DryRun, for --check, writes nothing: where FileOutput creates merged.fchk it tries what
// that would meet (checkpoint/commit_probe.h), it reads the header and the energy sections as the
// copies would and adds the bytes they would write, and at the commit, when the create would
// pass, tries the room for the whole file. Its forecast is the first stop a run would meet there.
#ifndef FRAGMERGE_RUN_OUTPUTS_H
#define FRAGMERGE_RUN_OUTPUTS_H

#include <cstdint>
#include <string_view>

#include "checkpoint/commit_probe.h"
#include "checkpoint/output_file.h"
#include "merge/merged_output.h"
#include "report/trace.h"

namespace run {

class FileOutput final : public merge::MergedOutput {
 public:
  FileOutput(checkpoint::OutputFile& out, std::string_view name, checkpoint::Existing existing,
             report::Trace& trace)
      : out_(out), name_(name), existing_(existing), trace_(trace) {}

  void create() override;
  checkpoint::ReadResult take_header(checkpoint::InputFile& molecule,
                                     checkpoint::MoleculeHeader& header,
                                     checkpoint::AtomRecordsCollector* atoms) override;
  merge::Outcome make_room(checkpoint::InputFile& molecule, std::uint64_t alpha_at,
                           std::uint64_t section_bytes) override;
  merge::Outcome copy_energies(checkpoint::InputFile& molecule, checkpoint::Spin spin,
                               std::uint64_t at) override;
  void write_set(checkpoint::Spin spin, merge::SpinSet& set, std::int64_t values) override;
  bool commit() override;

 private:
  checkpoint::OutputFile& out_;
  std::string_view name_;
  checkpoint::Existing existing_;
  report::Trace& trace_;
};

class DryRun final : public merge::MergedOutput {
 public:
  // `forecast` receives the stop a run would meet at creating merged.fchk, and once everything
  // else passed, at making room for it; `create_stop`, when given, the first of them alone when
  // there is one, for a fatal I/O stop that ends the dry run later.
  DryRun(std::string_view name, checkpoint::Existing existing, checkpoint::CommitForecast& forecast,
         checkpoint::CommitForecast* create_stop)
      : name_(name), existing_(existing), forecast_(forecast), create_stop_(create_stop) {}

  void create() override;
  checkpoint::ReadResult take_header(checkpoint::InputFile& molecule,
                                     checkpoint::MoleculeHeader& header,
                                     checkpoint::AtomRecordsCollector* atoms) override;
  merge::Outcome make_room(checkpoint::InputFile& molecule, std::uint64_t alpha_at,
                           std::uint64_t section_bytes) override;
  merge::Outcome copy_energies(checkpoint::InputFile& molecule, checkpoint::Spin spin,
                               std::uint64_t at) override;
  void write_set(checkpoint::Spin, merge::SpinSet&, std::int64_t) override {}
  bool commit() override;

  std::uint64_t bytes() const { return bytes_; }  // merged.fchk's, as far as counted

 private:
  std::string_view name_;
  checkpoint::Existing existing_;
  checkpoint::CommitForecast& forecast_;
  checkpoint::CommitForecast* create_stop_;
  std::uint64_t bytes_ = 0;
};

}  // namespace run

#endif
