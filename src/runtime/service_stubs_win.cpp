#include <windows.h>

#include <cstdio>

#include "runtime/service_stubs.h"


void launcher_main(std::string* iso_utf8, std::wstring* folder) {
  fprintf(stderr, "[run] o lancador ainda nao existe: use --iso ou --data\n");
  iso_utf8->clear();
  folder->clear();
}
