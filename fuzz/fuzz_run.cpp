// fuzz_run.cpp: a whole run in a temporary directory built from the fuzzer's bytes.
//
// The input is split at each 0x01 byte into: mergelist, mol.fchk, f1.fchk, f2.fchk, then
// optionally a "debug" file (its presence switches the trace on) and an older merged.fchk. The run
// goes as main runs it, standard output thrown away, and afterwards the directory must show an
// honest outcome: status 0 and a merged.fchk with both sections, or no merged.fchk of the run's
// own (an older one in normal mode byte for byte unchanged), and never a temporary file left.
// Lists that name a path with '/' are skipped: the run must stay inside its directory, and names
// such as /dev/stdin would only block it. A file-size limit of 8 MiB keeps large declared sections
// from filling the disk; past it a write fails cleanly (status 38), which is a path worth testing.
// Before the run, `--check --json` runs in the same directory: it must leave every file as it
// was, exit with the status the run then exits with, and print one JSON document whose end says
// what that status says (complete for 0; a refusal for 1; a fatal stop named with its status).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/io_status.h"
#include "fuzz_support.h"
#include "run/run_sequence.h"
#include "support/json_reader.h"

namespace {

namespace fs = std::filesystem;
using fuzz::require;

constexpr char kSeparator = '\x01';
constexpr const char* kNames[] = {"mergelist", "mol.fchk", "f1.fchk",
                                  "f2.fchk",   "debug",    "merged.fchk"};
constexpr std::size_t kParts = std::size(kNames);

fs::path work_dir;
int home_fd = -1;

void remove_work_dir() {
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
}

std::string slurp(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool present(const char* name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(name, ec));
}

// Every file of the work directory and its bytes.
std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(work_dir)) {
    const std::string name = entry.path().filename();
    files[name] = slurp(name.c_str());
  }
  return files;
}

struct Checked {
  int status = -1;
  std::string document;
};

// `fragmerge --check --json` as main runs it, its standard output caught in a memory file.
Checked check_json() {
  static const int out = ::memfd_create("fuzz-check-out", 0);
  require(out >= 0 && ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0,
          "a memory file for the document");
  const int saved = ::dup(STDOUT_FILENO);
  require(saved >= 0 && ::dup2(out, STDOUT_FILENO) == STDOUT_FILENO, "stdout to the document");
  Checked c;
  checkpoint::CommitForecast commit_stop;
  {
    run::Streams streams;
    try {
      c.status = run::run_sequence(streams, run::Mode::check_json, &commit_stop);
    } catch (const checkpoint::IoStop& stop) {
      c.status = run::status_after_stop(stop, run::Mode::check_json, commit_stop);
    }
  }
  require(::dup2(saved, STDOUT_FILENO) == STDOUT_FILENO, "stdout back");
  ::close(saved);
  const off_t size = ::lseek(out, 0, SEEK_END);
  c.document.resize(static_cast<std::size_t>(size));
  require(::pread(out, c.document.data(), c.document.size(), 0) == size, "read the document");
  return c;
}

// The document's end agrees with the check's status.
void require_document(const Checked& c) {
  json_reader::Value doc;
  try {
    doc = json_reader::parse(c.document);
  } catch (const std::exception&) {
    require(false, "--check --json prints one JSON document, valid UTF-8");
  }
  constexpr const char* kKeys[] = {"fragmerge_plan", "molecule", "fragments",
                                   "electrons",      "warnings", "run",
                                   "refusal",        "io_stop",  "complete"};
  require(doc.keys.size() == std::size(kKeys), "the document has its members");
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    require(doc.keys[i] == kKeys[i], "the document's members in their order");
  const bool complete = doc["complete"].truth();
  const bool refused = !doc["refusal"].is_null();
  const bool stopped = !doc["io_stop"].is_null();
  const bool writes = doc["run"]["writes"].truth();
  require(complete == (!refused && !stopped), "complete: nothing refused and no fatal stop");
  require((c.status == 0) == (complete && writes), "status 0: a complete plan that writes");
  require(c.status != 1 || refused, "status 1 comes with a refusal");
  if (!writes && (complete || stopped))
    require(doc["run"]["io_status"].integer() == c.status, "the run's stop is the status");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/fragmerge-fuzz-run-XXXXXX";
  require(::mkdtemp(templ) != nullptr, "mkdtemp");
  work_dir = templ;
  std::atexit(remove_work_dir);
  home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  require(home_fd >= 0, "open the starting directory");
  const int null = ::open("/dev/null", O_WRONLY);
  require(null >= 0 && ::dup2(null, STDOUT_FILENO) == STDOUT_FILENO, "stdout to /dev/null");
  ::close(null);
  const rlimit limit{8 << 20, 8 << 20};
  require(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "file-size limit");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As main does: past the limit a write fails with EFBIG. Set here rather than in
  // LLVMFuzzerInitialize, which runs before libFuzzer installs its own handler for SIGXFSZ: that
  // handler would report "file size exceeded" as a crash and end the campaign.
  static const bool xfsz_ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  require(xfsz_ignored, "ignore SIGXFSZ");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t from = 0; parts.size() < kParts;) {
    const std::size_t at = input.find(kSeparator, from);
    parts.push_back(input.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  if (parts[0].find('/') != std::string_view::npos) return 0;

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(work_dir)) fs::remove_all(entry.path(), ec);
  require(::chdir(work_dir.c_str()) == 0, "chdir into the work directory");
  for (std::size_t i = 0; i < parts.size(); ++i)
    std::ofstream(kNames[i], std::ios::binary) << parts[i];
  const bool debug = parts.size() > 4;
  const bool older = parts.size() > 5;

  const std::map<std::string, std::string> before = snapshot();
  const Checked checked = check_json();
  require(snapshot() == before, "--check --json leaves every file as it was");
  require_document(checked);

  int status;
  {
    run::Streams streams;  // closed, and an unfinished output removed, before the checks below
    try {
      status = run::run_sequence(streams);
    } catch (const checkpoint::IoStop& stop) {
      using checkpoint::IoStatus;
      status = checkpoint::code(stop.status);
      constexpr IoStatus kCodes[] = {IoStatus::open_denied,     IoStatus::already_exists,
                                     IoStatus::end_of_file,     IoStatus::no_such_file,
                                     IoStatus::write_failed,    IoStatus::read_failed,
                                     IoStatus::malformed_number};
      require(std::find(std::begin(kCodes), std::end(kCodes), stop.status) != std::end(kCodes),
              "a fatal stop carries a known I/O status code");
    }
  }

  // The one order they may differ in: the run writes its alpha section before it merges the beta
  // set, and a write past the room there (38) comes before a refusal of the beta set, which the
  // check, holding the room against the output only once everything else passed, reports (1).
  require(checked.status == status || (status == 38 && checked.status == 1),
          "--check exits with the status of the run");
  for (const auto& entry : fs::directory_iterator(work_dir))
    require(!entry.path().filename().string().starts_with("merged.fchk."),
            "no temporary output is left");
  if (status == 0) {
    require(!older || debug, "normal mode never succeeds over an older merged.fchk");
    const std::string merged = slurp("merged.fchk");
    require(merged.find("\nAlpha MO coefficients") != std::string::npos &&
                merged.find("\nBeta MO coefficients") != std::string::npos,
            "a successful run writes both sections");
  } else if (older) {
    // Debug mode removes it only once the run gets that far; until then, and in normal mode
    // always, it stays as it was.
    if (present("merged.fchk")) {
      require(slurp("merged.fchk") == parts[5], "an older merged.fchk is untouched");
    } else {
      require(debug, "normal mode never removes an older merged.fchk");
    }
  } else {
    require(!present("merged.fchk"), "a failed run leaves no merged.fchk");
  }
  require(::fchdir(home_fd) == 0, "back to the starting directory");
  return 0;
}
