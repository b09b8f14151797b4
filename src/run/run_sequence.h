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

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "checkpoint/output_file.h"

namespace run {

// Every file the run holds; destruction closes them and removes an uncommitted output.
struct Streams {
  checkpoint::InputFile list;      // "debug", "mergelist", each fragment file in turn
  checkpoint::InputFile molecule;  // the molecule's checkpoint file, opened twice; the second
                                   // time held until its orbital energies are copied
  checkpoint::OutputFile output;   // merged.fchk
};

// check: reads and tests everything a run does, writes nothing (merged.fchk is never created),
// and prints the plan instead of the trace; its exit status is the run's.
enum class Mode { run, check };

int run_sequence(Streams& streams, Mode mode = Mode::run);

}  // namespace run

#endif
