// How the translator driver reads the translator's module tables and output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/translator_driver.h"

namespace {

// Lines that are blank or start with '#' are skipped, giving 3 for the first table; a table with
// no module still counts as 1, and a CR before an LF adds no module, so "a\r\nb" gives 2.
TEST(TranslatorLines, ModuleCount) {
  EXPECT_EQ(count_table_modules("a\tb\n#x\n\nc\n#y\nd\n"), 3);
  EXPECT_EQ(count_table_modules(""), 1);
  EXPECT_EQ(count_table_modules("\r\n"), 1);  // a lone CR is a line
  EXPECT_EQ(count_table_modules("a\r\nb"), 2);
}

// trim_text_end removes trailing spaces, CRs and LFs but keeps a tab.
TEST(TranslatorLines, TrimAndProgress) {
  std::string s = "v1 \r\n\n";
  trim_text_end(s);
  EXPECT_EQ(s, "v1");
  s = "v1\t\n";
  trim_text_end(s);
  EXPECT_EQ(s, "v1\t");
  // A progress line starts exactly with "vantor ", in that case and with the space; the rest, even
  // empty, becomes the module name.
  std::string_view module;
  EXPECT_TRUE(is_progress_line("vantor BOOT", &module));
  EXPECT_EQ(module, "BOOT");
  EXPECT_TRUE(is_progress_line("vantor ", &module));
  EXPECT_FALSE(is_progress_line("vantor", &module));
  EXPECT_FALSE(is_progress_line("Vantor X", &module));
}

// Lines split on LF with the CR before it dropped; a line may arrive in pieces, an empty line is
// still delivered, and text after the last LF waits in pending for the next feed.
TEST(TranslatorLines, SplitsAcrossPieces) {
  TranslatorOutput out;
  std::vector<std::string> lines;
  auto collect = [&](const std::string& l) { lines.push_back(l); };
  translator_output_feed(out, "one\r\nvan", collect);
  translator_output_feed(out, "tor TWO\n\nrest", collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "vantor TWO", ""}));
  EXPECT_EQ(out.pending, "rest");
}

}  // namespace
