// Counting in what a program wrote, for tests that check how often a line came.
#pragma once

#include <string>

// How many times part appears in text, a match starting at each position.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}
