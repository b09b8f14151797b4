// test_files.h: a temporary file written by a unit test, removed afterwards.
#ifndef FRAGMERGE_CHECKPOINT_TEST_FILES_H
#define FRAGMERGE_CHECKPOINT_TEST_FILES_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace checkpoint {

// Keeps given bytes in a uniquely named file under /tmp for the object's lifetime, and reads whole
// files back, both in binary mode.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char templ[] = "/tmp/fragmerge-unit-XXXXXX";
    const int fd = ::mkstemp(templ);
    ::close(fd);
    path_ = templ;
    // The unnamed stream closes as this statement ends, so the bytes are flushed before the
    // constructor returns.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that is empty or cannot be opened gives an empty string, not an error.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace checkpoint

#endif
