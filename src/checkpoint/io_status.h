// io_status.h: the two ways a file operation can fail, and their carriers.
//
// A reported outcome is a ReadResult value: the caller decides what happens next.
// A fatal I/O stop is an IoStop exception, thrown where the failure happens and caught only in
// main, which prints one diagnostic on stderr and exits with the status code.
// The status codes are the exit status of a fatal stop and are printed in messages.
#ifndef FRAGMERGE_CHECKPOINT_IO_STATUS_H
#define FRAGMERGE_CHECKPOINT_IO_STATUS_H

#include <string>
#include <string_view>

namespace checkpoint {

enum class IoStatus : int {
  none = 0,
  open_denied = 9,
  already_exists = 10,
  end_of_file = 24,  // where none may be
  no_such_file = 29,
  write_failed = 38,
  read_failed = 39,
  malformed_number = 64,
};

// The number that the exit status and the messages show.
inline constexpr int code(IoStatus status) { return static_cast<int>(status); }

struct IoStop {
  IoStatus status;
  const char* kind;  // what failed, e.g. "cannot open": a literal, never freed
  std::string name;  // the file concerned
};

[[noreturn]] inline void stop_io(IoStatus status, const char* kind, std::string_view name) {
  throw IoStop{status, kind, std::string(name)};
}

enum class ReadState { ok, eof, failed };

// What a failed read met in the file's bytes, where the status alone does not say it. A caller that
// does not ask still has a failed read with a fitting status.
enum class ReadFault {
  none,
  nul_record,  // a record of NUL bytes where a record should begin: the file is damaged there (39)
  not_finite,  // a coefficient that is not a finite number: NaN, an infinity, or out of range (64)
};

struct ReadResult {
  ReadState state = ReadState::ok;
  IoStatus status = IoStatus::none;  // set when state is failed
  ReadFault fault = ReadFault::none;

  bool ok() const { return state == ReadState::ok; }
  static ReadResult eof() { return {ReadState::eof, IoStatus::none}; }
  static ReadResult failed(IoStatus status) { return {ReadState::failed, status}; }
  static ReadResult nul_record() {
    return {ReadState::failed, IoStatus::read_failed, ReadFault::nul_record};
  }
  static ReadResult not_finite() {
    return {ReadState::failed, IoStatus::malformed_number, ReadFault::not_finite};
  }
};

}  // namespace checkpoint

#endif
