// mapped_file.h: a read-only mapping of one whole input file, and the guard that turns a fault on
// mapped bytes into a result.
//
// A file that shrinks while it is mapped raises SIGBUS on every access to its lost pages. Every
// access to mapped bytes therefore runs inside guard_mapped(): such a fault (SIGBUS with
// BUS_ADRERR) leaves the guarded body and makes guard_mapped return false, so that the caller can
// end as a read that met the end of the file would. The bytes between the new end and the end of
// its page read as NUL bytes without a fault; covers() tells whether bytes copied earlier were
// still the file's when it is called, and is asked once after the copies. Outside a guard, a SIGBUS
// goes to whatever handled it before (by default it ends the process), so faults that are not ours
// stay loud. The handler is installed at the first guard, once per process; guards nest; one
// thread. Mapping allocates nothing but the file's name; nothing here copies the file's bytes.
#ifndef FRAGMERGE_CHECKPOINT_MAPPED_FILE_H
#define FRAGMERGE_CHECKPOINT_MAPPED_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace checkpoint {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
  MappedFile& operator=(MappedFile&& other) noexcept;

  // Maps the file open on `fd` (which stays the caller's; the mapping keeps a descriptor of its
  // own) from its first byte to its size now, advised for sequential reading. False, with
  // nothing held, when it cannot be stat'ed or mapped (a directory or a pipe, say). An empty file
  // maps as an empty view.
  bool map(int fd, std::string_view name);
  // The same for a file named `name`, opened just for the mapping.
  bool map(std::string_view name);
  void unmap();

  bool is_mapped() const { return mapped_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::string& name() const { return name_; }

  // Whether the file still holds its first `end` bytes (one fstat).
  bool covers(std::size_t end) const;

  // Hands the pages covering bytes [offset, offset + length) back to the kernel (MADV_DONTNEED):
  // they stay mapped and read the file again if touched, but no longer count towards the
  // process's resident memory. A range past the end is cut to the mapping.
  void release(std::size_t offset, std::size_t length);

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  int fd_ = -1;
  std::string name_;
};

namespace detail {
// Calls body(context); false when a mapped page it touched no longer exists. The body is left by
// siglongjmp: it must own nothing with a destructor and hold no lock at that point.
bool run_guarded(void (*body)(void*), void* context);
}  // namespace detail

// Runs `body()` under the guard described above; true when it ran to its end.
template <class Body>
bool guard_mapped(Body&& body) {
  return detail::run_guarded([](void* b) { (*static_cast<Body*>(b))(); }, &body);
}

}  // namespace checkpoint

#endif
