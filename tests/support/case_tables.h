// case_tables.h: reads the shared case tables of tests/cases/ (their format:
// tests/cases/README.md), which the C++ and the Python tests both run.
//
// A table (*.tsv) is one case a line, its columns separated by tabs; lines that start with # are
// comments. A case file (lists/*.case) is "key: value" lines. Byte strings in both are written
// with escapes: \s a blank, \t a tab, \n a line feed, \r a carriage return, \\ a backslash, \xHH
// the byte HH; any other backslash is a fault of the table and throws. Every reader throws
// std::runtime_error naming the file and line of a fault, so that a broken table fails its test.
#ifndef FRAGMERGE_TESTS_SUPPORT_CASE_TABLES_H
#define FRAGMERGE_TESTS_SUPPORT_CASE_TABLES_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace case_tables {

inline std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) throw std::runtime_error("a backslash at the end");
    switch (text[i]) {
      case 's':
        out += ' ';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        const std::string hex(text.substr(i + 1, 2));
        if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          throw std::runtime_error("\\x without two hex digits");
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
        break;
      }
      default:
        throw std::runtime_error(std::string("an unknown escape \\") + text[i]);
    }
  }
  return out;
}

struct Row {
  std::string where;                 // "file:line", for the test's messages
  std::vector<std::string> columns;  // as written, escapes not yet undone
};

// The rows of a table of `columns` columns.
inline std::vector<Row> read_table(const std::filesystem::path& path, std::size_t columns) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<Row> rows;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.starts_with('#')) continue;
    Row row{path.filename().string() + ":" + std::to_string(number), {}};
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      row.columns.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (row.columns.size() != columns)
      throw std::runtime_error(row.where + ": " + std::to_string(row.columns.size()) +
                               " columns, not " + std::to_string(columns));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A case file's "key: value" lines in order; the value is everything after the colon and one
// blank, escapes not yet undone.
inline std::vector<std::pair<std::string, std::string>> read_case(
    const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<std::pair<std::string, std::string>> entries;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.starts_with('#')) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
      throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": no key");
    std::string value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.erase(0, 1);
    entries.emplace_back(line.substr(0, colon), std::move(value));
  }
  return entries;
}

// The case files of a directory, by name.
inline std::vector<std::filesystem::path> case_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".case") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace case_tables

#endif
