// output_file.h: the output stream. Bytes go into a temporary file beside the final name and
// appear under that name only when commit() succeeds, so no reader ever sees a half-written
// merged.fchk and a failed run leaves nothing behind.
//
// One buffer of 1 MiB, filled with memcpy and flushed with one write call per full buffer; every
// call is checked, and a failed write, close or rename is a fatal I/O stop (status 38; 10 when the
// final name exists). An output that is not committed is removed when it is discarded or destroyed.
#ifndef FRAGMERGE_CHECKPOINT_OUTPUT_FILE_H
#define FRAGMERGE_CHECKPOINT_OUTPUT_FILE_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace checkpoint {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Refuses with status 10 when `final_name` exists (a dangling link counts); otherwise creates
  // a new, empty temporary file for the output in the working directory.
  void create(std::string_view final_name);
  bool is_open() const { return fd_ >= 0; }

  void write(std::string_view bytes) {
    if (bytes.size() > capacity_ - used_) make_room(bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Room for n bytes (n <= 1 MiB) to be filled in place and then claimed with advance(n).
  char* reserve(std::size_t n) {
    if (n > capacity_ - used_) make_room(n);
    return buffer_.get() + used_;
  }
  void advance(std::size_t n) { used_ += n; }

  // Flushes, closes and renames the temporary file to the final name without replacing anything
  // that has appeared under that name meanwhile (status 10 then).
  void commit();
  // Closes and removes an uncommitted output; nothing happens when none is open.
  void discard();

 private:
  void make_room(std::size_t n);
  void flush();

  int fd_ = -1;
  std::string final_name_;
  std::string temp_name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace checkpoint

#endif
