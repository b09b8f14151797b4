#include "merge/fragment_list.h"

#include <gtest/gtest.h>

#include <string>

#include "checkpoint/test_files.h"

namespace merge {
namespace {

using checkpoint::ReadState;
using checkpoint::TempFile;

std::string name_of(const Name50& n) { return std::string(trimmed(n)); }

struct Loaded {
  checkpoint::ReadResult result;
  FragmentList tables;
};

Loaded load(const std::string& text) {
  TempFile f(text);
  checkpoint::InputFile in;
  in.open(f.path());
  Loaded l;
  l.result = read_fragment_lines(in, l.tables);
  if (l.result.ok() && l.tables.FCHKSET[0] <= kMaxFragments) read_molecule_line(in, l.tables);
  return l;
}

TEST(ListFile, LettersGiveBothSetsTheirSpins) {
  const Loaded l = load("afrag1.fchk\nBfrag2.fchk\r\n frag3.fchk\nAfrag4.fchk\nxfrag5.fchk\n\nmol.fchk\nignored\n");
  ASSERT_TRUE(l.result.ok());
  EXPECT_EQ(l.tables.FCHKSET[0], 5);
  EXPECT_EQ(l.tables.FCHKSET[1], 5);
  const char* names[] = {"frag1.fchk", "frag2.fchk", "frag3.fchk", "frag4.fchk", "frag5.fchk"};
  const char alpha_set[] = "abbab";
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(name_of(l.tables.fchk(1, i)), names[i - 1]);
    EXPECT_EQ(name_of(l.tables.fchk(2, i)), names[i - 1]);
    EXPECT_EQ(l.tables.setfchk(1, i), alpha_set[i - 1]);
    EXPECT_EQ(l.tables.setfchk(2, i), alpha_set[i - 1] == 'a' ? 'b' : 'a');
  }
  EXPECT_EQ(name_of(l.tables.FILENAME), "mol.fchk");
}

TEST(ListFile, TheFirstLineWithColumnTwoBlankEndsTheFragments) {
  for (const char* terminator : {"\n", "a\n", "a frag.fchk\n", "\r\n"}) {
    SCOPED_TRACE(terminator);
    const Loaded l = load(std::string("afrag1.fchk\n") + terminator + "afrag2.fchk\n");
    ASSERT_TRUE(l.result.ok());
    EXPECT_EQ(l.tables.FCHKSET[0], 1);
    // The line after the terminator is the molecule's, read from column 1.
    EXPECT_EQ(name_of(l.tables.FILENAME), "afrag2.fchk");
  }
}

TEST(ListFile, NamesAreFiftyColumns) {
  const std::string fifty(50, 'n');
  const Loaded l = load("a" + fifty + "XYZ\n\n" + fifty + "XYZ\n");
  ASSERT_TRUE(l.result.ok());
  EXPECT_EQ(as_text(l.tables.fchk(1, 1)), fifty);
  EXPECT_EQ(as_text(l.tables.FILENAME), fifty);
  const Loaded padded = load("afrag.fchk   \n\nmol.fchk  \n");
  EXPECT_EQ(as_text(padded.tables.fchk(1, 1)), "frag.fchk" + std::string(41, ' '));
  EXPECT_EQ(name_of(padded.tables.FILENAME), "mol.fchk");
}

TEST(ListFile, CountsLinesPastTheLimit) {
  std::string text;
  for (int i = 0; i < 76; ++i) text += "afrag.fchk\n";
  const Loaded l = load(text + "\nmol.fchk\n");
  ASSERT_TRUE(l.result.ok());
  EXPECT_EQ(l.tables.FCHKSET[0], 76);
  EXPECT_EQ(l.tables.FCHKSET[1], 76);
}

TEST(ListFile, EndsOfFile) {
  EXPECT_EQ(load("").result.state, ReadState::eof);
  EXPECT_EQ(load("afrag.fchk\n").result.state, ReadState::eof);
  try {
    load("afrag.fchk\n\n");
    FAIL() << "no stop";
  } catch (const checkpoint::IoStop& stop) {
    EXPECT_EQ(stop.status, checkpoint::IoStatus::end_of_file);
  }
}

}  // namespace
}  // namespace merge
