/* Stands in for the bundled Python when the translator driver is tested:
   behaves as the mode in HM_FAKE_MODE asks and records how it was started. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static void out(const char* s) {
  fputs(s, stdout);
  fflush(stdout);
}

static void write_module_list(void) {
  char path[512];
  const char* ver = getenv("HM_VER");
  snprintf(path, sizeof path, ver ? "..\\gen\\%s\\modulos.tsv" : "..\\gen\\modulos.tsv", ver);
  CreateDirectoryA("..\\gen", NULL);
  if (ver) {
    char dir[512];
    snprintf(dir, sizeof dir, "..\\gen\\%s", ver);
    CreateDirectoryA(dir, NULL);
  }
  FILE* f = fopen(path, "wb");
  if (f) {
    fputs("BOOT\tSYSDIR/BOOT.BIN\n", f);
    fclose(f);
  }
}

/* Puts back a translation made beforehand (modulos.keep beside the list), with
   progress lines a second apart so that a window can show them. */
static int restore_module_list(void) {
  char keep[512], list[512];
  const char* ver = getenv("HM_VER");
  snprintf(keep, sizeof keep, ver ? "..\\gen\\%s\\modulos.keep" : "..\\gen\\modulos.keep", ver);
  snprintf(list, sizeof list, ver ? "..\\gen\\%s\\modulos.tsv" : "..\\gen\\modulos.tsv", ver);
  out("vantor BOOT\n");
  Sleep(1500);
  out("vantor OVERLAY\n");
  Sleep(1500);
  return CopyFileA(keep, list, FALSE) ? 0 : 4;
}

static void record_start(void) {
  char cwd[512];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  FILE* f = fopen("fake_start.txt", "wb");
  if (!f) return;
  const char* names[] = {"HM_JOGO", "HM_VER", "HM_TOOLS", "PYTHONIOENCODING"};
  fprintf(f, "cmd=%s\ncwd=%s\n", GetCommandLineA(), cwd);
  for (int i = 0; i < 4; i++) fprintf(f, "%s=%s\n", names[i], getenv(names[i]) ? getenv(names[i]) : "(unset)");
  fclose(f);
}

int main(void) {
  _setmode(_fileno(stdout), _O_BINARY); /* the bytes written are the bytes read */
  record_start();
  const char* mode = getenv("HM_FAKE_MODE");
  if (!mode) mode = "ok";
  if (strcmp(mode, "ok") == 0) {
    out("starting\r\n");
    out("vantor BOOT\r\n");
    /* A long line, then a progress line split across two writes and two reads. */
    char line[1100];
    memset(line, 'x', sizeof line - 2);
    line[sizeof line - 2] = '\n';
    line[sizeof line - 1] = 0;
    out(line);
    out("vantor FI");
    Sleep(100);
    out("ELD\n");
    out("\n");
    out("vantor TITLE\n");
    write_module_list();
    out("trailing bytes without a line end");
    return 0;
  }
  if (strcmp(mode, "fail") == 0) {
    out("vantor BOOT\n");
    out("Traceback: something broke\n");
    out("\n");
    return 3;
  }
  if (strcmp(mode, "silent") == 0) return 0; /* writes nothing, says nothing */
  if (strcmp(mode, "restore") == 0) return restore_module_list();
  if (strcmp(mode, "nolist") == 0) {
    out("no modules were written\n");
    out("vantor BOOT\n");
    return 0;
  }
  return 9;
}
