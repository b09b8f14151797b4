#include "checkpoint/writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "checkpoint/block_check.h"
#include "checkpoint/mapped_file.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

// Runs `write` into a fresh output and returns the bytes it committed.
template <class Write>
std::string output_of(Write write) {
  // mkdtemp replaces the X's in place, so the template has to be a writable array; each call gets
  // a directory of its own.
  char templ[] = "/tmp/fragmerge-unit-out-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  const std::string name = dir + "/merged.fchk";
  {
    // The inner scope destroys the output before its file is read back.
    OutputFile out;
    out.create(name);
    write(out);
    out.commit();
  }
  std::string bytes = slurp(name);
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(name.c_str());
  ::rmdir(dir.c_str());
  return bytes;
}

// A short record as the copy writes it, blank-filled to 80 columns. `s` may hold at most 80
// characters: the subtraction is unsigned and would wrap.
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST(CopyHeader, CopiesRecordsUpToTheAlphaSection) {
  // At 90 and 81 characters, these two records exceed the 80 columns that shorter ones are filled
  // to; they must come out at their own length, neither cut nor padded.
  const std::string second(90, 'b');
  const std::string molecule = "title\r\n" + second + "\r\n" + std::string(81, 'c') + "\r\n" +
                               "Number of basis functions                  I               10\r\n"
                               "Number of independent functions            I                9\r\n"
                               "Alpha MO coefficients                      R   N=          90\r\n"
                               "  1.00000000E+00\r\n";
  TempFile f(molecule);
  MoleculeHeader h;
  const std::string out = output_of([&](OutputFile& o) {
    InputFile in;
    in.open(f.path());
    EXPECT_TRUE(copy_header(in, o, h).ok());
  });
  // The carriage returns of the input are gone, and neither the alpha record nor the value record
  // after it was written.
  EXPECT_EQ(out,
            padded("title") + "\n" + second + "\n" + std::string(81, 'c') + "\n" +
                padded("Number of basis functions                  I               10") + "\n" +
                padded("Number of independent functions            I                9") + "\n");
  EXPECT_EQ(h.num_basis(), 10);
  EXPECT_EQ(h.num_independent(), 9);
  EXPECT_TRUE(h.counts.basis.found && h.counts.independent.found);
  // The count comes from the alpha record itself, 10 x 9 = 90, although that record is consumed
  // and not copied.
  EXPECT_EQ(h.counts.alpha_count.value, 90);
}

TEST(CopyHeader, EndsAtEndOfFileWithEverythingCopied) {
  TempFile f("one\ntwo\n");
  MoleculeHeader h;
  const std::string out = output_of([&](OutputFile& o) {
    InputFile in;
    in.open(f.path());
    // Without an alpha record the copy reports the end of file, but both records have been written
    // by then.
    EXPECT_EQ(copy_header(in, o, h).state, ReadState::eof);
  });
  EXPECT_EQ(out, padded("one") + "\n" + padded("two") + "\n");
  EXPECT_FALSE(h.counts.basis.found);
}

TEST(CopyHeader, AnAlphaRecordFirstGivesNoHeader) {
  // Success with an empty output: reaching the alpha record is what counts, not having copied
  // anything before it.
  TempFile f("Alpha MO coefficients                      R   N=           1\n");
  MoleculeHeader h;
  EXPECT_EQ(output_of([&](OutputFile& o) {
              InputFile in;
              in.open(f.path());
              EXPECT_TRUE(copy_header(in, o, h).ok());
            }),
            "");
}

std::vector<Coefficient> coefficients(const std::vector<double>& values) {
  std::vector<Coefficient> c;
  for (const double v : values) c.push_back(from_double(v));
  return c;
}

std::string section(Spin spin, std::int64_t count, const std::vector<double>& values) {
  const std::vector<Coefficient> c = coefficients(values);
  return output_of([&](OutputFile& o) {
    // The filler hands over all its values in one run and never pads or cuts, so any difference
    // between their number and `count` is settled by the section.
    write_mo_section(o, spin, count, [&](ValueRecords& r) {
      r.put(c.data(), static_cast<std::int64_t>(c.size()));
    });
  });
}

TEST(WriteMoSection, HeaderRecordAndRecordsOfFive) {
  const std::string z = "  0.00000000E+00";
  const std::string one = "  1.00000000E+00";
  // No values at all for a count of 100: the section supplies 20 full records of five zeros.
  std::string hundred = "Alpha MO coefficients                      R   N=         100\n";
  for (int r = 0; r < 20; ++r) hundred += z + z + z + z + z + "\n";
  EXPECT_EQ(section(Spin::alpha, 100, {}), hundred);

  // 21 values make four full records and a fifth holding one field. The ones sit at indices 0, 5,
  // 10 and 15, so each must open a record; a slip of one column would show.
  std::string twenty_one = "Beta MO coefficients                       R   N=          21\n";
  for (int r = 0; r < 4; ++r) twenty_one += one + z + z + z + z + "\n";
  twenty_one += z + "\n";
  std::vector<double> values(21, 0.0);
  for (int r = 0; r < 4; ++r) values[static_cast<std::size_t>(5 * r)] = 1.0;
  EXPECT_EQ(section(Spin::beta, 21, values), twenty_one);

  // With a count of 0 the offered value has no room, and the header record stands alone without an
  // empty record after it.
  EXPECT_EQ(section(Spin::alpha, 0, {1.0}),
            "Alpha MO coefficients                      R   N=           0\n");
}

// The widest count a section may hold still fits its eight columns.
TEST(WriteMoSection, TheLargestCountFitsItsColumns) {
  const auto header_of = [](std::int64_t count) {
    return output_of([&](OutputFile& o) { write_section_header(o, Spin::beta, count); });
  };
  EXPECT_EQ(header_of(kMaxSectionValues),
            "Beta MO coefficients                       R   N=    25000000\n");
  EXPECT_EQ(header_of(9), "Beta MO coefficients                       R   N=           9\n");
}

TEST(ValueRecords, CutsAtTheCountAndPadsWithZeros) {
  const std::vector<Coefficient> c = coefficients({1, 2, 3});
  const Coefficient* v = c.data();
  const std::string padded_out = output_of([&](OutputFile& o) {
    // Seven values are given for nine places. The second run of three is split by the record's
    // end: its first value fills the fifth field and the other two open the next record.
    ValueRecords r(o, 9);
    r.put(v, 3);
    r.put_zeros(1);
    r.put(v, 3);
    r.finish();  // two zeros up to the count
  });
  EXPECT_EQ(padded_out,
            "  1.00000000E+00  2.00000000E+00  3.00000000E+00  0.00000000E+00  1.00000000E+00\n"
            "  2.00000000E+00  3.00000000E+00  0.00000000E+00  0.00000000E+00\n");
  const std::string cut_out = output_of([&](OutputFile& o) {
    // After three values there is room for one more, so the second run loses two values and the
    // zeros are dropped whole. finish() still ends the record, which has only four fields.
    ValueRecords r(o, 4);
    r.put(v, 3);
    r.put(v, 3);  // only the first fits
    r.put_zeros(12);
    r.finish();
  });
  EXPECT_EQ(cut_out, "  1.00000000E+00  2.00000000E+00  3.00000000E+00  1.00000000E+00\n");
}

// Runs of zeros from one value to more than the output buffer holds, starting at every column:
// the bytes of putting that many zero values, long runs or short.
TEST(ValueRecords, PutZerosWritesWhatPutWrites) {
  const std::vector<Coefficient> one = coefficients({-1.5});
  // The single value put before each run shifts the column it starts in: the first run starts in
  // column 1, the second in column 3, the fourth in column 4. The run of 1281 starts in column 0
  // and the following 2 in column 2.
  const std::vector<std::int64_t> runs = {1, 4, 5, 1279, 1280, 1281, 2, 300'003, 6, 12'801, 3};
  std::int64_t count = 0;
  for (const std::int64_t n : runs) count += n + 1;
  // Sized for the longest run, since the comparison path takes each run from the start of this
  // array.
  const std::vector<Coefficient> zeros = coefficients(std::vector<double>(300'003, 0.0));
  const auto section = [&](bool as_zeros) {
    return output_of([&](OutputFile& o) {
      ValueRecords r(o, count + 7);
      for (const std::int64_t n : runs) {
        r.put(one.data(), 1);
        if (as_zeros) {
          r.put_zeros(n);
        } else {
          r.put(zeros.data(), n);
        }
      }
      r.finish();  // seven zeros up to the count
    });
  };
  const std::string put_as_zeros = section(true);
  // The size is checked against the arithmetic one as well, so bytes lost in the same way by both
  // paths would still show. No header record is counted, because only values were written.
  EXPECT_EQ(put_as_zeros.size(), verbatim_block_bytes(count + 7));
  EXPECT_EQ(put_as_zeros, section(false));
}

// A verbatim block far larger than one copy, put in runs that start at every column of the output
// and cross the copies' edges: the same bytes as converting its values and putting them, and the
// section cut at its count. Preallocating the file changes none of its bytes.
TEST(ValueRecords, PutVerbatimWritesWhatPutWrites) {
  // A fixed seed gives the same text on every run, so a failure can be repeated.
  std::mt19937_64 rng(11);
  constexpr std::int64_t kCount = 150'003;
  std::string text;
  for (std::int64_t k = 0; k < kCount; ++k) {
    text += random_written_field(rng, static_cast<int>(rng() % 199) - 99, rng() % 2 == 0).field;
    // A line feed after every fifth field and after the last one: 150'003 values end in a record
    // of three fields.
    if (k % 5 == 4 || k + 1 == kCount) text += '\n';
  }
  const TempFile file(text);
  MappedFile mapping;
  ASSERT_TRUE(mapping.map(file.path()));
  VerbatimBlock block;
  ASSERT_EQ(check_mapped_block(mapping, 0, kCount, block), BlockCheck::verbatim);
  std::vector<Coefficient> values(kCount);
  for (std::int64_t k = 0; k < kCount; ++k)
    ASSERT_TRUE(read_coefficient(block.field(k), values[k]));

  // Runs of values: [first, first + n) after `zeros` zeros; the last one is cut at the count.
  struct Run {
    std::int64_t zeros, first, n;
  };
  // The first five runs cover the block once from end to end (3 + 70'001 + 1 + 60'000 + 19'998 =
  // 150'003); the sixth goes back to value 7. The zeros between them move values to other columns:
  // value 3 of the block lands at position 4 of the output.
  const std::vector<Run> runs = {{0, 0, 3},           {1, 3, 70'001},       {3, 70'004, 1},
                                 {2, 70'005, 60'000}, {0, 130'005, 19'998}, {4, 7, 5'000}};
  // The last run offers 5'000 values but only 4'000 are counted, so the copy has to stop inside
  // it.
  const std::int64_t count = 3 + 1 + 70'001 + 3 + 1 + 2 + 60'000 + 19'998 + 4 + 4'000;
  const auto section = [&](bool copy) {
    return output_of([&](OutputFile& o) {
      // A field with a line feed takes 17 bytes, so this reserves about four times what the values
      // need. The size check below fails if any of the excess stays in the committed file.
      o.preallocate(o.size() + 4 * count * 17);
      ValueRecords r(o, count);
      for (const Run& run : runs) {
        r.put_zeros(run.zeros);
        if (copy) {
          r.put_verbatim(block, run.first, run.n, mapping);
        } else {
          r.put(values.data() + run.first, run.n);
        }
      }
      r.finish();
    });
  };
  const std::string copied = section(true);
  EXPECT_EQ(copied.size(), verbatim_block_bytes(count));
  EXPECT_EQ(copied, section(false));
}

// A file that loses its pages after the check: the copy stops as a read that met the end would.
TEST(ValueRecords, PutVerbatimFromAShrunkenFileStopsWithEndOfFile) {
  // 20'480 values in 4096 records of 81 bytes, 331'776 bytes in all, so the block spans many
  // pages.
  std::string text;
  for (int k = 0; k < 5 * 4096; ++k) text += k % 5 == 4 ? "  1.00000000E+00\n" : "  1.00000000E+00";
  const TempFile file(text);
  MappedFile mapping;
  ASSERT_TRUE(mapping.map(file.path()));
  VerbatimBlock block;
  ASSERT_EQ(check_mapped_block(mapping, 0, 5 * 4096, block), BlockCheck::verbatim);
  // The block was checked while the file was whole. At 100 bytes only the first page still has
  // file data behind it, and the copy meets the loss when it touches a later one.
  ASSERT_EQ(::truncate(file.path().c_str(), 100), 0);
  try {
    output_of([&](OutputFile& o) {
      ValueRecords r(o, 5 * 4096);
      r.put_verbatim(block, 0, 5 * 4096, mapping);
    });
    FAIL() << "the copy did not stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.status, IoStatus::end_of_file);
    EXPECT_STREQ(stop.kind, "ends inside a block of values");
    // The stop names the mapped input file, not the output being written.
    EXPECT_EQ(stop.name, file.path());
  }
}

// The final rename never replaces a merged.fchk that appeared while the run was writing.
}  // namespace
}  // namespace checkpoint
