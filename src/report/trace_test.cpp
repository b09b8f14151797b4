/*
 * Plays one small made-up run through the trace twice, with debug off and on, and compares
 * everything the console collected in a string. Both tests share tell_every_stage, so a stage
 * added there is checked for silence at once and also needs its lines in the expected text. The
 * sample values are picked so that the branches and the two spin sets give different output.
 */
#include "report/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace report {
namespace {

// Builds a name as the list holds it: blanks first, then the text without a terminating null.
// "a.fchk" fills 6 columns and leaves 44 blanks; copy() stops at the field's size, so a longer
// text would be cut.
merge::FileName name(const char* text) {
  merge::FileName n;
  n.fill(' ');
  std::string_view(text).copy(n.data(), n.size());
  return n;
}

// Every stage of a run, as the trace is told them.
void tell_every_stage(Trace& t) {
  merge::FragmentList list;
  list.count = 1;
  // The letter 'b' makes the two sets differ in set_summary: b under alpha, a under beta.
  list.entries[0] = {name("a.fchk"), 'b'};
  list.molecule = name("mol.fchk");
  merge::FragmentOrbitals f;
  // 3 and 2 differ on purpose, to bring out the line about a matrix that is not square; 6
  // coefficients are 3 times 2.
  f.num_basis = 3;
  f.num_independent = 2;
  f.num_electrons = 1;
  f.num_coefficients = 6;
  t.reading_list();
  t.starting_alpha();
  t.fragment_counts(list);
  t.molecule_name(list.molecule);
  t.processing_molecule();
  t.molecule_dimensions(3, 2);
  t.set_summary(list);
  t.fragment_opened(list.entries[0].name, Spin::alpha, 0);
  t.looking_for_electrons(Spin::beta);
  t.electrons_read(f);
  t.dimensions_read(f);
  // With the beta side this call leaves out its alpha line, and the next call supplies the beta
  // one.
  t.counts_accepted(f, Spin::beta);
  t.looking_for_beta_block();
  t.coefficients_found();
  t.beta_block_missing();
  t.fragment_placed(f, {3, 1, 1});
  // Unequal totals would show up a swap of the two arguments.
  t.set_finished(9, 6);
  t.writing_section(Spin::alpha);
  t.section_lines(1);
  t.merging_done();
}

TEST(Trace, SaysNothingWithoutDebug) {
  std::string out;
  Console con(&out);
  Trace trace(con, false);
  EXPECT_FALSE(trace.on());
  tell_every_stage(trace);
  // The comparison is exact because some stages print blank separator lines, which would also
  // count as output.
  EXPECT_EQ(out, "");
}

// One line or two per stage, laid out by the console's rules (report/console.h); a name field is
// 50 columns wide.
TEST(Trace, TellsEachStageInTheConsolesLayout) {
  std::string out;
  Console con(&out);
  Trace trace(con, true);
  EXPECT_TRUE(trace.on());
  tell_every_stage(trace);
  // The whole text is compared, so the trailing blanks of name fields and separator lines matter;
  // an editor that strips them breaks the test. The row of counts occurs twice, once from
  // fragment_counts and once from set_summary.
  EXPECT_EQ(out, R"( Reading the list of fragment checkpoint files
 Starting with alpha set ...
           1           1
 Merged WFN will be inserted into 
 mol.fchk                                          
 Processing the molecular checkpoint file
 Will consider                      3  basis functions                      2 
  independent functions for the molecule.
           1           1
 to be used for the alpha set
 b
 a.fchk                                            
 to be used for the beta set
 a
 a.fchk                                            
 Reading the individual fragment checkpoint files
  
 a.fchk                                            has been opened           1
           1
 Looking for beta electrons
 Will consider                      1  electrons for occupied orbitals
 Will consider                      3  basis functions and 
                     2  independent basis functions.
 The number of coefficients is                     6
 THE MO MATRIX IS NOT SQUARE!
 Looking for beta coefficients
 Found the MO coefficients
 Beta set not in the checkpoint file! Using alpha set (restricted calculation)
 Filling up the occupied orbitals
                     4                     2
 Occupied orbitals
 Filling up the virtual orbitals
                     4                     2
 Virtual orbitals
  
 ==== THE MERGING IS DONE  ===
  
 Number of coefficient from the fragment files                     9
 Number of coefficient to be written to the merged.fchk file
                     6
 Write the merged alpha orbitals out
 Number of lines of coefficients:           1
 The merging is done .....
)");
}

}  // namespace
}  // namespace report
