#include "checkpoint/mapped_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "checkpoint/block_check.h"
#include "checkpoint/io_status.h"
#include "checkpoint/records.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

std::size_t page() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// A block of `count` values in the written form, `head` before it.
std::string fragment_bytes(const std::string& head, std::int64_t count) {
  std::mt19937_64 rng(7);
  std::string bytes = head;
  for (std::int64_t k = 0; k < count; ++k) {
    bytes += random_written_field(rng, static_cast<int>(rng() % 10) - 5, rng() % 2 == 0).field;
    if (k % 5 == 4 || k == count - 1) bytes += '\n';
  }
  return bytes;
}

TEST(MappedFile, MapsTheWholeFileAndReleasesRanges) {
  const std::string bytes = fragment_bytes("head\n", 1000);
  TempFile file(bytes);
  MappedFile mapped;
  ASSERT_TRUE(mapped.map(file.path()));
  EXPECT_EQ(mapped.name(), file.path());
  ASSERT_EQ(std::string(mapped.data(), mapped.size()), bytes);
  // Released pages read the file again when touched.
  mapped.release(100, 5000);
  mapped.release(bytes.size() - 10, 1 << 20);
  mapped.release(bytes.size() + 10, 1);
  EXPECT_EQ(std::string(mapped.data(), mapped.size()), bytes);

  MappedFile moved = std::move(mapped);
  EXPECT_FALSE(mapped.is_mapped());
  EXPECT_EQ(std::string(moved.data(), moved.size()), bytes);
  moved.unmap();
  EXPECT_FALSE(moved.is_mapped());
}

TEST(MappedFile, WhatCannotBeMapped) {
  TempFile empty("");
  MappedFile mapped;
  ASSERT_TRUE(mapped.map(empty.path()));  // an empty view: a block in it ends early
  EXPECT_EQ(mapped.size(), 0u);
  VerbatimBlock held;
  EXPECT_EQ(check_mapped_block(mapped, 0, 1, held), BlockCheck::convert);
  EXPECT_FALSE(mapped.map("/nonexistent/fragment.fchk"));
  EXPECT_FALSE(mapped.is_mapped());
  EXPECT_FALSE(mapped.map("/tmp"));
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_FALSE(mapped.map(pipe_ends[0], "pipe"));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

// The file shrinks while it is mapped: what lies past its new end faults, and the guard turns
// the fault into false; what is still there reads as it did.
TEST(MappedFile, AFileTruncatedWhileMappedEndsTheGuardedAccess) {
  const std::string bytes(4 * page(), 'x');
  TempFile file(bytes);
  MappedFile mapped;
  ASSERT_TRUE(mapped.map(file.path()));
  ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(page())), 0);
  const volatile char* p = mapped.data();
  char seen = 0;
  EXPECT_TRUE(guard_mapped([&] { seen = p[page() - 1]; }));
  EXPECT_EQ(seen, 'x');
  EXPECT_FALSE(guard_mapped([&] { seen = p[3 * page()]; }));
  // A guard after a fault works as the first did, nested ones included.
  bool inner = true;
  EXPECT_TRUE(guard_mapped([&] { inner = guard_mapped([&] { seen = p[2 * page()]; }); }));
  EXPECT_FALSE(inner);
  std::vector<char> copy(2 * page());
  EXPECT_FALSE(guard_mapped([&] { std::memcpy(copy.data(), mapped.data(), copy.size()); }));
}

// A fault outside any guard is not ours to hide: it goes to the earlier disposition, which ends
// the process (by SIGBUS, or with a sanitizer's report).
TEST(MappedFileDeathTest, AFaultOutsideAGuardStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TempFile file(std::string(2 * page(), 'x'));
        MappedFile mapped;
        if (!mapped.map(file.path())) std::exit(3);
        (void)guard_mapped([] {});  // the handler is in place
        if (::truncate(file.path().c_str(), 0) != 0) std::exit(4);
        const volatile char* p = mapped.data();
        (void)p[page()];
        std::exit(0);
      },
      "");
}

// A fragment whose block is cut off while it is being checked: the check reports it, and the
// reading it falls back to ends as it does on a file that ends there.
TEST(MappedFile, ABlockTruncatedDuringItsCheckFallsBackToReading) {
  const std::string head = "Alpha MO coefficients                      R   N=        2003\n";
  constexpr std::int64_t kCount = 2003;  // 32 KiB of records: several pages
  const std::string bytes = fragment_bytes(head, kCount);
  struct Cut {
    const char* what;
    std::size_t keep;
    BlockCheck check;  // truncated when pages of the block are gone, else a failed check
    IoStatus status;   // of the fallback read
    ReadState state;
  };
  const std::size_t records_end = head.size() + (kCount / 5) * kValueRecordBytes;
  const Cut kCuts[] = {
      {"between full records", head.size() + 100 * kValueRecordBytes, BlockCheck::truncated,
       IoStatus::none, ReadState::eof},
      {"before the last, shorter record", records_end, BlockCheck::convert, IoStatus::end_of_file,
       ReadState::failed},
  };
  for (const Cut& cut : kCuts) {
    SCOPED_TRACE(cut.what);
    TempFile file(bytes);
    MappedFile mapped;
    ASSERT_TRUE(mapped.map(file.path()));
    VerbatimBlock held;
    ASSERT_EQ(check_mapped_block(mapped, head.size(), kCount, held), BlockCheck::verbatim);
    ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(cut.keep)), 0);
    mapped.release(0, mapped.size());  // as after a section: the pages must come from the file
    EXPECT_EQ(check_mapped_block(mapped, head.size(), kCount, held), cut.check);
    // A copy from the block held before the cut faults, or reads NUL bytes in the page where
    // the file now ends; either way the file no longer covers the block.
    std::vector<char> out(verbatim_copy_bytes(0, kCount));
    EXPECT_EQ(guard_mapped([&] { copy_verbatim_fields(held, 0, kCount, 0, out.data()); }),
              cut.check == BlockCheck::convert);
    EXPECT_FALSE(mapped.covers(head.size() + held.bytes()));
    EXPECT_TRUE(mapped.covers(cut.keep));

    InputFile in;
    in.open(file.path());
    Record line;
    ASSERT_TRUE(find_label(in, kAlphaLabel, line).ok());
    std::vector<Coefficient> values(kCount);
    IoStatus status = IoStatus::none;
    ReadState state = ReadState::ok;
    try {
      const ReadResult r = read_real_block(in, kCount, values.data());
      state = r.state;
    } catch (const IoStop& stop) {
      state = ReadState::failed;
      status = stop.status;
    }
    EXPECT_EQ(state, cut.state);
    EXPECT_EQ(status, cut.status);
  }
}

}  // namespace
}  // namespace checkpoint
