// fuzz_list.cpp: the fragment list reader over arbitrary list bytes.
//
// Reads the fragment lines and, when their terminator was found, the molecule line, as a run
// does; a fatal stop (IoStop) is a normal outcome. Checks what every later stage relies on: both
// sets count the same lines, each stored fragment is 'a' in one set and 'b' in the other under
// the same name, and no stored name begins with a blank. A memory file never fails to read, so a
// refusal is one of the list's own: no end of the fragment lines, a name too long or one column
// too far right, or NUL bytes where a line should be (damage).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "fuzz_support.h"
#include "merge/fragment_list.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  static checkpoint::InputFile list;
  file.set(data, size);
  list.open(file.name());
  merge::FragmentList fragments;
  const merge::Outcome refused = merge::read_fragment_lines(list, fragments);
  if (!refused) {
    require(fragments.count >= 0, "a count is never negative");
    for (int i = 0; i < std::min(fragments.count, merge::kMaxFragments); ++i) {
      const merge::FragmentEntry& e = fragments.entries[static_cast<std::size_t>(i)];
      const char a = merge::letter_in(e, merge::Spin::alpha);
      const char b = merge::letter_in(e, merge::Spin::beta);
      require((a == 'a' && b == 'b') || (a == 'b' && b == 'a'), "each line flips its spin");
      require(e.name[0] != ' ', "a fragment name starts in column 2");
    }
    try {
      (void)merge::read_molecule_line(list, fragments);
    } catch (const checkpoint::IoStop& stop) {
      require(stop.status == checkpoint::IoStatus::end_of_file ||
                  stop.status == checkpoint::IoStatus::read_failed,
              "the molecule line stops with 24 or 39");
    }
  } else {
    require(refused->reason == merge::Reason::missing_list_end ||
                refused->reason == merge::Reason::name_too_long ||
                refused->reason == merge::Reason::name_not_in_column_2 ||
                refused->reason == merge::Reason::nul_record,
            "a memory file never fails to read: the list refuses only its own faults");
  }
  list.close();
  return 0;
}
