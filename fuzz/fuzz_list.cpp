// fuzz_list.cpp: the fragment list reader over arbitrary list bytes.
//
// Reads the fragment lines and, when their terminator was found, the molecule line, as a run
// does; a fatal stop (IoStop) is a normal outcome. Checks what every later stage relies on: both
// sets count the same lines, each stored fragment is 'a' in one set and 'b' in the other under
// the same name, and no stored name begins with a blank.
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
  merge::FragmentList tables;
  const checkpoint::ReadResult r = merge::read_fragment_lines(list, tables);
  if (r.ok()) {
    require(tables.FCHKSET[0] == tables.FCHKSET[1], "both sets count the same lines");
    require(tables.FCHKSET[0] >= 0, "a count is never negative");
    for (int i = 0; i < std::min(tables.FCHKSET[0], merge::kMaxFragments); ++i) {
      const char a = tables.SETFCHK[0][i], b = tables.SETFCHK[1][i];
      require((a == 'a' && b == 'b') || (a == 'b' && b == 'a'), "each line flips its spin");
      require(tables.FCHK[0][i] == tables.FCHK[1][i], "both sets name the same file");
      require(tables.FCHK[0][i][0] != ' ', "a fragment name starts in column 2");
    }
    try {
      merge::read_molecule_line(list, tables);
    } catch (const checkpoint::IoStop& stop) {
      require(stop.status == checkpoint::IoStatus::end_of_file || stop.status == checkpoint::IoStatus::read_failed,
              "the molecule line stops with 24 or 39");
    }
  } else {
    require(r.state == checkpoint::ReadState::eof, "a memory file never fails to read");
  }
  list.close();
  return 0;
}
