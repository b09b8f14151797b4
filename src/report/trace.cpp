#include "report/trace.h"

namespace report {

using merge::as_text;

void Trace::reading_list() { say("Reading the list of fragment checkpoint files"); }

void Trace::starting_alpha() { say("Starting with alpha set ..."); }

void Trace::fragment_counts(const FragmentList& list) {
  if (on()) con_.begin().i32(list.FCHKSET[0]).i32(list.FCHKSET[1]).end();
}

void Trace::molecule_name(const Name50& FILENAME) {
  if (on()) con_.begin().text("Merged WFN will be inserted into ").text(as_text(FILENAME)).end();
}

void Trace::processing_molecule() { say("Processing the molecular checkpoint file"); }

void Trace::molecule_dimensions(std::int64_t NBASIS, std::int64_t NINDEP) {
  if (!on()) return;
  con_.begin()
      .text("Will consider ")
      .i64(NBASIS)
      .text(" basis functions ")
      .i64(NINDEP)
      .text(" independent functions for the molecule.")
      .end();
}

void Trace::set_summary(const FragmentList& list) {
  if (!on()) return;
  fragment_counts(list);
  static constexpr std::string_view kHeadings[2] = {"to be used for the alpha set",
                                                    "to be used for the beta set"};
  for (int ISET = 1; ISET <= 2; ++ISET) {
    con_.say(kHeadings[ISET - 1]);
    const int count = list.FCHKSET[ISET - 1];
    con_.begin();
    for (int i = 1; i <= count; ++i) {
      const char letter = list.setfchk(ISET, i);
      con_.text(std::string_view(&letter, 1));
    }
    con_.end();
    con_.begin();
    for (int i = 1; i <= count; ++i) con_.text(as_text(list.fchk(ISET, i)));
    con_.end();
  }
  con_.say("Reading the individual fragment checkpoint files");
}

void Trace::fragment_opened(const Name50& name, std::int32_t ISET, std::int32_t IFRAG) {
  if (!on()) return;
  con_.say(" ");
  con_.begin().text(as_text(name)).text("has been opened").i32(ISET).i32(IFRAG).end();
}

void Trace::looking_for_electrons(char letter) {
  say(letter == 'a' ? "Looking for alpha electrons" : "Looking for beta electrons");
}

void Trace::electrons(std::int64_t NELEC) {
  if (on())
    con_.begin().text("Will consider ").i64(NELEC).text(" electrons for occupied orbitals").end();
}

void Trace::dimensions(std::int64_t NBASF, std::int64_t NINDF) {
  if (!on()) return;
  con_.begin()
      .text("Will consider ")
      .i64(NBASF)
      .text(" basis functions and ")
      .i64(NINDF)
      .text(" independent basis functions.")
      .end();
}

void Trace::coefficient_count(std::int64_t NCOEF) {
  if (on()) con_.begin().text("The number of coefficients is").i64(NCOEF).end();
}

void Trace::not_square() { say("THE MO MATRIX IS NOT SQUARE!"); }

void Trace::looking_for_alpha() { say("Looking for alpha coefficients"); }

void Trace::looking_for_beta() { say("Looking for beta coefficients"); }

void Trace::found_coefficients() { say("Found the MO coefficients"); }

void Trace::beta_missing() {
  say("Beta set not in the checkpoint file! Using alpha set (restricted calculation)");
}

void Trace::filling_occupied() { say("Filling up the occupied orbitals"); }

void Trace::occupied_offsets(std::int64_t IROWO, std::int64_t IOCC) {
  if (!on()) return;
  con_.begin().i64(IROWO).i64(IOCC).end();
  con_.say("Occupied orbitals");
}

void Trace::filling_virtual() { say("Filling up the virtual orbitals"); }

void Trace::virtual_offsets(std::int64_t IROWV, std::int64_t IVIR) {
  if (!on()) return;
  con_.begin().i64(IROWV).i64(IVIR).end();
  con_.say("Virtual orbitals");
}

void Trace::set_done(std::int64_t from_fragments, std::int64_t to_write) {
  if (!on()) return;
  con_.say(" ");
  con_.say("==== THE MERGING IS DONE  ===");
  con_.say(" ");
  con_.begin().text("Number of coefficient from the fragment files").i64(from_fragments).end();
  con_.begin().text("Number of coefficient to be written to the merged.fchk file").i64(to_write).end();
}

void Trace::writing_section(std::int32_t ISET) {
  say(ISET == 1 ? "Write the merged alpha orbitals out" : "Write the merged beta orbitals out");
}

void Trace::section_lines(std::int32_t lines) {
  if (on()) con_.begin().text("Number of lines of coefficients:").i32(lines).end();
}

void Trace::merging_done() { say("The merging is done ....."); }

}  // namespace report
