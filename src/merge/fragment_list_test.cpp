#include "merge/fragment_list.h"

#include <gtest/gtest.h>

#include <string>

#include "checkpoint/test_files.h"

namespace merge {
namespace {

using checkpoint::TempFile;

std::string name_of(const FileName& n) { return std::string(trimmed(n)); }

struct Loaded {
  Outcome refused;
  FragmentList list;
};

Loaded load(const std::string& text) {
  TempFile f(text);
  checkpoint::InputFile in;
  in.open(f.path());
  Loaded l;
  l.refused = read_fragment_lines(in, l.list);
  if (!l.refused && !check_fragment_count(l.list)) read_molecule_line(in, l.list);
  return l;
}

TEST(FragmentList, LettersGiveBothSetsTheirSpins) {
  const Loaded l = load(
      "afrag1.fchk\nBfrag2.fchk\r\n frag3.fchk\nAfrag4.fchk\nxfrag5.fchk\n\nmol.fchk\nignored\n");
  ASSERT_FALSE(l.refused);
  EXPECT_EQ(l.list.count, 5);
  const char* names[] = {"frag1.fchk", "frag2.fchk", "frag3.fchk", "frag4.fchk", "frag5.fchk"};
  const char alpha_set[] = "abbab";
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const FragmentEntry& e = l.list.entries[i];
    EXPECT_EQ(name_of(e.name), names[i]);
    EXPECT_EQ(e.letter, alpha_set[i]);
    EXPECT_EQ(letter_in(e, Spin::alpha), alpha_set[i]);
    EXPECT_EQ(letter_in(e, Spin::beta), alpha_set[i] == 'a' ? 'b' : 'a');
    EXPECT_EQ(side_in(e, Spin::alpha), alpha_set[i] == 'a' ? Spin::alpha : Spin::beta);
    EXPECT_EQ(side_in(e, Spin::beta), alpha_set[i] == 'a' ? Spin::beta : Spin::alpha);
  }
  EXPECT_EQ(name_of(l.list.molecule), "mol.fchk");
}

TEST(FragmentList, TheFirstLineWithColumnTwoBlankEndsTheFragments) {
  for (const char* terminator : {"\n", "a\n", "a frag.fchk\n", "\r\n"}) {
    SCOPED_TRACE(terminator);
    const Loaded l = load(std::string("afrag1.fchk\n") + terminator + "afrag2.fchk\n");
    ASSERT_FALSE(l.refused);
    EXPECT_EQ(l.list.count, 1);
    // The line after the terminator is the molecule's, read from column 1.
    EXPECT_EQ(name_of(l.list.molecule), "afrag2.fchk");
  }
}

TEST(FragmentList, NamesAreFiftyColumns) {
  const std::string fifty(50, 'n');
  const Loaded l = load("a" + fifty + "XYZ\n\n" + fifty + "XYZ\n");
  ASSERT_FALSE(l.refused);
  EXPECT_EQ(as_text(l.list.entries[0].name), fifty);
  EXPECT_EQ(as_text(l.list.molecule), fifty);
  const Loaded padded = load("afrag.fchk   \n\nmol.fchk  \n");
  EXPECT_EQ(as_text(padded.list.entries[0].name), "frag.fchk" + std::string(41, ' '));
  EXPECT_EQ(name_of(padded.list.molecule), "mol.fchk");
}

TEST(FragmentList, CountsLinesPastTheLimit) {
  std::string text;
  for (int i = 0; i < 76; ++i) text += "afrag.fchk\n";
  const Loaded l = load(text + "\nmol.fchk\n");
  ASSERT_FALSE(l.refused);
  EXPECT_EQ(l.list.count, 76);
  const Outcome refused = check_fragment_count(l.list);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, Reason::too_many_fragments);

  FragmentList seventy_five;
  seventy_five.count = kMaxFragments;
  EXPECT_FALSE(check_fragment_count(seventy_five));
}

TEST(FragmentList, EndsOfFile) {
  for (const char* text : {"", "afrag.fchk\n"}) {
    SCOPED_TRACE(text);
    const Loaded l = load(text);
    ASSERT_TRUE(l.refused);
    EXPECT_EQ(l.refused->reason, Reason::missing_list_end);
  }
  try {
    load("afrag.fchk\n\n");
    FAIL() << "no stop";
  } catch (const checkpoint::IoStop& stop) {
    EXPECT_EQ(stop.status, checkpoint::IoStatus::end_of_file);
  }
}

}  // namespace
}  // namespace merge
