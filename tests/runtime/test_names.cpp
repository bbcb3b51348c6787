// Names from outside input judged by their text before any file call, and the
// comparison of resolved paths with the folder they must stay in.
#include <gtest/gtest.h>

#include <string>

#include "runtime/safe_files.h"
#include "support/capture_stderr.h"

namespace {

// Only the native build's absolute paths start with "/" (they have no drive).
#ifdef _WIN32
constexpr bool kSlashStartsAnAbsolutePath = false;
#else
// Only the "/rooted" row reads this flag, in its path column; every other expectation in kNames is
// the same on both builds.
constexpr bool kSlashStartsAnAbsolutePath = true;
#endif

// One name and the verdict wanted for each of the three NameForm values; true means name_fault
// returns nullptr for that form.
struct NameCase {
  const wchar_t* name;
  // The three verdicts are independent: a name with a separator, such as "sub/x.png" or
  // "mods2\\pack", is refused as an entry yet accepted in the other two forms, and
  // "C:\\games\\pack" passes only as a full path.
  bool entry, relative, path;  // allowed as a folder entry, below a folder of ours, as a full path
};

// Every form a name from a mod, a pack or a plug-in may not take, and the legal
// neighbours that must keep working.
const NameCase kNames[] = {
    // network and device namespaces, either slash
    {L"\\\\server\\share\\pack", false, false, false},
    {L"//server/share/pack", false, false, false},
    {L"\\\\?\\C:\\pack", false, false, false},
    {L"//?/C:/pack", false, false, false},
    {L"\\\\.\\PhysicalDrive0", false, false, false},
    {L"//./pipe/x", false, false, false},
    {L"\\??\\C:\\pack", false, false, false},
    {L"/\?\?/C:/pack", false, false, false},
    // drives and streams
    {L"C:pack", false, false, false},
    {L"C:\\games\\pack", false, false, true},
    {L"c:/games/pack", false, false, true},
    {L"C:", false, false, false},
    {L"pack:stream", false, false, false},
    {L":stream", false, false, false},
    {L"pack\\file.png:stream", false, false, false},
    {L"C:\\games\\pack:hidden", false, false, false},
    // climbing, roots and empty names
    {L"..", false, false, false},
    {L"..\\outside", false, false, false},
    {L"a/../../x", false, false, false},
    {L"a\\..", false, false, false},
    {L"C:\\games\\..\\..\\x", false, false, false},
    {L"\\rooted", false, false, false},
    {L"/rooted", false, false, kSlashStartsAnAbsolutePath},
    {L"", false, false, false},
    {L".", false, true, true},
    // components Windows rewrites
    {L"name.", false, false, false},
    {L"name ", false, false, false},
    {L"sub.\\x.png", false, false, false},
    {L"...", false, false, false},
    // reserved devices in any component, any case, with or without extension
    {L"CON", false, false, false},
    {L"con .txt", false, false, false},
    {L"nul.tar.gz", false, false, false},
    {L"sub\\Aux\\x.png", false, false, false},
    {L"prn", false, false, false},
    {L"COM0", false, false, false},
    {L"com9.log", false, false, false},
    {L"LPT1", false, false, false},
    {L"lpt9.dat", false, false, false},
    {L"CONIN$", false, false, false},
    {L"conout$.txt", false, false, false},
    {L"COM\u00B9", false, false, false},
    {L"lpt\u00B2.txt", false, false, false},
    {L"COM\u00B3", false, false, false},
    {L"C:\\games\\aux", false, false, false},
    // characters no file name holds
    {L"a*b", false, false, false},
    {L"a?b", false, false, false},
    {L"line\nbreak", false, false, false},
    {L"a|b", false, false, false},
    {L"tab\there", false, false, false},
    {L"bell\x07", false, false, false},
    {L"\x1Funit", false, false, false},
    // legal neighbours
    {L"pack.v2", true, true, true},
    {L"console", true, true, true},
    {L"com10", true, true, true},
    {L"COM\u00B9x", true, true, true},
    {L"nulls.txt", true, true, true},
    {L".hidden", true, true, true},
    {L"a..b", true, true, true},
    {L"mods2", true, true, true},
    {L"mods2\\pack", false, true, true},
    {L"sub/x.png", false, true, true},
    {L"sub\\\\x.png", false, true, true},
    {L"sub\\", false, true, true},
    {L"./sub/x.png", false, true, true},
    {L"Caf\u00E9 \u30D1\u30C3\u30AF", true, true, true},
};

// Each row is judged three times, once per form, so one row can fail up to three checks; each
// message names the form that differed.
TEST(NameGate, EachFormJudgedByItsTextAlone) {
  for (const NameCase& c : kNames) {
    // Converted to UTF-8 only for the failure messages.
    const std::string shown = mods_utf8(c.name);
    // A null reason means the name is allowed; any non-null reason counts as a refusal, whatever
    // its text.
    EXPECT_EQ(name_fault(c.name, NameForm::kEntry) == nullptr, c.entry) << shown << " as an entry";
    EXPECT_EQ(name_fault(c.name, NameForm::kRelative) == nullptr, c.relative) << shown << " as a relative name";
    EXPECT_EQ(name_fault(c.name, NameForm::kPath) == nullptr, c.path) << shown << " as a path";
  }
}

// name_allowed prints one refusal line to stderr and returns false; the "a\nb" row expects the
// newline printed as '?', so the logged line stays whole.
TEST(NameGate, ARefusalIsOneLineWithItsReasonAndNoControlCharacters) {
  const struct {
    const wchar_t* name;
    const char* line;
  } cases[] = {
      {L"\\\\server\\share", "[arquivos] nome recusado (caminho de rede ou de dispositivo): \\\\server\\share\n"},
      {L"\\??\\C:\\x", "[arquivos] nome recusado (caminho de rede ou de dispositivo): \\??\\C:\\x\n"},
      {L"..\\x", "[arquivos] nome recusado (componente ..): ..\\x\n"},
      {L"C:x", "[arquivos] nome recusado (unidade ou fluxo alternativo): C:x\n"},
      {L"sub\\con.txt", "[arquivos] nome recusado (nome de dispositivo): sub\\con.txt\n"},
      {L"x.", "[arquivos] nome recusado (ponto ou espaco no fim, que o Windows apaga): x.\n"},
      {L"a\nb", "[arquivos] nome recusado (caractere que um nome de arquivo nao tem): a?b\n"},
  };
  for (const auto& c : cases) {
    // Starts true so that EXPECT_FALSE below proves the call itself stored false.
    bool allowed = true;
    // The whole captured text must equal the line, so a second line or a missing newline also
    // fails.
    EXPECT_EQ(capture_stderr([&] { allowed = name_allowed(c.name, NameForm::kRelative); }), c.line);
    EXPECT_FALSE(allowed);
  }
  // The reverse start value: true afterwards can only come from the call.
  bool allowed = false;
  // The std::string overload, with a forward slash; an accepted name must print nothing at all.
  EXPECT_EQ(capture_stderr([&] { allowed = name_allowed(std::string("pack/x.png"), NameForm::kRelative); }), "");
  EXPECT_TRUE(allowed);
}

// name_is_device judges a single component: the stem matches in any case, whatever follows a dot
// or trailing spaces, while a longer stem, a missing digit, a two-digit number or a prefix in
// front does not match, and the empty name is not a device.
TEST(NameGate, DeviceNamesOfOneComponent) {
  const std::pair<const char*, bool> cases[] = {
      {"CON", true},          {"con.txt", true},  {"Con  .x", true},     {"AUX.tar.gz", true},
      {"com\xC2\xB9", true},  {"LPT\xC2\xB3", true}, {"com\xC2\xB4", false}, {"console", false},
      {"com", false},         {"com10", false},   {"lpta", false},       {"xcon", false},
      {"conout$", true},      {"conin$.log", true}, {"", false},
  };
  // Names are narrow strings here; the byte-escaped rows put non-ASCII characters after the stem,
  // and two of the three count as devices.
  for (const auto& [name, device] : cases) EXPECT_EQ(name_is_device(name), device) << name;
}

// path_inside wants the path strictly below the root: the root itself, even with extra separators,
// is outside; a sibling sharing the root's text, as "C:\\mods2" against "C:\\mods", is outside;
// drive case and slash direction do not matter; an empty root contains nothing.
TEST(PathInside, StrictlyBelowTheRootWithOrWithoutItsSeparator) {
  const struct {
    const wchar_t* path;
    const wchar_t* root;
    bool inside;
  } cases[] = {
      {L"C:\\mods\\x", L"C:\\mods", true},
      {L"C:\\mods\\x", L"C:\\mods\\", true},
      {L"c:/MODS/sub/x", L"C:\\mods", true},
      {L"C:\\mods", L"C:\\mods", false},
      {L"C:\\mods\\", L"C:\\mods", false},
      {L"C:\\mods\\\\", L"C:\\mods", false},
      {L"C:\\mods\\", L"C:\\mods\\", false},
      {L"C:\\mods2\\x", L"C:\\mods", false},
      {L"C:\\mods2", L"C:\\mods", false},
      {L"C:\\mod", L"C:\\mods", false},
      {L"C:\\other\\x", L"C:\\mods", false},
      {L"C:\\mods\\x", L"", false},
      {L"\\\\server\\share\\game\\mods\\x", L"\\\\server\\share\\game\\mods", true},
  };
  // Both path and root are printed so a failing row shows which pair it was.
  for (const auto& c : cases)
    EXPECT_EQ(path_inside(c.path, c.root), c.inside) << mods_utf8(c.path) << " in " << mods_utf8(c.root);
}

}  // namespace
