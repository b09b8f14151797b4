// e2e_support.h: what the end-to-end tests share: a fresh working directory per test, files
// written into it, a run of the built binary there, and small checkpoint fixtures.
#ifndef FRAGMERGE_TESTS_SUPPORT_E2E_SUPPORT_H
#define FRAGMERGE_TESTS_SUPPORT_E2E_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fchk_records.h"

namespace e2e {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;            // exit status
  std::string out;            // stdout bytes
  std::string err;            // stderr bytes
  long long bytes_read = -1;  // what the tool read through read and pread (-1: not known)
};

// The bytes a process that has exited but is not yet reaped read in all ("rchar").
inline long long bytes_read_by(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh directory for each test, removed afterwards.
class WorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/fragmerge-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    inputs_.clear();
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const { return slurp(path(name)); }
  // Writes one of the test's own inputs; a failed run must leave nothing else behind.
  void put(const std::string& name, const std::string& bytes) {
    write(name, bytes);
    inputs_.push_back(name);
  }
  // Every file of a setup or example directory as an input, but its scripts and notes.
  void put_dir(const fs::path& from) {
    for (const auto& e : fs::directory_iterator(from)) {
      if (e.path().extension() == ".py" || e.path().extension() == ".md") continue;
      put(e.path().filename(), slurp(e.path()));
    }
  }
  void expect_only_inputs() const {
    std::vector<std::string> expected = inputs_;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
  }
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(path(name))); }
  // Names in the directory other than the test's own inputs: what a run left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the tool in the directory with the given arguments.
  RunResult run(std::initializer_list<const char*> args = {}) const { return run_with({}, args); }

  // The same, with `in_child` called in the child just before exec, after the working directory
  // and the output streams are set: to set a resource limit or drop privileges, say. A child
  // whose setup fails should _exit(126), which the caller can tell from any status of the tool.
  RunResult run_with(const std::function<void()>& in_child,
                     std::initializer_list<const char*> args = {}) const {
    const fs::path out = dir_.parent_path() / (dir_.filename().string() + ".out");
    const fs::path err = dir_.parent_path() / (dir_.filename().string() + ".err");
    RunResult r;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(binary_.c_str())};
      for (const char* a : args) argv.push_back(const_cast<char*>(a));
      argv.push_back(nullptr);
      if (in_child) in_child();
      ::execv(binary_.c_str(), argv.data());
      ::_exit(127);
    }
    // Waited for without reaping first, so that what it read can still be asked.
    siginfo_t exited{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &exited, WEXITED | WNOWAIT) == 0)
      r.bytes_read = bytes_read_by(pid);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // Runs --check and then the run in the directory as it stands, both with `in_child`: --check
  // exits with the status of the run, and leaves the directory as it found it. Returns the run.
  RunResult expect_check_predicts_run(const std::function<void()>& in_child = {}) const {
    const std::vector<std::string> before = entries();
    const RunResult check = run_with(in_child, {"--check"});
    EXPECT_EQ(entries(), before) << "--check left something behind";
    const RunResult r = run_with(in_child);
    EXPECT_EQ(check.status, r.status) << "--check:\n"
                                      << check.out << check.err << "the run:\n"
                                      << r.out << r.err;
    return r;
  }

  // Writes each (name, bytes) as one of the test's inputs.
  void put_files(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) put(name, bytes);
  }

  // Runs the tool and compares its exit status and standard output with `status` and `out`, and
  // its standard error with `err`: exactly, or with `err_match` piece, as holding `err`. A run
  // that fails must leave only the test's inputs. Returns the run for further checks.
  enum class ErrMatch { exact, piece };
  RunResult expect_run(int status, const std::string& out, const std::string& err,
                       ErrMatch err_match = ErrMatch::exact) {
    const RunResult r = run();
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, out);
    if (err_match == ErrMatch::exact) {
      EXPECT_EQ(r.err, err);
    } else {
      EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
    }
    if (status != 0) expect_only_inputs();
    return r;
  }

  // Runs --check and then the run, as expect_check_predicts_run does, and expects `status`.
  void expect_check_exits(int status) { EXPECT_EQ(expect_check_predicts_run().status, status); }

  fs::path dir_;
  std::vector<std::string> inputs_;
  std::string binary_ = FRAGMERGE_BINARY;  // the tool that run() starts
};

// Names a parameterised test after its case's `name`: the last argument of
// INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// The closing line of a run that leaves no merged.fchk, and of a successful run in debug mode.
inline const std::string kVerdict = " Merging was unsuccessful. No merged.fchk was created.\n";
inline const std::string kDone = " The merging is done .....\n";

// The records as support/fchk_records.h writes them, under the names these tests use.
inline std::string field(double v) { return fchk_records::real_field(v); }
inline std::string value_records(const std::vector<double>& values) {
  return fchk_records::real_values(values);
}
inline std::string scalar(const std::string& label, long long value) {
  return fchk_records::int_record(label, value);
}
// A real array's header record.
inline std::string array_header(const std::string& label, long long count) {
  return fchk_records::array_header(label, 'R', count);
}
using fchk_records::int_array;
using fchk_records::real_array;

// A formatted checkpoint file with the records the tool reads, and a few it skips.
struct Fchk {
  long long alpha_electrons = 1, beta_electrons = 1;
  long long nbasis = 1;
  long long nindep = 1;  // written when with_nindep
  bool with_nindep = true;
  std::vector<double> alpha;  // nbasis x nindep, orbital after orbital
  std::vector<double> beta;   // written when with_beta
  bool with_beta = true;
  std::string eol = "\n";

  std::string text() const {
    std::string s = "fixture title\n";
    s += "SP        UHF                                                         6-31+G(d,p)        "
         " \n";
    s += scalar("Charge", 0) + scalar("Multiplicity", 1);
    s += scalar("Number of electrons", alpha_electrons + beta_electrons);
    s += scalar("Number of alpha electrons", alpha_electrons);
    s += scalar("Number of beta electrons", beta_electrons);
    s += scalar("Number of basis functions", nbasis);
    if (with_nindep) s += scalar("Number of independent functions", nindep);
    s += array_header("Alpha Orbital Energies", 2) + value_records({-0.5, 0.25});
    s += array_header("Alpha MO coefficients", static_cast<long long>(alpha.size()));
    s += value_records(alpha);
    if (with_beta) {
      s += array_header("Beta Orbital Energies", 2) + value_records({-0.5, 0.25});
      s += array_header("Beta MO coefficients", static_cast<long long>(beta.size()));
      s += value_records(beta);
    }
    s += array_header("Total SCF Density", 1) + value_records({1.0});
    if (eol == "\n") return s;
    std::string crlf;
    for (char c : s) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    return crlf;
  }
};

// Distinct, recognisable coefficients: tag * 1000 + i, i from 1.
inline std::vector<double> numbered(double tag, std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = tag * 1000 + static_cast<double>(i + 1);
  return v;
}

// A fragment or molecule file: basis functions, independent functions, the two electron counts,
// and recognisable coefficients (alpha tag * 1000 + i, beta (tag + 1) * 1000 + i).
inline Fchk checkpoint(long long nbasis, long long nindep, long long alpha_electrons,
                       long long beta_electrons, double tag) {
  Fchk f;
  f.nbasis = nbasis;
  f.nindep = nindep;
  f.alpha_electrons = alpha_electrons;
  f.beta_electrons = beta_electrons;
  const auto n = static_cast<std::size_t>(std::max(0LL, nbasis * nindep));
  f.alpha = numbered(tag, n);
  f.beta = numbered(tag + 1, n);
  return f;
}

// A molecule of n basis functions and n orbitals, and a fragment that fills it alone: the two
// sections then hold n * n values each, 16 bytes a value, so n sets the size of merged.fchk.
inline Fchk square_checkpoint(long long n, double tag) {
  Fchk f;
  f.nbasis = n;
  f.nindep = n;
  f.alpha = numbered(tag, static_cast<std::size_t>(n * n));
  f.beta = numbered(-tag, static_cast<std::size_t>(n * n));
  return f;
}

// The values of one section of merged.fchk, read back with strtod.
inline std::vector<double> section_values(const std::string& file, const std::string& label) {
  std::vector<double> v;
  const std::size_t at = file.find("\n" + label);
  if (at == std::string::npos) return v;
  std::size_t pos = file.find('\n', at + 1) + 1;
  while (pos < file.size() && (file[pos] == ' ' || file[pos] == '-')) {
    const std::size_t end = file.find('\n', pos);
    for (std::size_t f = pos; f + 16 <= end; f += 16)
      v.push_back(std::strtod(file.substr(f, 16).c_str(), nullptr));
    pos = end + 1;
  }
  return v;
}

}  // namespace e2e

#endif
