/*
 * Reads the arguments once, left to right, into a CommandLine; an option that takes a value
 * consumes the next argument, and a later repeat overwrites an earlier one. The texture flag alone
 * is found by searching the raw line, so it counts wherever that text appears.
 */
#include "runtime/command_line.h"

#include "runtime/host_helpers.h"

CommandLine parse_command_line(const std::vector<std::wstring>& args, const std::wstring& raw) {
  CommandLine cl;
  cl.prepare_textures = raw.find(L"--prepare-textures") != std::wstring::npos;
  for (size_t i = 1; i < args.size(); i++) {
    const std::wstring& a = args[i];
    bool has_next = i + 1 < args.size();
    if (a == L"--prepare") {
      cl.prepare = true;
    } else if (a.rfind(L"--game=", 0) == 0) {
      cl.game = a.substr(7);
    } else if (a == L"--game" || a == L"--iso" || a == L"--data" || a == L"--dados") {
      if (!has_next) continue;  // a valueless option given last is skipped
      const std::wstring& value = args[++i];
      if (a == L"--game") cl.game = value;
      else if (a == L"--iso") cl.iso = wide_to_utf8(value);
      else cl.data = value;
    } else if (a == L"--install" || a == L"--instalar" || a == L"--verify" || a == L"--verificar") {
      if (!has_next) break;  // given last, it ends the reading
      cl.disc_mode = (a == L"--install" || a == L"--instalar") ? DiscMode::install : DiscMode::verify;
      cl.disc_image = args[++i];
      // The target is optional: the next argument becomes it only when it does not start with
      // "--", so "--verify img --data dir" leaves it empty.
      cl.disc_target.clear();
      if (i + 1 < args.size() && args[i + 1].rfind(L"--", 0) != 0) cl.disc_target = args[++i];
    }
  }
  return cl;
}
