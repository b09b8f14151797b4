// run_sequence.h: the one straight pass of a run, from the debug probe to the closing stage.
//
// Reads "mergelist", tests that the molecule's file is unrestricted, copies its header into a
// new merged.fchk, merges the fragments' orbitals for the alpha and then the beta set, and writes
// both sections, with the molecule's "Beta Orbital Energies" between them when the molecule has
// that section after its alpha section (as Psi4 writes it). A step that refuses ends the run: its
// message is printed once, and the closing stage closes the streams, removes an unfinished output,
// and prints "Merging was unsuccessful. No merged.fchk was created." unless both sections were
// written. Returns the exit status: 0 when merged.fchk is complete, 1 otherwise. Fatal I/O stops
// leave as IoStop (checkpoint/io_status.h), for main.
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
                                   // time held until its beta orbital energies are copied
  checkpoint::OutputFile output;   // merged.fchk
};

int run_sequence(Streams& streams);

}  // namespace run

#endif
