// json_reader.h: a small JSON reader for tests that check a document the tool printed.
//
// parse() reads one JSON value followed by nothing but white space, as RFC 8259 gives it, and
// throws std::runtime_error naming the offset of the first fault; raw bytes in strings must be
// valid UTF-8. Strings come back as bytes, the way a Python reader gets a file name back with
// os.fsencode: \uXXXX as its UTF-8 bytes, a surrogate pair as its one character, and a lone
// \uDC80-\uDCFF as the one byte 80-FF it stands for. Numbers are kept as their text (integers are
// asked for as integers). Objects keep their members in order. Written for tests: it is simple,
// not fast.
#ifndef FRAGMERGE_TESTS_SUPPORT_JSON_READER_H
#define FRAGMERGE_TESTS_SUPPORT_JSON_READER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace json_reader {

// Parses JSON text into a tree of Value nodes whose accessors check the kind before handing out
// data. parse() runs one Parser over the text, left to right and without backtracking: value()
// picks a branch from the next character and calls itself for elements and members, while string()
// and number() consume the scalars. These methods share the cursor i_, and each leaves it just
// past what it read. The tree copies its text, so it does not depend on the input once parsing
// ends.
struct Value {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;               // a string's bytes, or a number's text
  std::vector<Value> items;       // an array's elements, or an object's member values
  std::vector<std::string> keys;  // an object's member keys, in order, one per element of items

  bool is_null() const { return kind == Kind::null; }
  // False, not an exception, for a Value that is no object, since its keys stay empty.
  bool has(std::string_view key) const {
    for (const std::string& k : keys)
      if (k == key) return true;
    return false;
  }
  // With duplicate keys the first one wins: {"a":1,"a":2} gives 1 for "a". The reference points
  // into this Value and lives no longer than it.
  const Value& operator[](std::string_view key) const {
    if (kind != Kind::object)
      throw std::runtime_error("not an object, looking for " + std::string(key));
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return items[i];
    throw std::runtime_error("no member " + std::string(key));
  }
  const Value& operator[](std::size_t i) const {
    if (kind != Kind::array || i >= items.size()) throw std::runtime_error("no element");
    return items[i];
  }
  // Goes by the spelling, not the amount: 1.0 and 1e3 are refused although they are whole. Past 64
  // bits std::stoll throws std::out_of_range.
  std::int64_t integer() const {
    if (kind != Kind::number || text.find_first_of(".eE") != std::string::npos)
      throw std::runtime_error("not an integer: " + text);
    return std::stoll(text);
  }
  bool truth() const {
    if (kind != Kind::boolean) throw std::runtime_error("not a boolean");
    return boolean;
  }
  const std::string& bytes() const {
    if (kind != Kind::string) throw std::runtime_error("not a string");
    return text;
  }
  // The kind of this Value is not checked: an object gives its member values, a scalar or null an
  // empty list. An element that is no string throws.
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const Value& v : items) out.push_back(v.bytes());
    return out;
  }
  std::vector<std::int64_t> integers() const {
    std::vector<std::int64_t> out;
    for (const Value& v : items) out.push_back(v.integer());
    return out;
  }
};

namespace detail {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Value document() {
    Value v = value();
    // value() stops right after the value, so trailing white space has to go before the end test.
    space();
    if (i_ != s_.size()) fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " at offset " + std::to_string(i_));
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  // Skips white space even when it then returns false, so it serves between tokens and never
  // inside a string.
  bool take(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("a missing punctuation mark");
  }
  // Moves the cursor only on a full match. What follows the word is left to the caller: in "nullx"
  // the x is refused as text after the value.
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // Leaves the cursor just past the value. A null needs no work in its branch, since a new Value
  // is already null.
  Value value() {
    space();
    if (i_ >= s_.size()) fail("the end where a value should be");
    Value v;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.kind = Value::Kind::object;
      // The empty object is settled here, so the loop can demand a key after every comma and
      // {"a":1,} fails.
      if (take('}')) return v;
      do {
        space();
        // string() steps over its first character unseen, so the quote must be checked here.
        if (i_ >= s_.size() || s_[i_] != '"') fail("a key that is no string");
        v.keys.push_back(string());
        expect(':');
        v.items.push_back(value());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++i_;
      v.kind = Value::Kind::array;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = Value::Kind::string;
      v.text = string();
    } else if (word("null")) {
    } else if (word("true") || word("false")) {
      v.kind = Value::Kind::boolean;
      // The cursor is now just past the word. Both words end in 'e', and the letter before it
      // tells them apart: 'u' in true, 's' in false.
      v.boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
    } else {
      v.kind = Value::Kind::number;
      // Anything unrecognised lands here too, so a misspelt word is reported as a number without
      // digits.
      v.text = number();
    }
    return v;
  }

  // A leading 0 ends the integer part: 01 gives "0", and the caller then trips over the 1.
  std::string number() {
    const std::size_t start = i_;
    const auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == from) fail("a number without digits");
    };
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0')
      ++i_;
    else
      digits();
    if (i_ < s_.size() && s_[i_] == '.') ++i_, digits();
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      digits();
    }
    return std::string(s_.substr(start, i_ - start));
  }

  unsigned hex4() {
    if (i_ + 4 > s_.size()) fail("a cut \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<unsigned>(h - 'A' + 10);
      else
        fail("a \\u escape that is not hexadecimal");
    }
    return v;
  }

  // Example: 0xE9 takes the two-byte branch and becomes C3 A9.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The length of the valid UTF-8 character at i_, or 0.
  std::size_t raw_character() const {
    const auto b = [&](std::size_t k) {
      // Past the end this gives 0, which is no continuation byte, so a character cut off by the
      // end of the text is refused below.
      return i_ + k < s_.size() ? static_cast<unsigned char>(s_[i_ + k]) : 0u;
    };
    const unsigned lead = b(0);
    std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Leads from F5 up got n = 3 from the >= 0xE0 test above, so they need their own refusal.
    if (lead >= 0xF5 || n == 0) return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
    // builds up 0x2, 0x82, 0x20AC.
    unsigned cp = lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = cp << 6 | (b(k) & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes; E0 80 80 decodes to
    // 0, below 0x800, and is refused as overlong.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) fail("a string without its closing quote");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) fail("a control byte in a string");
      if (c >= 0x80) {
        const std::size_t n = raw_character();
        if (n == 0) fail("a byte that is not UTF-8");
        out.append(s_.substr(i_, n));
        i_ += n;
        continue;
      }
      ++i_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) fail("a cut escape");
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xDC80 && cp <= 0xDCFF) {  // a byte that was not UTF-8
            out += static_cast<char>(cp - 0xDC00);
            break;
          }
          if (cp >= 0xD800 && cp <= 0xDBFF && word("\\u")) {
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("a broken surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            fail("a lone surrogate that stands for no byte");
          }
          utf8(out, cp);
          break;
        }
        default:
          fail("an unknown escape");
      }
    }
  }

  std::string_view s_;
  // Never exceeds s_.size(); word() relies on this, as substr throws for a start past the end.
  std::size_t i_ = 0;
};

}  // namespace detail

inline Value parse(std::string_view text) { return detail::Parser(text).document(); }

}  // namespace json_reader

#endif
