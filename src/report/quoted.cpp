#include "report/quoted.h"

namespace report {

Quoted::Quoted(std::string_view name, Quotes quotes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool cut = name.size() > kMaxQuotedName;
  if (cut) name = name.substr(0, kMaxQuotedName);
  const bool around = quotes == Quotes::around;
  if (around) put('\'');
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // The escapes a C string would use, so that no byte of a name can pass for another.
    const char escape = c == '\t'   ? 't'
                        : c == '\n' ? 'n'
                        : c == '\r' ? 'r'
                        : c == '\\' ? '\\'
                        : c == '\'' ? '\''
                                    : '\0';
    if (escape != '\0') {
      put('\\');
      put(escape);
      continue;
    }
    if (byte < 0x20 || byte >= 0x7F) {
      put('\\');
      put('x');
      put(kHex[byte >> 4]);
      put(kHex[byte & 0xF]);
    } else {
      put(c);
    }
  }
  if (around) put('\'');
  if (cut)
    for (int i = 0; i < 3; ++i) put('.');
}

}  // namespace report
