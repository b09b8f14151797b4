// Files that end early: cut inside the last record of a block, inside a section that a label
// search skips or a block read needs, inside a section after the blocks, or inside the last label
// record. Each must end the run as missing what was cut (exit 1, the reason, the verdict) or with
// the fatal status 24 of the last, shorter record of a block; a file that really ends after a
// complete section still reads as before. Also a run that lacks the memory for a block.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checkpoint/input_file.h"
#include "checkpoint/io_status.h"
#include "merge/fragments.h"
#include "merge/progress.h"
#include "merge/spin_set.h"
#include "support/e2e_support.h"
#include "support/test_files.h"

// AddressSanitizer (g++ says so by a macro, clang by a feature test) cannot run under RLIMIT_AS.
namespace e2e {
namespace {

const fs::path kExamples = fs::path(FRAGMERGE_EXAMPLES) / "o2_dimer_water";

class SilentProgress final : public merge::Progress {
 public:
  void looking_for_electrons(merge::Spin) override {}
  void electrons_read(const merge::FragmentOrbitals&) override {}
  void dimensions_read(const merge::FragmentOrbitals&) override {}
  void counts_accepted(const merge::FragmentOrbitals&, merge::Spin) override {}
  void coefficients_found() override {}
  void looking_for_beta_block() override {}
  void beta_block_missing() override {}
  void fragment_placed(const merge::FragmentOrbitals&, const merge::Offsets&) override {}
  void set_finished(std::int64_t, std::int64_t) override {}
};

// Where a file may end, from its own records: after each complete section or scalar record, and
// just before the line feed that ends it (a complete last record needs none). Also the end of
// the alpha block and the span of the beta block, which a fragment read needs whole, and where
// the beta orbital energies begin, which say that the file must have its beta block.
struct FileShape {
  std::set<std::size_t> section_ends;
  std::size_t alpha_end = 0;
  std::size_t beta_begin = std::string::npos;
  std::size_t beta_end = std::string::npos;
  std::size_t beta_energies_begin = std::string::npos;
};

FileShape shape_of(const std::string& bytes) {
  FileShape shape;
  std::vector<std::size_t> record_end;  // offset of each record's line feed
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
    record_end.push_back(at);
  std::size_t begin = 0;
  for (std::size_t r = 0; r < record_end.size(); begin = record_end[r] + 1, ++r) {
    const std::string line = bytes.substr(begin, record_end[r] - begin);
    if (line.size() < 44 || !std::isalpha(static_cast<unsigned char>(line[0])) ||
        std::string("IR").find(line[43]) == std::string::npos)
      continue;
    std::size_t last = r;  // the section's last record
    if (line.substr(47, 2) == "N=") {
      const long long count = std::stoll(line.substr(49, 12));
      const long long per_record = line[43] == 'I' ? 6 : 5;
      last = r + static_cast<std::size_t>((count + per_record - 1) / per_record);
    }
    shape.section_ends.insert(record_end[last] + 1);
    shape.section_ends.insert(record_end[last]);
    if (line.starts_with("Alpha MO coefficients")) shape.alpha_end = record_end[last];
    if (line.starts_with("Beta Orbital Energies")) shape.beta_energies_begin = begin;
    if (line.starts_with("Beta MO coefficients")) {
      shape.beta_begin = begin;
      shape.beta_end = record_end[last];
    }
  }
  return shape;
}

// Whether a run that reads the fragment cut to `length` bytes as letter "b" (and as "a" in the
// other set) must succeed: the file ends after a complete section, after its alpha block, and
// either before its beta orbital energies and its beta label, or after its beta block.
bool may_end_at(const FileShape& s, std::size_t length) {
  if (length < s.alpha_end || !s.section_ends.contains(length)) return false;
  return s.beta_begin == std::string::npos ||
         length <= std::min(s.beta_begin, s.beta_energies_begin) || length >= s.beta_end;
}

// What the two reads of one run make of the fragment file: nothing refused, a refusal, or a fatal
// stop with its status.
struct CutOutcome {
  std::optional<merge::Refusal> refused;
  int fatal = 0;
  bool ok() const { return !refused && fatal == 0; }
};

// `in` and `f` are reused from cut to cut, as a run reuses its stream and blocks.
CutOutcome load_both_sides(checkpoint::InputFile& in, const std::string& path,
                           merge::FragmentOrbitals& f) {
  CutOutcome outcome;
  SilentProgress progress;
  try {
    for (const merge::Spin side : {merge::Spin::beta, merge::Spin::alpha}) {
      in.open(path);
      outcome.refused = merge::load_fragment(in, side, f, progress);
      if (outcome.refused) return outcome;
    }
  } catch (const checkpoint::IoStop& stop) {
    outcome.fatal = checkpoint::code(stop.status);
  }
  return outcome;
}

class EarlyEnd : public WorkDir {
 protected:
  void put_example(const std::string& name) { put(name, slurp(kExamples / name)); }
};

// Every cut of a real fragment, through the same loads as a run (every byte: in-process, since a
// run per cut would take minutes); a sample of them then through the binary, to show that a run
// ends as the loads do.
TEST_F(EarlyEnd, EveryCutOfARealFragmentFailsUnlessItEndsAfterACompleteSection) {
  for (const std::string name : {"o2B.fchk", "water.fchk"}) {
    SCOPED_TRACE(name);
    const std::string whole = slurp(kExamples / name);
    const FileShape shape = shape_of(whole);
    ASSERT_GT(shape.alpha_end, 0u);
    // The cut file lives in memory where it can: a file truncated 60,000 times on a disk's file
    // system costs seconds of journal work.
    const fs::path cut = fs::is_directory("/dev/shm")
                             ? fs::path("/dev/shm") / (dir_.filename().string() + "-cut.fchk")
                             : path("cut.fchk");
    std::ofstream(cut, std::ios::binary) << whole;
    const int fd = ::open(cut.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    checkpoint::InputFile in;
    merge::FragmentOrbitals f;
    std::size_t successes = 0;
    for (std::size_t length = whole.size() + 1; length-- > 0;) {
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
      const CutOutcome outcome = load_both_sides(in, cut.string(), f);
      const bool expected = length == whole.size() || may_end_at(shape, length);
      ASSERT_EQ(outcome.ok(), expected) << "cut at byte " << length;
      if (outcome.fatal != 0) {
        ASSERT_EQ(outcome.fatal, 24) << "cut at byte " << length;
      }
      successes += outcome.ok();
    }
    ::close(fd);
    fs::remove(cut);
    // Both files may end after their alpha block and after each later section.
    EXPECT_GE(successes, name == std::string("o2B.fchk") ? 8u : 4u);
  }
}

TEST_F(EarlyEnd, ARunEndsAsTheLoadsOfItsCutFragmentDo) {
  put_example("o2A.fchk");
  put_example("water.fchk");
  put_example("o2o2_water.fchk");
  put("mergelist", "ao2A.fchk\nbcut.fchk\nbwater.fchk\n\no2o2_water.fchk\n");
  const std::string whole = slurp(kExamples / "o2B.fchk");
  const FileShape shape = shape_of(whole);
  // Every cut after which the file may end, and a spread of the others.
  std::set<std::size_t> cuts;
  for (const std::size_t end : shape.section_ends)
    if (may_end_at(shape, end)) cuts.insert(end);
  for (std::size_t length = 0; length < whole.size(); length += 997) cuts.insert(length);
  checkpoint::InputFile in;
  merge::FragmentOrbitals f;
  for (const std::size_t length : cuts) {
    SCOPED_TRACE("cut at byte " + std::to_string(length));
    write("cut.fchk", whole.substr(0, length));
    const CutOutcome loads = load_both_sides(in, path("cut.fchk").string(), f);
    const RunResult r = run();
    if (loads.ok()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      ASSERT_TRUE(exists("merged.fchk"));
      fs::remove(path("merged.fchk"));
    } else if (loads.fatal != 0) {
      EXPECT_EQ(r.status, loads.fatal);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "fragmerge: 'cut.fchk': ends inside a block of values (I/O status 24)\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.out.starts_with(" Missing ") || r.out.starts_with(" 'cut.fchk': ")) << r.out;
      EXPECT_TRUE(r.out.ends_with(kVerdict)) << r.out;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    }
    EXPECT_FALSE(exists("merged.fchk"));
  }
}

// A fragment of 2 basis functions and 3 orbitals (six coefficients: a record of five and one of
// one), with everything after a cut of the text removed.
struct CutCase {
  const char* name;
  const char* list;  // the fragment's line
  // What the file keeps: the bytes before the first occurrence of `before`, and `extra` more.
  const char* before;
  int extra;
  bool molecule;  // the cut is in the molecule rather than the fragment
  int status;
  std::string out;
  std::string err;
};

std::string cut_at(const std::string& text, const std::string& before, int extra) {
  const std::size_t at = text.find(before);
  return text.substr(0, at + static_cast<std::size_t>(extra));
}

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTable : public EarlyEnd, public ::testing::WithParamInterface<CutCase> {
 protected:
  // The molecule and the fragment, one of them cut as the case says, and the list.
  void put_case(const CutCase& c) {
    Fchk molecule = checkpoint(2, 3, 1, 1, 1);
    Fchk fragment = checkpoint(2, 3, 1, 1, 2);
    put("mol.fchk", c.molecule ? cut_at(molecule.text(), c.before, c.extra) : molecule.text());
    put("h1.fchk", c.molecule ? fragment.text() : cut_at(fragment.text(), c.before, c.extra));
    put("mergelist", std::string(c.list) + "\n\nmol.fchk\n");
  }
};

const std::string kMissing = " Missing values of the ";

const CutCase kCutCases[] = {
    // The last record of a block, without its line feed.
    {"InsideAFullRecordOfTheAlphaBlock", "ah1.fchk", "2.00500000E+03\n", 0, false, 1,
     kMissing + "Alpha MO coefficients section in 'h1.fchk'\n" + kVerdict, ""},
    {"InsideAFieldOfTheLastShorterRecord", "ah1.fchk", "2.00600000E+03\n", 4, false, 24, "",
     "fragmerge: 'h1.fchk': ends inside a block of values (I/O status 24)\n"},
    {"InsideAFullRecordOfTheBetaBlock", "bh1.fchk", "3.00500000E+03\n", 0, false, 1,
     kMissing + "Beta MO coefficients section in 'h1.fchk'\n" + kVerdict, ""},
    {"CompleteLastRecordWithoutLineFeed", "ah1.fchk", "2.00600000E+03\n", 14, false, 0, "", ""},
    // Inside a section that the beta search skips, or after the beta block.
    {"InsideTheBetaOrbitalEnergies", "bh1.fchk", "  2.50000000E-01\nBeta MO", 0, false, 1,
     kMissing + "Beta Orbital Energies section in 'h1.fchk'\n" + kVerdict, ""},
    {"RightAfterTheBetaOrbitalEnergiesHeader", "bh1.fchk", "Beta Orbital Energies", 62, false, 1,
     kMissing + "Beta Orbital Energies section in 'h1.fchk'\n" + kVerdict, ""},
    {"InsideTheLastLabelRecord", "bh1.fchk", "Beta Orbital Energies", 30, false, 1,
     " Missing the end of the last record in 'h1.fchk'\n" + kVerdict, ""},
    {"InsideTheDensityAfterTheBlocks", "ah1.fchk", "Total SCF Density", 62, false, 1,
     kMissing + "Total SCF Density section in 'h1.fchk'\n" + kVerdict, ""},
    // A file that ends after a complete section: without a beta label, restricted.
    {"AfterTheAlphaBlock", "bh1.fchk", "Beta Orbital Energies", 0, false, 0, "", ""},
    {"AfterTheAlphaBlockWithoutLineFeed", "bh1.fchk", "Beta Orbital Energies", -1, false, 0, "",
     ""},
    // The molecule: cut inside its alpha block, where the unrestricted test searches, or later.
    {"MoleculeInsideItsAlphaBlock", "ah1.fchk", "1.00500000E+03\n", 3, true, 1,
     kMissing + "Alpha MO coefficients section in 'mol.fchk'\n" + kVerdict, ""},
    {"MoleculeInsideItsBetaBlock", "ah1.fchk", "2.00500000E+03\n", 3, true, 1,
     kMissing + "Beta MO coefficients section in 'mol.fchk'\n" + kVerdict, ""},
};

TEST_P(CutTable, EndsAsMissingWhatWasCut) {
  const CutCase& c = GetParam();
  put_case(c);
  expect_run(c.status, c.out, c.err);
  if (c.status == 0) {
    ASSERT_TRUE(exists("merged.fchk"));
    // Every file that may end so ends before its beta block: restricted, its alpha block serves
    // the beta set as well.
    const std::string merged = read("merged.fchk");
    EXPECT_EQ(section_values(merged, "Alpha MO coefficients"), numbered(2, 6));
    EXPECT_EQ(section_values(merged, "Beta MO coefficients"), numbered(2, 6));
  }
}

TEST_P(CutTable, CheckExitsAsTheRunDoes) {
  put_case(GetParam());
  expect_check_exits(GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutTable, ::testing::ValuesIn(kCutCases), CaseName());

// A molecule without an independent-functions record whose alpha block is empty: nothing to
// merge into, refused as a block that does not divide.
TEST_F(EarlyEnd, AMoleculeWithAnEmptyAlphaBlockAndNoIndependentCountIsRefused) {
  Fchk molecule = checkpoint(2, 0, 1, 1, 1);
  molecule.with_nindep = false;
  put("mol.fchk", molecule.text());
  put("h1.fchk", checkpoint(2, 2, 1, 1, 2).text());
  put("mergelist", "ah1.fchk\n\nmol.fchk\n");
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            " 'mol.fchk': no Number of independent functions, and Alpha MO coefficients N= 0 "
            "gives none\n" +
                kVerdict);
  expect_only_inputs();
  expect_check_exits(1);
}

// Under a limit on the address space, a fragment whose block needs more: the reason names the
// file and the bytes, then the verdict; nothing is left.
TEST_F(EarlyEnd, ARunWithoutTheMemoryForABlockSaysSo) {
#if FRAGMERGE_HAS_ASAN
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit fits";
#endif
  constexpr long long kBasis = 5000;
  const auto header_only = [](double tag) {
    Fchk f;
    f.nbasis = f.nindep = kBasis;
    f.alpha_electrons = f.beta_electrons = static_cast<long long>(tag);
    std::string text = f.text();
    // Declare the full blocks without writing their 25,000,000 values: the block is allocated
    // before any is read, and only the last section must be complete.
    for (const char* label : {"Alpha MO coefficients", "Beta MO coefficients"}) {
      const std::size_t at = text.find(label);
      text.replace(at, array_header(label, 0).size(), array_header(label, kBasis * kBasis));
    }
    return text;
  };
  put("mol.fchk", header_only(1));
  put("h1.fchk", header_only(2));
  put("mergelist", "ah1.fchk\n\nmol.fchk\n");
  const auto address_space = [] {
    const rlimit limit{64 << 20, 64 << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  };
  const RunResult r = run_with(address_space);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, " 'h1.fchk': not enough memory for the 200000000 bytes it needs\n" + kVerdict);
  EXPECT_EQ(r.err, "");
  expect_only_inputs();
  EXPECT_EQ(expect_check_predicts_run(address_space).status, 1);
}

}  // namespace
}  // namespace e2e
