// Without a window nobody can be asked: HM_CONFIRM_AUTO answers as on Windows,
// otherwise the question goes to the log and the answer is No.
#ifndef _WIN32
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/window.h"

bool confirm_box(const std::wstring& text) {
  if (const char* v = getenv("HM_CONFIRM_AUTO")) return atoi(v) != 0;
  std::string line;
  for (wchar_t c : text) line += c < 0x80 ? static_cast<char>(c) : '?';
  fprintf(stderr, "[janela] pergunta sem janela, resposta nao: %s\n", line.c_str());
  return false;
}
#endif
