// json.h: writes JSON text into a string, for documents a script reads (the plan of
// `fragmerge --check --json`, report/plan_json.h).
//
// JsonWriter appends values in the order given: objects and arrays are opened and closed, a key
// comes before each member's value, and the separating commas are its own. Strings are byte
// strings, written so that Python's json.loads followed by os.fsencode gives the same bytes back:
// every valid UTF-8 sequence stands as it is, each byte that is not part of one (a Latin-1 letter,
// a cut sequence, an encoded surrogate, an overlong form) as \udcXX (XX its value, 80-FF, the
// form Python's surrogateescape gives it), a quote and a backslash as \" and \\, and every byte
// below 0x20 as \u00XX. The text is therefore valid UTF-8. A line break may be put between
// members and elements (newline), for documents a person reads too. Nothing checks that the
// calls make a well-formed document; the writer's users are few and tested.
#ifndef FRAGMERGE_REPORT_JSON_H
#define FRAGMERGE_REPORT_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace report {

// The length of the valid UTF-8 sequence that starts `bytes`, or 0 when none does there.
std::size_t utf8_sequence_length(std::string_view bytes);

// `bytes` as a JSON string, quotes included, onto `out`.
void append_json_string(std::string& out, std::string_view bytes);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  // A member's key; its value follows.
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view bytes);
  JsonWriter& integer(std::int64_t value);
  // The value, or null when there is none.
  JsonWriter& integer(std::optional<std::int64_t> value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // A line feed and `indent` blanks before the next member or element.
  JsonWriter& newline(int indent);

 private:
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  void separate();      // before a key or an element: the comma and the line break, if any
  void before_value();  // a member's value follows its key; anything else is separated

  std::string& out_;
  bool first_ = true;       // no member or element yet in the innermost object or array
  bool after_key_ = false;  // a key was written: its value needs no comma
  std::string pending_;     // the line break asked for, written after the comma
};

}  // namespace report

#endif
