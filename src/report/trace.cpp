/*
 * Turns each stage of a merge into console text, either one fixed sentence through say() or a row
 * of texts and numbers built between begin() and end(). No state is kept between calls, so the
 * lines appear in the order in which the stages are called. Functions that build rows test the
 * debug flag themselves, because they use the console directly and bypass the test in say().
 * set_summary also calls fragment_counts, so a run that calls both prints the counts twice.
 */
#include "report/trace.h"

namespace report {

using merge::as_text;
using merge::letter_in;

void Trace::reading_list() { say("Reading the list of fragment checkpoint files"); }

void Trace::starting_alpha() { say("Starting with alpha set ..."); }

void Trace::fragment_counts(const FragmentList& list) {
  // Both sets take every line of the list.
  if (on()) con_.begin().i32(list.count).i32(list.count).end();
}

void Trace::molecule_name(const FileName& molecule) {
  // The name goes out as its whole blank-filled field, which can push it onto a console line of
  // its own.
  if (on()) con_.begin().text("Merged WFN will be inserted into ").text(as_text(molecule)).end();
}

void Trace::processing_molecule() { say("Processing the molecular checkpoint file"); }

void Trace::molecule_dimensions(std::int64_t num_basis, std::int64_t num_independent) {
  if (!on()) return;
  con_.begin()
      .text("Will consider ")
      .i64(num_basis)
      .text(" basis functions ")
      .i64(num_independent)
      .text(" independent functions for the molecule.")
      .end();
}

void Trace::set_summary(const FragmentList& list) {
  if (!on()) return;
  fragment_counts(list);
  // The same entries are walked twice, alpha first, and only the letter depends on the set: an
  // entry listed with 'b' prints b for the alpha set and a for the beta set.
  for (const Spin set : {Spin::alpha, Spin::beta}) {
    con_.say(set == Spin::alpha ? "to be used for the alpha set" : "to be used for the beta set");
    // The loops below index entries without a check of their own, so count must lie between 0 and
    // the number of entries the list holds; a negative value would become a huge unsigned one.
    const auto count = static_cast<std::size_t>(list.count);
    con_.begin();
    for (std::size_t i = 0; i < count; ++i) {
      const char letter = letter_in(list.entries[i], set);
      // A single char has no terminating null, so the view is given its length of 1 explicitly.
      con_.text(std::string_view(&letter, 1));
    }
    con_.end();
    con_.begin();
    for (std::size_t i = 0; i < count; ++i) con_.text(as_text(list.entries[i].name));
    con_.end();
  }
  con_.say("Reading the individual fragment checkpoint files");
}

void Trace::fragment_opened(const FileName& name, Spin set, std::int32_t index) {
  if (!on()) return;
  con_.say(" ");
  // The set is printed as a number, 1 for alpha and 2 for beta, so the first alpha fragment (index
  // 0) ends its row with 1 and 1.
  con_.begin()
      .text(as_text(name))
      .text("has been opened")
      .i32(set == Spin::alpha ? 1 : 2)
      .i32(index + 1)
      .end();
}

void Trace::looking_for_electrons(Spin side) {
  say(side == Spin::alpha ? "Looking for alpha electrons" : "Looking for beta electrons");
}

void Trace::electrons_read(const FragmentOrbitals& f) {
  if (!on()) return;
  con_.begin()
      .text("Will consider ")
      .i64(f.num_electrons)
      .text(" electrons for occupied orbitals")
      .end();
}

void Trace::dimensions_read(const FragmentOrbitals& f) {
  if (!on()) return;
  con_.begin()
      .text("Will consider ")
      .i64(f.num_basis)
      .text(" basis functions and ")
      .i64(f.num_independent)
      .text(" independent basis functions.")
      .end();
}

void Trace::counts_accepted(const FragmentOrbitals& f, Spin side) {
  if (!on()) return;
  con_.begin().text("The number of coefficients is").i64(f.num_coefficients).end();
  // Fewer independent functions than basis functions make the matrix rectangular: 3 and 2 go with
  // 6 coefficients, not 9.
  if (f.num_basis != f.num_independent) con_.say("THE MO MATRIX IS NOT SQUARE!");
  // The beta side is not announced here because looking_for_beta_block has that line; saying it
  // here too would print it twice.
  if (side == Spin::alpha) con_.say("Looking for alpha coefficients");
}

void Trace::coefficients_found() { say("Found the MO coefficients"); }

void Trace::looking_for_beta_block() { say("Looking for beta coefficients"); }

void Trace::beta_block_missing() {
  say("Beta set not in the checkpoint file! Using alpha set (restricted calculation)");
}

// The offsets count from 0 and are those for the next fragment, so this is called after placing
// one. Both rows share next_row and differ in the column: row 3 with columns 1 and 1 prints "4 2"
// twice.
void Trace::fragment_placed(const FragmentOrbitals&, const merge::Offsets& next) {
  if (!on()) return;
  con_.say("Filling up the occupied orbitals");
  con_.begin().i64(next.next_row + 1).i64(next.next_occupied_column + 1).end();
  con_.say("Occupied orbitals");
  con_.say("Filling up the virtual orbitals");
  con_.begin().i64(next.next_row + 1).i64(next.next_virtual_column + 1).end();
  con_.say("Virtual orbitals");
}

// The two totals are printed as given and never compared here, so they may differ.
void Trace::set_finished(std::int64_t from_fragments, std::int64_t to_write) {
  if (!on()) return;
  con_.say(" ");
  con_.say("==== THE MERGING IS DONE  ===");
  con_.say(" ");
  con_.begin().text("Number of coefficient from the fragment files").i64(from_fragments).end();
  con_.begin()
      .text("Number of coefficient to be written to the merged.fchk file")
      .i64(to_write)
      .end();
}

void Trace::writing_section(Spin set) {
  say(set == Spin::alpha ? "Write the merged alpha orbitals out"
                         : "Write the merged beta orbitals out");
}

void Trace::section_lines(std::int32_t lines) {
  if (on()) con_.begin().text("Number of lines of coefficients:").i32(lines).end();
}

void Trace::merging_done() { say("The merging is done ....."); }

}  // namespace report
