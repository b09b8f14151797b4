// io_status.h: the two ways a file operation can fail, and their carriers.
//
// A reported outcome is a ReadResult value: the caller decides what happens next.
// A fatal I/O stop is an IoStop exception, thrown where the failure happens and caught only in
// main, which prints one diagnostic on stderr and exits with the status code.
// Status codes: 9 open denied, 10 exists already, 24 end of file where none may be,
// 29 no such file, 38 write failed, 39 read failed, 64 malformed number.
#ifndef FRAGMERGE_CHECKPOINT_IO_STATUS_H
#define FRAGMERGE_CHECKPOINT_IO_STATUS_H

#include <string>
#include <string_view>

namespace checkpoint {

inline constexpr int kOpenDenied = 9;
inline constexpr int kAlreadyExists = 10;
inline constexpr int kEndOfFile = 24;
inline constexpr int kNoSuchFile = 29;
inline constexpr int kWriteFailed = 38;
inline constexpr int kReadFailed = 39;
inline constexpr int kMalformedNumber = 64;

struct IoStop {
  int status;
  const char* kind;  // what failed, e.g. "cannot open": a literal, never freed
  std::string name;  // the file concerned
};

[[noreturn]] inline void stop_io(int status, const char* kind, std::string_view name) {
  throw IoStop{status, kind, std::string(name)};
}

enum class ReadState { ok, eof, failed };

struct ReadResult {
  ReadState state = ReadState::ok;
  int status = 0;  // the I/O status code when state is failed

  bool ok() const { return state == ReadState::ok; }
  static ReadResult eof() { return {ReadState::eof, 0}; }
  static ReadResult failed(int status) { return {ReadState::failed, status}; }
};

}  // namespace checkpoint

#endif
