// Line-by-line reading of the project's small text files (indexes, module lists, tables).
#pragma once

#include <string_view>

// Hands out the LF-separated lines of a text in order, without their LF; text
// after the last LF is a last line of its own when it is not empty.
struct LineReader {
  std::string_view text;
  size_t pos = 0;

  bool next(std::string_view* line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    *line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
  }
};

// The line without one trailing CR (CR LF line ends).
inline std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}
