#include "report/messages.h"

#include <array>
#include <cstring>

namespace report {
namespace {

// Joins a few pieces into one text item without allocating; file names are at most 50 columns.
class Text {
 public:
  Text& operator<<(std::string_view s) {
    const std::size_t n = std::min(s.size(), buf_.size() - len_);
    std::memcpy(buf_.data() + len_, s.data(), n);
    len_ += n;
    return *this;
  }
  std::string_view view() const { return {buf_.data(), len_}; }

 private:
  std::array<char, 256> buf_{};
  std::size_t len_ = 0;
};

}  // namespace

Flow read_failure(Console& con, checkpoint::IoStatus status) {
  con.begin().text("Not suppose to be here: ").i32(checkpoint::code(status)).end();
  return Flow::stop;
}

Flow fragments_limited(Console& con) {
  con.begin().text("The number of fragments is limited to").i32(75).end();
  return Flow::stop;
}

Flow not_unrestricted(Console& con) {
  con.say("The molecule checkpoint file is not unrestricted!");
  con.say("Rerun using the UHF Guess(Only,Save) keywords.");
  return Flow::stop;
}

Flow merged_basis_limited(Console& con) {
  con.begin().text("Number of basis functions for merged WFN is more then").i32(5000).end();
  return Flow::stop;
}

Flow basis_limited(Console& con) {
  con.begin().text("The number of basis functions is limited to").i32(5000).end();
  return Flow::stop;
}

void verdict_unsuccessful(Console& con) {
  con.say("Merging was unsuccessful. No merged.fchk was created.");
}

Flow missing(Console& con, std::string_view what, std::string_view file) {
  Text t;
  t << "Missing " << what << " in " << file;
  con.say(t.view());
  return Flow::stop;
}

Flow ended(Console& con, const checkpoint::ReadResult& r, std::string_view what,
           std::string_view file) {
  if (r.state == checkpoint::ReadState::eof) return missing(con, what, file);
  return read_failure(con, r.status);
}

Flow refused(Console& con, std::string_view file, std::string_view what, std::int64_t value) {
  Text t;
  t << file << ": " << what;
  con.begin().text(t.view()).i64(value).end();
  return Flow::stop;
}

Flow refused(Console& con, std::string_view file, std::string_view what, std::int64_t first,
             std::int64_t second) {
  Text t;
  t << file << ": " << what;
  con.begin().text(t.view()).i64(first).i64(second).end();
  return Flow::stop;
}

Flow basis_mismatch(Console& con, std::int64_t NBTOT, std::int64_t NBASIS) {
  // Both counts are at most 25,000,000 here (checked before), so 32-bit fields keep one line.
  con.begin()
      .text("Fragments and molecule differ in basis functions:")
      .i32(static_cast<std::int32_t>(NBTOT))
      .i32(static_cast<std::int32_t>(NBASIS))
      .end();
  return Flow::stop;
}

}  // namespace report
