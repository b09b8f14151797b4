#include "checkpoint/commit_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "checkpoint/output_file.h"
#include "checkpoint/writer.h"
#include "support/test_files.h"

namespace checkpoint {
namespace {

namespace fs = std::filesystem;

class CommitProbe : public ::testing::Test {
 protected:
  std::string output() const { return scratch_ / "merged.fchk"; }
  std::size_t entries() const { return scratch_.entries().size(); }

  TempDir scratch_;
  fs::path dir_ = scratch_.path();
};

// What stands at the output's name decides as create() does; the probe itself leaves nothing.
TEST_F(CommitProbe, ANameInTheWayIsRefusedAsCreateWould) {
  EXPECT_TRUE(probe_create(output(), Existing::refuse).ok());
  EXPECT_EQ(entries(), 0u);

  std::ofstream(output()) << "older\n";
  CommitForecast f = probe_create(output(), Existing::refuse);
  EXPECT_EQ(f.status, IoStatus::already_exists);
  EXPECT_STREQ(f.why, "already exists");
  EXPECT_TRUE(probe_create(output(), Existing::replace).ok());

  fs::remove(output());
  fs::create_directory(output());
  f = probe_create(output(), Existing::replace);
  EXPECT_EQ(f.status, IoStatus::already_exists);
  EXPECT_STREQ(f.why, "already exists and is not a regular file or link");
  EXPECT_EQ(entries(), 1u);
}

// The probe forecasts what create() then does, in every state of the output's place: both make
// the same temporary file by the same call.
TEST_F(CommitProbe, ForecastsWhatCreateDoes) {
  enum class Place { free, file, directory, dangling_link, missing_directory, file_as_directory };
  const struct {
    const char* what;
    Place place;
    Existing existing;
  } kCases[] = {
      {"a free name", Place::free, Existing::refuse},
      {"a file, refused", Place::file, Existing::refuse},
      {"a file, replaced", Place::file, Existing::replace},
      {"a directory, replaced", Place::directory, Existing::replace},
      {"a dangling link, refused", Place::dangling_link, Existing::refuse},
      {"a missing directory", Place::missing_directory, Existing::refuse},
      {"a file as the directory", Place::file_as_directory, Existing::refuse},
  };
  int number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / std::to_string(++number);  // a directory of the case's own
    fs::create_directory(dir);
    const auto entries = [&] { return std::distance(fs::directory_iterator(dir), {}); };
    std::string name = (dir / "merged.fchk").string();
    if (c.place == Place::file) std::ofstream(name) << "older\n";
    if (c.place == Place::directory) fs::create_directory(name);
    if (c.place == Place::dangling_link) fs::create_symlink("nowhere", name);
    if (c.place == Place::missing_directory) name = (dir / "gone" / "merged.fchk").string();
    if (c.place == Place::file_as_directory) {
      std::ofstream(dir / "plain") << "x\n";
      name = (dir / "plain" / "merged.fchk").string();
    }
    const auto before = entries();
    const CommitForecast forecast = probe_create(name, c.existing);
    EXPECT_EQ(entries(), before);
    IoStatus created = IoStatus::none;
    try {
      OutputFile out;
      out.create(name, c.existing);
    } catch (const IoStop& stop) {
      created = stop.status;
    }
    EXPECT_EQ(forecast.status, created);
    EXPECT_EQ(entries(), before);
  }
}

// A directory that is not there is a file that cannot be made, as create() says (38).
TEST_F(CommitProbe, AMissingDirectoryCannotTakeTheFile) {
  const CommitForecast f = probe_create((dir_ / "gone" / "merged.fchk").string(), Existing::refuse);
  EXPECT_EQ(f.status, IoStatus::write_failed);
  EXPECT_EQ(entries(), 0u);
}

// No file system has an exabyte free; a few bytes fit wherever the tests run.
TEST_F(CommitProbe, TheSpaceIsHeldAgainstTheOutputsBytes) {
  EXPECT_TRUE(probe_space(output(), 4096).ok());
  const std::uint64_t huge = std::uint64_t{1} << 60;
  const CommitForecast f = probe_space(output(), huge);
  EXPECT_EQ(f.status, IoStatus::write_failed);
  EXPECT_FALSE(f.size_limit);
  EXPECT_EQ(f.needed, huge);
  EXPECT_LT(f.available, huge);
}

// The count is exactly what the header copy writes: short records filled to 80 columns, long
// ones whole (past the read buffer too), CR LF lines ending in LF.
TEST_F(CommitProbe, HeaderCopyBytesAreTheCopysOwn) {
  const std::string longer(3u << 20, 'L');
  const std::string molecule = "title\r\n" + std::string(90, 'b') + "\n" + longer + "\r\n\n" +
                               "Number of basis functions                  I                1\r\n"
                               "Alpha MO coefficients                      R   N=           1\n"
                               "  1.00000000E+00\n";
  TempFile f(molecule);
  InputFile in;
  in.open(f.path());
  MoleculeHeader h;
  {
    OutputFile out;
    out.create(output());
    ASSERT_TRUE(copy_header(in, out, h).ok());
    const std::uint64_t copied = out.size();
    std::uint64_t counted = 0;
    ASSERT_TRUE(header_copy_bytes(in, in.record_offset(), counted).ok());
    EXPECT_EQ(counted, copied);
    EXPECT_EQ(counted, 81 + 91 + longer.size() + 1 + 81 + 81);
  }
}

// A section copied from a file of either line end, its last record with or without a line feed:
// the count is the copy's own bytes.
TEST_F(CommitProbe, SectionCopyBytesAreTheCopysOwn) {
  const std::string section =
      "Beta Orbital Energies                      R   N=           6\n"
      " -5.00000000E-01  2.50000000E-01  1.00000000E+00  2.00000000E+00\n"
      "  3.00000000E+00  4.00000000E+00\n";
  std::string crlf;
  for (const char c : section) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& bytes :
       {section, crlf, section.substr(0, section.size() - 1), crlf.substr(0, crlf.size() - 1)}) {
    SCOPED_TRACE(bytes.size());
    TempFile f("title\n" + bytes);
    InputFile in;
    in.open(f.path());
    std::string_view record;
    ASSERT_TRUE(in.next(record).ok());
    const std::uint64_t at = in.offset();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(in.next(record).ok());
    EXPECT_EQ(section_copy_bytes(in, at), section.size());
  }
}

}  // namespace
}  // namespace checkpoint
