/*
 * Carries out the output steps of a merge, either on the real file or as a rehearsal that only
 * reads, probes and counts. FileOutput hands each step to out_. DryRun gathers its result in
 * bytes_ and forecast_, so its commit must come after create, make_room and copy_energies, or the
 * room would be tried for too small a file.
 */
#include "run/outputs.h"

#include "merge/blocks.h"
#include "merge/molecule.h"

namespace run {

void FileOutput::create() { out_.create(name_, existing_); }

checkpoint::ReadResult FileOutput::take_header(checkpoint::InputFile& molecule,
                                               checkpoint::MoleculeHeader& header,
                                               checkpoint::AtomRecordsCollector* atoms) {
  return checkpoint::copy_header(molecule, out_, header, atoms);
}

merge::Outcome FileOutput::make_room(checkpoint::InputFile&, std::uint64_t,
                                     std::uint64_t section_bytes) {
  // The argument is a total size, not an increase: with 1000 bytes already there and sections of
  // 400, it asks for 1800. Alpha and beta sections are the same size.
  out_.preallocate(out_.size() + 2 * section_bytes);
  return std::nullopt;
}

merge::Outcome FileOutput::copy_energies(checkpoint::InputFile& molecule, checkpoint::Spin spin,
                                         std::uint64_t at) {
  return merge::copy_energies(molecule, out_, spin, at);
}

void FileOutput::write_set(checkpoint::Spin spin, merge::SpinSet& set, std::int64_t values) {
  trace_.writing_section(spin);
  trace_.section_lines(static_cast<std::int32_t>(values / checkpoint::kValuesPerRecord));
  checkpoint::write_mo_section(out_, spin, values, [&](checkpoint::ValueRecords& records) {
    merge::write_merged(set, records);
  });
  // Released only after the section is written, since write_merged still reads the set.
  merge::release_mapped_blocks(set);
}

bool FileOutput::commit() {
  out_.commit();
  return true;
}

// A stop found here is recorded and not returned, so the later steps still run and can find a
// refusal. create_stop_ may be null and is left untouched when the probe passes.
void DryRun::create() {
  forecast_ = checkpoint::probe_create(name_, existing_);
  if (!forecast_.ok() && create_stop_ != nullptr) *create_stop_ = forecast_;
}

checkpoint::ReadResult DryRun::take_header(checkpoint::InputFile& molecule,
                                           checkpoint::MoleculeHeader& header,
                                           checkpoint::AtomRecordsCollector* atoms) {
  return checkpoint::read_header(molecule, header, atoms);
}

merge::Outcome DryRun::make_room(checkpoint::InputFile& molecule, std::uint64_t alpha_at,
                                 std::uint64_t section_bytes) {
  // Sections of 400 bytes and a header of 1000 bring bytes_ to 1800. If the header cannot be
  // measured, the step is refused with only the sections counted.
  bytes_ += 2 * section_bytes;
  std::uint64_t header = 0;
  const checkpoint::ReadResult r = checkpoint::header_copy_bytes(molecule, alpha_at, header);
  if (!r.ok()) return merge::ended(r, merge::Reason::missing_alpha_section, molecule);
  bytes_ += header;
  return std::nullopt;
}

merge::Outcome DryRun::copy_energies(checkpoint::InputFile& molecule, checkpoint::Spin spin,
                                     std::uint64_t at) {
  // The check comes first, so a refused energy section adds nothing to the count.
  if (merge::Outcome refused = merge::check_energies(molecule, spin, at)) return refused;
  bytes_ += checkpoint::section_copy_bytes(molecule, at);
  return std::nullopt;
}

// A stop already found at create is kept, because a run would meet it first and probing the space
// would overwrite it. The result is false because no file was written, where FileOutput returns
// true.
bool DryRun::commit() {
  // Everything else passed: the commit's writes need their room.
  if (forecast_.ok()) forecast_ = checkpoint::probe_space(name_, bytes_);
  return false;
}

}  // namespace run
