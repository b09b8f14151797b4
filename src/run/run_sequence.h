// run_sequence.h: the one straight pass of a run, from the debug probe to the closing stage.
//
// Reads "mergelist", tests that the molecule's file is unrestricted, copies its header into a
// new merged.fchk, merges the fragments' orbitals for the alpha and then the beta set, and writes
// both sections. The molecule's orbital energies that stand after its alpha section (as Psi4 and
// Q-Chem write them) come along: "Alpha Orbital Energies" before the merged alpha section, "Beta
// Orbital Energies" between the merged sections. A step that refuses ends the run: its
// message is printed once, and the closing stage closes the streams, removes an unfinished output,
// and prints "Merging was unsuccessful. No merged.fchk was created." unless both sections were
// written. Returns the exit status: 0 when merged.fchk is complete, 1 otherwise. Fatal I/O stops
// leave as IoStop (checkpoint/io_status.h), for main.
// A fragment's atoms are checked against the molecule's when both files have atom records, and its
// rows placed on the atoms it matched. Once merged.fchk is complete, electron counts and orbital
// counts that differ from the molecule's are warned about on standard error.
#ifndef FRAGMERGE_RUN_RUN_SEQUENCE_H
#define FRAGMERGE_RUN_RUN_SEQUENCE_H

#include "checkpoint/commit_probe.h"
#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/output_file.h"

namespace run {

// Every file the run holds; destruction closes them and removes an uncommitted output.
struct Streams {
  checkpoint::InputFile reader;    // one file after another: "debug", "mergelist", each fragment
  checkpoint::InputFile molecule;  // the molecule's checkpoint file, opened twice; the second
                                   // time held until its orbital energies are copied
  checkpoint::OutputFile output;   // merged.fchk
};

// check: reads and tests everything a run does, writes nothing (merged.fchk is never created),
// and prints the plan instead of the trace. Where a run creates merged.fchk, it tries what that
// and the commit need (checkpoint/commit_probe.h): a name in the way or a directory where no file
// can be made (10, 9), and once everything else has passed, the room for the whole file (38).
// Its exit status is the run's: the status of the first stop a run would meet, 1 for a refusal,
// 0 when a run would write merged.fchk. check_json is the same with the plan as one JSON document
// (report/plan_json.h), also after a fatal I/O stop: the plan as far as it was reached.
enum class Mode { run, check, check_json };

// `commit_stop`, for check: receives the stop a run would meet at creating merged.fchk, which
// comes before anything a fatal I/O stop of the check later meets.
int run_sequence(Streams& streams, Mode mode = Mode::run,
                 checkpoint::CommitForecast* commit_stop = nullptr);

// The exit status after a fatal I/O stop, whose line is printed already. In either check mode, when
// a run would have stopped earlier at creating merged.fchk, its status is returned (check says so
// on standard output; for check_json the document said it); otherwise the stop's own.
int status_after_stop(const checkpoint::IoStop& stop, Mode mode,
                      const checkpoint::CommitForecast& commit_stop);

}  // namespace run

#endif
