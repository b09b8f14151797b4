#include "report/json.h"

#include <gtest/gtest.h>

#include <string>

namespace report {
namespace {

std::string encoded(std::string_view bytes) {
  std::string out;
  append_json_string(out, bytes);
  return out;
}

// Each byte string and its JSON text: UTF-8 as it stands, every other byte \udcXX, and the
// escapes JSON requires.
TEST(JsonString, KeepsUtf8AndEscapesEveryOtherByteSoPythonGetsTheBytesBack) {
  const struct {
    std::string bytes, json;
  } cases[] = {
      {"h2.fchk", "\"h2.fchk\""},
      {"", "\"\""},
      {"a\tb", "\"a\\u0009b\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x1F\x7F", "\"\\u001F\x7F\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"caf\xC3\xA9.fchk", "\"caf\xC3\xA9.fchk\""},                          // U+00E9
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // U+20AC, U+1F600
      {"\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\""},                    // a byte-order mark is a letter
      {"caf\xE9", "\"caf\\udcE9\""},                             // Latin-1
      {"\x80\xBF\xFF", "\"\\udc80\\udcBF\\udcFF\""},             // continuation bytes alone
      {"\xC3", "\"\\udcC3\""},                                   // cut at the end
      {"\xE2\x82x", "\"\\udcE2\\udc82x\""},                      // cut before a letter
      {"\xC0\xAF", "\"\\udcC0\\udcAF\""},                        // overlong '/'
      {"\xE0\x80\xAF", "\"\\udcE0\\udc80\\udcAF\""},             // overlong, three bytes
      {"\xED\xA0\x80", "\"\\udcED\\udcA0\\udc80\""},             // an encoded surrogate
      {"\xF4\x90\x80\x80", "\"\\udcF4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
      {"\xF5\x80", "\"\\udcF5\\udc80\""},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF, the last
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},          // U+D7FF, before the surrogates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(encoded(c.bytes), c.json);
  }
}

TEST(JsonWriter, SeparatesMembersAndElementsAndBreaksLinesWhereAsked) {
  std::string out;
  JsonWriter json(out);
  json.begin_object().key("a").integer(1);
  json.newline(1).key("b").begin_array().integer(std::int64_t{-2}).null().boolean(true);
  json.newline(2).begin_object().end_object().begin_array().end_array().end_array();
  json.key("c").integer(std::optional<std::int64_t>()).key("d").string("x").end_object();
  EXPECT_EQ(out, "{\"a\": 1,\n \"b\": [-2, null, true,\n  {}, []], \"c\": null, \"d\": \"x\"}");
}

}  // namespace
}  // namespace report
