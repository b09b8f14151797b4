/*
 * Appends JSON text to the caller's string, and leaves the order of calls to the caller. Each
 * value passes through before_value, which either uses up the mark that key left or has separate
 * write the comma and the spacing. One flag, first_, serves all nesting levels: opening a bracket
 * sets it and closing one clears it. String bytes are copied, escaped or turned into lone
 * surrogates by append_json_string, which asks utf8_sequence_length at each byte from 0x80 up.
 */
#include "report/json.h"

#include <charconv>

namespace report {

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The well-formed sequences: the lead byte fixes the length and the range of the second byte
  // (no overlong forms, no surrogates, nothing past U+10FFFF); every later byte is 80-BF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so byte(1) and the loop below stay inside the view. E0 80 AF stops
  // here, as 80 is below the A0 set for lead E0.
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

void append_json_string(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  while (!bytes.empty()) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    std::size_t taken = 1;
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (const std::size_t n = utf8_sequence_length(bytes); n > 0) {
      out.append(bytes.substr(0, n));
      taken = n;
    } else {
      out += "\\udc";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
    bytes.remove_prefix(taken);
  }
  out += '"';
}

void JsonWriter::separate() {
  if (!first_) out_ += ',';
  // A requested line break replaces the blank after the comma, so no line ends in a blank.
  if (!pending_.empty())
    out_ += pending_;
  else if (!first_)
    out_ += ' ';
  pending_.clear();
  first_ = false;
}

void JsonWriter::before_value() {
  if (after_key_)
    after_key_ = false;
  else
    separate();
}

JsonWriter& JsonWriter::newline(int indent) {
  pending_.assign(1, '\n');
  pending_.append(static_cast<std::size_t>(indent), ' ');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view bytes) {
  before_value();
  append_json_string(out_, bytes);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::integer(std::optional<std::int64_t> value) {
  return value ? integer(*value) : null();
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  // A line break asked for just before a close is dropped, and the bracket follows the last
  // element directly.
  pending_.clear();
  out_ += bracket;
  // The container just closed is itself an element of its parent, so whatever follows it there
  // needs a comma.
  first_ = false;
  return *this;
}

}  // namespace report
