// fuzz_support.h: what the fuzz targets share: the fuzzer's bytes as a file that InputFile can
// open by name, and a check that stops the run with a message when an invariant is broken.
#ifndef FRAGMERGE_FUZZ_FUZZ_SUPPORT_H
#define FRAGMERGE_FUZZ_FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// assert() is gone in a Release build; an invariant must hold there too.
inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// An anonymous in-memory file, rewritten for every input: no disk traffic, and its name
// "/proc/self/fd/N" opens a fresh descriptor at offset 0, as a named file would.
class MemFile {
 public:
  MemFile() : fd_(::memfd_create("fuzz-input", 0)) {
    require(fd_ >= 0, "memfd_create");
    name_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  void set(const std::uint8_t* data, std::size_t size) {
    require(::ftruncate(fd_, 0) == 0, "ftruncate");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      require(n > 0, "pwrite");
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

}  // namespace fuzz

#endif
