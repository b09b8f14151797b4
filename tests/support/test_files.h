// test_files.h: a temporary file or directory of a unit test, removed afterwards; and whether the
// test runs under AddressSanitizer, which cannot start under an address-space limit.
#ifndef FRAGMERGE_TESTS_SUPPORT_TEST_FILES_H
#define FRAGMERGE_TESTS_SUPPORT_TEST_FILES_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRAGMERGE_HAS_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define FRAGMERGE_HAS_ASAN 1
#endif
#ifndef FRAGMERGE_HAS_ASAN
#define FRAGMERGE_HAS_ASAN 0
#endif

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace checkpoint {

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char templ[] = "/tmp/fragmerge-unit-XXXXXX";
    const int fd = ::mkstemp(templ);
    ::close(fd);
    path_ = templ;
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A fresh directory for a unit test, removed afterwards with everything in it.
class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/fragmerge-unit-dir-XXXXXX";
    const char* made = ::mkdtemp(templ);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // The names in it, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// A random field in the written form with exponent e: sign, nine digits with a leading 1-9, and
// `letter` before a two-digit exponent, or a bare three-digit one when |e| > 99. The nine digits
// go to `digits`; `field` gets the 16 columns and a terminating NUL.
struct WrittenField {
  char digits[10];
  char field[48];  // 16 used; room for what the format could write
};

inline WrittenField random_written_field(std::mt19937_64& rng, int e, bool negative,
                                         char letter = 'E') {
  std::uniform_int_distribution<int> digit(0, 9), lead(1, 9);
  WrittenField w{};
  w.digits[0] = static_cast<char>('0' + lead(rng));
  for (int k = 1; k < 9; ++k) w.digits[k] = static_cast<char>('0' + digit(rng));
  const int ae = std::abs(e);
  if (ae <= 99)
    std::snprintf(w.field, sizeof w.field, " %c%c.%.8s%c%c%02d", negative ? '-' : ' ', w.digits[0],
                  w.digits + 1, letter, e < 0 ? '-' : '+', ae);
  else
    std::snprintf(w.field, sizeof w.field, " %c%c.%.8s%c%03d", negative ? '-' : ' ', w.digits[0],
                  w.digits + 1, e < 0 ? '-' : '+', ae);
  return w;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace checkpoint

#endif
