/*
 * Reads the translator's plain-text protocol: counting a table's module lines, trimming output,
 * spotting progress lines and cutting streamed bytes into lines.
 */
#include "runtime/translator_driver.h"

#include "runtime/text_lines.h"

namespace {
constexpr std::string_view kProgressPrefix = "vantor ";
}

int count_table_modules(std::string_view table) {
  int n = 0;
  LineReader lines{table};
  std::string_view line;
  while (lines.next(&line))
    if (!line.empty() && line[0] != '#') n++;  // a line holding only a CR counts
  // An empty or comment-only table still counts 1, so progress fractions divided by it never
  // divide by zero.
  return n < 1 ? 1 : n;
}

void trim_text_end(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
}

bool is_progress_line(std::string_view line, std::string_view* module) {
  if (line.size() < kProgressPrefix.size() || line.substr(0, kProgressPrefix.size()) != kProgressPrefix)
    return false;
  *module = line.substr(kProgressPrefix.size());
  return true;
}

void translator_output_feed(TranslatorOutput& out, std::string_view bytes,
                            const std::function<void(const std::string& line)>& on_line) {
  out.pending.append(bytes);
  size_t start = 0;
  // Each search restarts after the previous line; the erase below keeps only the unterminated
  // tail, so feeding "a\nb" calls on_line("a") and leaves "b" pending.
  for (size_t lf = out.pending.find('\n'); lf != std::string::npos; lf = out.pending.find('\n', start)) {
    std::string line = out.pending.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = lf + 1;
    on_line(line);
  }
  out.pending.erase(0, start);
}
