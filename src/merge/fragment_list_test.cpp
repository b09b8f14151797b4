/*
 * Drives the fragment list reader over small temporary files and checks what it stores or why it
 * refuses. Most tests go through one helper that reads the fragment lines, checks their count and
 * reads the molecule line on a single open stream, so each step starts where the one before it
 * stopped. Refusals come back as values with a reason and a line number, while a missing molecule
 * line surfaces as a thrown stop.
 */
#include "merge/fragment_list.h"

#include <gtest/gtest.h>

#include <string>

#include "support/merge_test_support.h"
#include "support/test_files.h"

namespace merge {
namespace {

using checkpoint::TempFile;

// Blanks are trimmed at both ends, so tests that care about exact columns compare as_text instead.
std::string name_of(const FileName& n) { return std::string(trimmed(n)); }

// Holds the list even when a step refused, so a test can still look at what was filled before
// that.
struct Loaded {
  Outcome refused;
  FragmentList list;
};

// The first refusal ends the sequence: the molecule line is read only from a list whose count was
// accepted. An I/O stop passes through to the caller.
Loaded load(const std::string& text) {
  TempFile f(text);
  checkpoint::InputFile in;
  in.open(f.path());
  Loaded l;
  l.refused = read_fragment_lines(in, l.list);
  if (!l.refused) l.refused = check_fragment_count(l.list, in.name());
  if (!l.refused) l.refused = read_molecule_line(in, l.list);
  return l;
}

TEST(FragmentList, LettersGiveBothSetsTheirSpins) {
  // Column 1 decides the side: "a" and "A" give 'a', while "B", a blank and "x" all give 'b',
  // hence "abbab" below. The second line also ends in a carriage return, which must not become
  // part of its name.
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
  // Column 1 may hold a letter or nothing; what ends the list is a blank column 2 with only blanks
  // after it.
  for (const char* terminator : {"\n", "a\n", "a    \n", "\r\n"}) {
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
  // The three blanks after the fiftieth name character lie past the field and are no reason to
  // refuse.
  const Loaded l = load("a" + fifty + "   \n\n" + fifty + " \n");
  ASSERT_FALSE(l.refused);
  EXPECT_EQ(as_text(l.list.entries[0].name), fifty);
  EXPECT_EQ(as_text(l.list.molecule), fifty);
  const Loaded padded = load("afrag.fchk   \n\nmol.fchk  \n");
  // "frag.fchk" has 9 characters, so 41 blanks fill the 50 columns.
  EXPECT_EQ(as_text(padded.list.entries[0].name), "frag.fchk" + std::string(41, ' '));
  EXPECT_EQ(name_of(padded.list.molecule), "mol.fchk");
}

// A longer name would be cut to a different file's name: the line is refused, with its number.
TEST(FragmentList, LongerNamesAreRefusedWithTheirLine) {
  const std::string fifty(50, 'n');
  struct Case {
    std::string text;
    Reason reason;
    std::int64_t line;
  };
  // Lines are counted over the whole file: with one fragment and the terminator, the molecule line
  // is 3. A tab past the field counts as part of the name, and so do leading blanks on the
  // molecule line: 3 + 50 = 53 columns, over 50.
  const Case cases[] = {
      {"a" + fifty + "X\n\nmol.fchk\n", Reason::name_too_long, 1},
      {"afrag.fchk\nb" + fifty + "\t\n\nmol.fchk\n", Reason::name_too_long, 2},
      {"afrag.fchk\n\n" + fifty + "X\n", Reason::name_too_long, 3},
      {"afrag.fchk\n\n   " + fifty + "\n", Reason::name_too_long, 3},
      {"afrag.fchk\nbfrag.fchk\n\n\n", Reason::empty_molecule_line, 4},
      {"afrag.fchk\n\n    \r\nmol.fchk\n", Reason::empty_molecule_line, 3},
      // A name one column too far right would end the list and make the next line the molecule.
      {"afrag.fchk\na frag.fchk\nmol.fchk\n", Reason::name_not_in_column_2, 2},
      {"  frag.fchk\n\nmol.fchk\n", Reason::name_not_in_column_2, 1},
      {"\nmol.fchk\n", Reason::no_fragments, 1},
      {"\xEF\xBB\xBF\nmol.fchk\n", Reason::no_fragments, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Loaded l = load(c.text);
    ASSERT_TRUE(l.refused);
    EXPECT_EQ(l.refused->reason, c.reason);
    EXPECT_EQ(shown_numbers(*l.refused).first, c.line);
  }
}

// A line longer than the input buffer: the name's last byte may stand in a later piece.
TEST(FragmentList, LinesLongerThanTheBufferAreLookedAtWhole) {
  // Twice the buffer size puts the final "x" beyond the first piece whatever the name's length.
  const std::string blanks(checkpoint::InputFile::kDefaultBufferSize * 2, ' ');
  const Loaded cut = load("afrag.fchk" + blanks + "x\n\nmol.fchk\n");
  ASSERT_TRUE(cut.refused);
  EXPECT_EQ(cut.refused->reason, Reason::name_too_long);
  const Loaded molecule = load("afrag.fchk\n\nmol.fchk" + blanks + "x\n");
  ASSERT_TRUE(molecule.refused);
  EXPECT_EQ(molecule.refused->reason, Reason::name_too_long);
  EXPECT_EQ(shown_numbers(*molecule.refused).first, 3);
  // Blanks alone, however many, do not make a name too long.
  const Loaded padded = load("afrag.fchk" + blanks + "\n\nmol.fchk" + blanks + "\n");
  ASSERT_FALSE(padded.refused);
  EXPECT_EQ(name_of(padded.list.entries[0].name), "frag.fchk");
  EXPECT_EQ(name_of(padded.list.molecule), "mol.fchk");
}

TEST(FragmentList, CountsLinesPastTheLimit) {
  std::string text;
  // One line more than the table holds: the count must reach 76 without a 76th entry being stored.
  for (int i = 0; i < 76; ++i) text += "afrag.fchk\n";
  const Loaded l = load(text + "\nmol.fchk\n");
  EXPECT_EQ(l.list.count, 76);
  ASSERT_TRUE(l.refused);
  EXPECT_EQ(l.refused->reason, Reason::too_many_fragments);

  // Exactly 75 is still accepted; the count is set by hand and the entries stay empty.
  FragmentList seventy_five;
  seventy_five.count = kMaxFragments;
  EXPECT_FALSE(check_fragment_count(seventy_five, "mergelist"));
}

// An editor's byte-order mark is no letter: the first fragment keeps the letter after it. Only
// the file's start is looked at; the molecule line keeps whatever it holds.
TEST(FragmentList, AByteOrderMarkAtTheStartIsDropped) {
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // and the "b" would be one.
  const Loaded l = load(
      "\xEF\xBB\xBF"
      "bfrag1.fchk\nafrag2.fchk\n\nmol.fchk\n");
  ASSERT_FALSE(l.refused);
  ASSERT_EQ(l.list.count, 2);
  EXPECT_EQ(l.list.entries[0].letter, 'b');
  EXPECT_EQ(name_of(l.list.entries[0].name), "frag1.fchk");
  EXPECT_EQ(l.list.entries[1].letter, 'a');
  const Loaded later = load(
      "afrag1.fchk\n\xEF\xBB\xBF"
      "bfrag2.fchk\n\nmol.fchk\n");
  ASSERT_FALSE(later.refused);
  EXPECT_EQ(later.list.entries[1].letter, 'b');  // the mark's first byte, not 'a'
  // Byte EF sits in column 1 as the letter, so the name starts at column 2 with the other two
  // bytes.
  EXPECT_EQ(name_of(later.list.entries[1].name),
            "\xBB\xBF"
            "bfrag2.fchk");
}

TEST(FragmentList, EndsOfFile) {
  // An empty file and one without a terminator line are refused alike.
  for (const char* text : {"", "afrag.fchk\n"}) {
    SCOPED_TRACE(text);
    const Loaded l = load(text);
    ASSERT_TRUE(l.refused);
    EXPECT_EQ(l.refused->reason, Reason::missing_list_end);
  }
  // Here the list is complete but no molecule line follows, which throws instead of returning a
  // refusal; FAIL catches a load that returns normally.
  try {
    load("afrag.fchk\n\n");
    FAIL() << "no stop";
  } catch (const checkpoint::IoStop& stop) {
    EXPECT_EQ(stop.status, checkpoint::IoStatus::end_of_file);
  }
}

}  // namespace
}  // namespace merge
