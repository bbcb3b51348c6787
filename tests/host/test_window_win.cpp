// The game window under Wine and the virtual X server: size, title, HM_WINDOW
// placement, renderer fall-back, fullscreen and the quit path with keys posted
// by a helper program, each in a window process of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/gfx_settings.h"
#include "host/soft_present.h"
#include "runtime/host_helpers.h"
#include "support/child_process_win.h"
#include "support/gdi_canvas_win.h"

namespace {

// One environment change for a child run: `run_window` passes `value` straight to
// SetEnvironmentVariableA, so a null value removes the variable for that run.
struct EnvVar {
  const char* name;
  const char* value;  // null: unset
};

// Every variable `run_window` clears before and after each child run, so a setting made for one
// test never leaks into the next; HM_INI is cleared here too and then set again to the run's own
// file.
constexpr const char* kWindowEnv[] = {"HM_WINDOW", "HM_CONFIRM_AUTO", "HM_LOG_DIR", "HM_RES", "HM_GPU", "HM_INI",
                                      "HM_SEGUNDO_PLANO"};

// The settings file sits in the test program's folder, named after the run, so "fresh" gives `<exe
// dir>fresh.ini`.
std::wstring ini_for(const char* name) { return exe_dir() + utf8_to_wide(name) + L".ini"; }

// One entry written into the `graficos` section of the run's settings file before the child
// starts.
struct IniKey {
  const wchar_t* key;
  const wchar_t* value;
};

// Runs the window program with a settings file of its own, fresh but for `keys`.
ChildResult run_window(const char* ini_name, const std::vector<EnvVar>& env, const std::string& args,
                       const std::vector<IniKey>& keys = {}) {
  // Clearing first means variables left from a failed earlier run cannot change this one.
  for (const char* name : kWindowEnv) SetEnvironmentVariableA(name, nullptr);
  std::wstring ini = ini_for(ini_name);
  // Deleting the file makes each run start from defaults; only `keys` are written back, so a test
  // sees exactly what the child itself saved.
  DeleteFileW(ini.c_str());
  for (const IniKey& k : keys) WritePrivateProfileStringW(L"graficos", k.key, k.value, ini.c_str());
  SetEnvironmentVariableW(L"HM_INI", ini.c_str());
  // Applied after HM_INI, so an entry in `env` could still replace the settings path.
  for (const EnvVar& e : env) SetEnvironmentVariableA(e.name, e.value);
  ChildResult r = run_child_process(exe_dir() + L"window_child.exe", utf8_to_wide(args));
  // Cleared again so this process's own later calls and child runs see none of them.
  for (const char* name : kWindowEnv) SetEnvironmentVariableA(name, nullptr);
  // A non-fatal check: the result is still returned, and the caller's exit code check then reports
  // the output.
  EXPECT_TRUE(r.started);
  return r;
}

// The message boxes are modal: a helper presses Escape on the next `count` of
// them while the window program runs. Escape answers OK, or No to a question.
struct BoxEscape {
  // Zeroed so `answered` and the destructor can tell from `hProcess` whether a helper is still
  // owned.
  PROCESS_INFORMATION pi{};
  DWORD start_error = 0;  // when the helper could not be started at the second try either
  explicit BoxEscape(int count) {
    // The helper gets the window program's path, a number and the count of boxes to answer on its
    // command line; it is started before the window program so it is already watching when the
    // first box opens.
    if (!create_process_with_retry(exe_dir() + L"..\\..\\tools\\box_escape.exe",
                                   L"\"" + exe_dir() + L"window_child.exe\" 60 " + std::to_wstring(count), false, pi))
      start_error = GetLastError();
  }
  // Checked before the window program starts: without the helper its box
  // would wait for an answer until the test's time ran out.
  testing::AssertionResult started() const {
    // A zero `start_error` means the helper started; GetLastError is read only on the failing
    // path.
    if (!start_error) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "box_escape could not be started (error " << start_error << ")";
  }
  // True when every box came and was answered.
  bool answered() {
    // Starts non-zero, so a failed GetExitCodeProcess reads as "not answered".
    DWORD code = 1;
    if (!pi.hProcess) return false;
    // Waits at most 90 seconds; a helper still running then reports STILL_ACTIVE, which is not 0,
    // so the result is false.
    WaitForSingleObject(pi.hProcess, 90000);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // Both handles are closed and `pi` cleared, so a second call returns false and the destructor
    // does nothing.
    pi = {};
    return code == 0;
  }
  ~BoxEscape() {
    // Waits for and closes a helper that no test asked about, for example when an ASSERT left the
    // test early.
    if (pi.hProcess) answered();
  }
};

// The value after "key " on the last line starting with it.
std::string last_value(const std::string& out, const std::string& key) {
  // Stays empty when the key never starts a line, which the callers' comparisons then report.
  std::string found;
  size_t p = 0;
  // Searches for the key with a space after it, so "renderer" does not match "render_client"; keys
  // with spaces such as "inside top-left" work too.
  while ((p = out.find(key + " ", p)) != std::string::npos) {
    // Only matches at the start of a line count; later matches overwrite earlier ones, so for
    // "client 1 2\nclient 960 544\n" and key "client" the result is "960 544".
    if (p == 0 || out[p - 1] == '\n') {
      size_t end = out.find('\n', p);
      // When the last line has no newline, `end` is npos and the huge count takes the rest of the
      // string.
      found = out.substr(p + key.size() + 1, end - p - key.size() - 1);
    }
    // Moves one character on, so the next search cannot find the same match again.
    p++;
  }
  return found;
}

bool has_line(const std::string& out, const std::string& line) {
  // The leading newline lets the first line match; a line matches only whole and followed by a
  // newline, so a final line without one is never found.
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

int ini_int(const char* ini_name, const wchar_t* key) {
  // -99 is the value when the key is missing, which the tests use to show that nothing was
  // written.
  return (int)GetPrivateProfileIntW(L"graficos", key, -99, ini_for(ini_name).c_str());
}

TEST(GameWindow, FreshSettingsGiveTheDefaultWindow) {
  // Only this run sets HM_LOG_DIR, and only it expects the title with the automatic-test suffix;
  // the plain-title test leaves the variable unset.
  ChildResult r = run_window("fresh", {{"HM_LOG_DIR", "logs_test"}}, "show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_EQ(last_value(r.output, "client"), "960 544") << r.output;
  EXPECT_EQ(last_value(r.output, "title"), "Hallowmere 3 Vantor  [TESTE AUTOMATICO]");
  EXPECT_NE(r.output.find("[gpu] Direct3D 11 em: "), std::string::npos) << r.output;
  EXPECT_TRUE(has_line(r.output, "[gpu] renderizador: Direct3D 11")) << "Wine's default renderer";
  std::string renderer = last_value(r.output, "renderer");
  // The first field of the "renderer" line is 1 with Direct3D 11 and 0 with software, as the
  // fall-back tests show.
  EXPECT_EQ(renderer.substr(0, 2), "1 ") << r.output;
  if (renderer.find("screen_h 1024") != std::string::npos) {
    EXPECT_NE(renderer.find("res_scale 4 "), std::string::npos) << "1016 lines: 272 x 4 is the first to reach them";
  }
  EXPECT_EQ(last_value(r.output, "fullscreen"), "0 fps_overlay 0 visible 1");
  EXPECT_EQ(last_value(r.output, "mark_client"), "960 544") << "a graphics mark logs the client size";
  // The mark's monitor line: the mode of the (only) screen the window is on, its refresh rate included.
  DEVMODEW mode = {};
  // EnumDisplaySettingsW requires `dmSize` to be filled in before the call.
  mode.dmSize = sizeof mode;
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(last_value(r.output, "mark_monitor"), std::to_string(mode.dmPelsWidth) + " " +
                                                      std::to_string(mode.dmPelsHeight) + " " +
                                                      std::to_string(mode.dmDisplayFrequency))
      << "a graphics mark logs the monitor's size and refresh rate (bits per pixel " << mode.dmBitsPerPel << ")";
  EXPECT_EQ(last_value(r.output, "pacing_monitor_hz"), std::to_string(mode.dmDisplayFrequency))
      << "the pacing takes the monitor's refresh rate (bits per pixel " << mode.dmBitsPerPel << ")";
  // A fresh file and a renderer that started as asked leave `renderizador` unwritten.
  EXPECT_EQ(ini_int("fresh", L"renderizador"), -99) << "creating the window writes no setting";
}

TEST(GameWindow, SavedScreenModeStartsFullscreenOnlyWhenKnown) {
  const struct {
    const wchar_t* tela;
    const char* fullscreen;
  } cases[] = {{L"1", "1"}, {L"3", "0"}, {L"-1", "0"}};
  for (const auto& c : cases) {
    // The same settings name is reused, but `run_window` deletes the file, so each case sees only
    // its own `tela`.
    ChildResult r = run_window("tela", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "show", {{L"tela", c.tela}});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(last_value(r.output, "fullscreen").substr(0, 1), c.fullscreen) << "tela=" << wide_to_utf8(c.tela);
  }
}

TEST(GameWindow, PlainTitleWithoutTheTestLogFolder) {
  ChildResult r = run_window("plain", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_EQ(last_value(r.output, "title"), "Hallowmere 3 Vantor");
  // HM_GPU 0 asks for software, so the line begins with 0 and there is no fall-back log line.
  EXPECT_EQ(last_value(r.output, "renderer").substr(0, 13), "0 res_scale 1");
  EXPECT_EQ(r.output.find("indisponivel"), std::string::npos) << "software asked for: nothing to fall back from";
}

TEST(GameWindow, BackgroundRunsHidden) {
  ChildResult r = run_window("hidden", {{"HM_SEGUNDO_PLANO", "1"}, {"HM_RES", "1"}, {"HM_GPU", "0"}}, "show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  // HM_SEGUNDO_PLANO keeps the window hidden; the last field of the line is its visibility.
  EXPECT_EQ(last_value(r.output, "fullscreen"), "0 fps_overlay 0 visible 0");
}

TEST(GameWindow, RendererFallsBackFromVulkanToDirect3D) {
  // HM_GPU 2 asks for Vulkan first.
  ChildResult r = run_window("chain", {{"HM_GPU", "2"}, {"HM_RES", "1"}}, "show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  size_t vulkan = r.output.find("[gpu] Vulkan indisponivel\n");
  size_t d3d = r.output.find("[gpu] renderizador: Direct3D 11\n");
  ASSERT_NE(vulkan, std::string::npos) << r.output;
  ASSERT_NE(d3d, std::string::npos) << r.output;
  // The order shows the chain: Vulkan failed first, then Direct3D 11 started.
  EXPECT_LT(vulkan, d3d);
  EXPECT_EQ(last_value(r.output, "renderer").substr(0, 2), "1 ");
  EXPECT_EQ(ini_int("chain", L"renderizador"), -99) << "the start at creation saves nothing";
}

TEST(GameWindow, RendererFallsBackThroughABrokenDirect3DToSoftware) {
  // `fake=1-fail` makes the second step of the chain fail too, so the run ends on software.
  ChildResult r = run_window("chain0", {{"HM_GPU", "2"}, {"HM_RES", "1"}}, "fake=1-fail show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  size_t vulkan = r.output.find("[gpu] Vulkan indisponivel\n");
  size_t d3d = r.output.find("[gpu] Fake indisponivel\n");  // the stand-in in the Direct3D 11 place
  ASSERT_NE(vulkan, std::string::npos) << r.output;
  ASSERT_NE(d3d, std::string::npos) << r.output;
  EXPECT_LT(vulkan, d3d);
  EXPECT_EQ(last_value(r.output, "renderer").substr(0, 2), "0 ");
}

// A renderer chosen while the game runs is started by the frame step.
TEST(GameWindow, RendererRequestedWhileRunningIsStartedByTheFrameStep) {
  // `request 0` asks for software while the game runs; the line shows it started.
  ChildResult r = run_window("request", {{"HM_RES", "1"}}, "request 0");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_EQ(last_value(r.output, "renderer").substr(0, 2), "0 ") << r.output;
}

TEST(GameWindow, ChosenRendererThatCannotStartWarnsAndSavesTheOneThatDid) {
  struct Case {
    const char* ini;
    const char* args;
    const char* renderer;
    int saved;
  } cases[] = {{"switch", "switch 2", "1 ", 1}, {"switch0", "fake=1-fail switch 2", "0 ", 0}};
  for (const Case& c : cases) {
    // Exactly one warning box is expected per case; without the helper the modal box would block
    // the run.
    BoxEscape box(1);
    ASSERT_TRUE(box.started());
    ChildResult r = run_window(c.ini, {{"HM_RES", "1"}}, c.args);
    // Checked before the exit code, so a missing box is reported even when the run failed.
    EXPECT_TRUE(box.answered()) << c.args;
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_TRUE(has_line(r.output,
                         "[msg] Hallowmere 3 Vantor: Could not start the chosen renderer; using another available one."))
        << r.output;
    EXPECT_EQ(last_value(r.output, "renderer").substr(0, 2), c.renderer) << c.args;
    EXPECT_EQ(ini_int(c.ini, L"renderizador"), c.saved) << c.args;
    EXPECT_EQ(ini_int(c.ini, L"resolucao"), 0) << "HM_RES stays out of the file: the fresh file said Monitor";
    EXPECT_EQ(ini_int(c.ini, L"filtro"), 1);
  }
}

TEST(GameWindow, HmWindowPlacesTheWindowAndIsRemoved) {
  // The first four fields give the rectangle, the fifth fullscreen and the sixth the frame-rate
  // overlay, as this and the next two tests show.
  ChildResult r = run_window("place", {{"HM_WINDOW", "100,50,1280,720,0,1,0"}, {"HM_RES", "1"}}, "show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_EQ(last_value(r.output, "rect"), "100 50 1280 720");
  // The child reports the variable removed from its environment after reading it.
  EXPECT_EQ(last_value(r.output, "hm_window"), "gone");
  EXPECT_EQ(last_value(r.output, "fullscreen"), "0 fps_overlay 1 visible 1");
}

TEST(GameWindow, HmWindowStartsInFullscreenAndLeavesToItsPlace) {
  ChildResult r = run_window("placefs", {{"HM_WINDOW", "100,50,1280,720,1,0,0"}, {"HM_RES", "1"}, {"HM_GPU", "0"}},
                             "keys f11");
  // 7 is the exit code the tests expect when the scripted run ended with the game still going;
  // exit 0 comes with a quit and its final summary.
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  EXPECT_EQ(last_value(r.output, "fullscreen").substr(0, 1), "0");
  EXPECT_EQ(last_value(r.output, "rect"), "100 50 1280 720") << r.output;
  // Leaving fullscreen by key saves 0, unlike the start from HM_WINDOW.
  EXPECT_EQ(ini_int("placefs", L"tela"), 0);
}

TEST(GameWindow, SmallHmWindowKeepsTheDefaultSizeButItsLastFields) {
  // A width of 90 is refused for the rectangle, but fullscreen and the overlay from the same
  // string still apply.
  ChildResult r = run_window("small", {{"HM_WINDOW", "100,50,90,720,1,1,0"}, {"HM_RES", "1"}}, "show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_EQ(last_value(r.output, "hm_window"), "gone");
  EXPECT_EQ(last_value(r.output, "fullscreen"), "1 fps_overlay 1 visible 1") << "the last three fields apply";
  // In fullscreen the rectangle covers the whole primary screen.
  EXPECT_EQ(last_value(r.output, "rect"), "0 0 " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " +
                                              std::to_string(GetSystemMetrics(SM_CYSCREEN)));
  EXPECT_EQ(ini_int("small", L"tela"), -99) << "the creation's own toggle writes nothing";
}

TEST(GameWindow, DefaultSizeWhenHmWindowIsRejected) {
  // A string with only four fields is refused as a whole: default size, yet the variable is still
  // removed.
  ChildResult r = run_window("rejected", {{"HM_WINDOW", "100,50,90,720"}, {"HM_RES", "1"}}, "show");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_EQ(last_value(r.output, "client"), "960 544");
  EXPECT_EQ(last_value(r.output, "hm_window"), "gone");
}

struct QuitCase {
  const char* what;
  // "1" answers Yes to the quit question and "0" No; unset in the close case.
  const char* confirm;  // HM_CONFIRM_AUTO, null unset
  const char* keys;
  unsigned long exit_code;
};

TEST(GameWindow, EscapeAndCloseQuitInOrder) {
  // Each case runs in a child of its own that reuses the file name "quit".
  const QuitCase cases[] = {
      {"Esc answered Yes", "1", "keys esc", 0},
      {"Esc answered No", "0", "keys esc", 7},
      {"held Esc asks again after No", "0", "keys esc esc-repeat", 7},
      {"closing the window", nullptr, "keys close", 0},
  };
  for (const QuitCase& c : cases) {
    ChildResult r = run_window("quit", {{"HM_CONFIRM_AUTO", c.confirm}, {"HM_RES", "1"}, {"HM_GPU", "0"}}, c.keys);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.output;
    // Only a quit writes the session summary; a run that goes on prints "still running".
    if (c.exit_code == 0) {
      EXPECT_NE(r.output.find("[perf] sessao: "), std::string::npos) << c.what << ": the final summary\n" << r.output;
    } else {
      EXPECT_TRUE(has_line(r.output, "still running")) << c.what;
    }
  }
}

TEST(GameWindow, EscapeWithoutAutomationAsksTheBox) {
  // Escape on the box answers No, so the run goes on.
  BoxEscape box(2);
  ASSERT_TRUE(box.started());
  ChildResult r = run_window("ask", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "keys esc esc-repeat");
  EXPECT_TRUE(box.answered()) << "both questions were shown";
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  const std::string question =
      "[msg] Hallowmere 3 Vantor: Quit the game? Anything not saved inside the game will be lost.\n";
  size_t first = r.output.find(question);
  ASSERT_NE(first, std::string::npos) << r.output;
  // The second search starts past the first match, so only a second question satisfies it.
  EXPECT_NE(r.output.find(question, first + 1), std::string::npos) << "a held Esc asks again after No";
  EXPECT_EQ(last_value(r.output, "modal"), "0 swallow 0 wheel 0") << "the box is counted while open only";
}

TEST(GameWindow, FullscreenKeysAndTheSavedMode) {
  // The second F11 comes as a key repeat and must not toggle back.
  ChildResult r = run_window("fs", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "keys f11 f11-repeat");
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  EXPECT_EQ(last_value(r.output, "fullscreen").substr(0, 1), "1") << "a held F11 toggles once\n" << r.output;
  EXPECT_EQ(ini_int("fs", L"tela"), 1);

  // `wait` lets fullscreen settle before Esc; the automatic Yes is never asked for, because Esc
  // only leaves fullscreen.
  r = run_window("fs2", {{"HM_RES", "1"}, {"HM_GPU", "0"}, {"HM_CONFIRM_AUTO", "1"}}, "keys f11 wait esc");
  EXPECT_EQ(r.exit_code, 7u) << "Esc in fullscreen leaves fullscreen instead of quitting\n" << r.output;
  EXPECT_EQ(last_value(r.output, "fullscreen").substr(0, 1), "0") << r.output;
  EXPECT_EQ(last_value(r.output, "client"), "960 544") << "the window placement comes back";
  EXPECT_EQ(ini_int("fs2", L"tela"), 0);

  // Started in exclusive mode (borderless on software): out and back in
  // again keeps the mode the file said.
  r = run_window("fs3", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "keys f11 wait f11", {{L"tela", L"2"}});
  // Software has no exclusive mode, so this goes through the borderless path, as the comment above
  // says.
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  EXPECT_EQ(last_value(r.output, "fullscreen").substr(0, 1), "1") << r.output;
  // `tela` stays 2 after going out and back in again.
  EXPECT_EQ(ini_int("fs3", L"tela"), 2) << "entering fullscreen writes the window mode";
}

TEST(GameWindow, RenderChildFollowsTheClientSize) {
  // The exact client size after the resize is not checked: it only has to have changed and to
  // match the render child's.
  ChildResult r = run_window("resize", {{"HM_RES", "1"}}, "fake=1 resize 900 500");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  const std::string client = last_value(r.output, "client");
  EXPECT_NE(client, "960 544") << "the window was resized\n" << r.output;
  EXPECT_EQ(last_value(r.output, "render_client"), client) << r.output;
}

TEST(GameWindow, KeysTypedIntoTheInlineEntryGoToItNotToTheGame) {
  // The key left of 1 is the fast-forward hotkey; 'A' a plain letter.
  ChildResult r = run_window("inline", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "inline key=C0 key=41 wait");
  // `inline` opens the entry; the game is still running when the keys are done.
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  EXPECT_EQ(r.output.find("[ff] atalho"), std::string::npos) << "the hotkey fired while typing\n" << r.output;
  // The first key replaced the initial text and the second was added after it.
  EXPECT_EQ(last_value(r.output, "text_entry"), "1 `a") << "the first key replaced the initial text\n" << r.output;
}

struct ExclusiveCase {
  const char* what;
  const char* gpu;   // HM_GPU
  const char* args;  // fake back-end and mode
  // The format of the child's "exclusive" line that `want` is compared with.
  const char* want;  // "exclusive %d main_swap %d child %d"
  const char* fullscreen;
};

TEST(GameWindow, ExclusiveFullscreenOnlyOnDirect3D) {
  const ExclusiveCase cases[] = {
      {"Direct3D 11 moves onto the game window", "1", "fake=1 show", "1 main_swap 1 child 0", "1"},
      {"refused: back onto the render child", "1", "fake=1-refuse show", "0 main_swap 0 child 1", "1"},
      {"Vulkan stays borderless", "2", "fake=2 show", "0 main_swap 0 child 1", "1"},
      {"leaving fullscreen leaves exclusive mode", "1", "fake=1 keys f11", "0 main_swap 0 child 1", "0"},
  };
  for (const ExclusiveCase& c : cases) {
    // `tela` 2 asks for exclusive mode; only the Direct3D 11 path without refusal actually takes
    // it.
    ChildResult r = run_window("exclusive", {{"HM_GPU", c.gpu}, {"HM_RES", "1"}}, c.args, {{L"tela", L"2"}});
    // Both exit codes are accepted because the `keys` case ends still running while the `show`
    // cases end with 0.
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 7) << c.what << "\n" << r.output;
    EXPECT_TRUE(has_line(r.output, "[gpu] renderizador: Fake")) << c.what << "\n" << r.output;
    EXPECT_EQ(last_value(r.output, "exclusive"), c.want) << c.what << "\n" << r.output;
    EXPECT_EQ(last_value(r.output, "fullscreen").substr(0, 1), c.fullscreen) << c.what;
  }
  // Checked after the loop, so it is the file left by the last case, whose F11 wrote 0.
  EXPECT_EQ(ini_int("exclusive", L"tela"), 0) << "leaving fullscreen writes 0";
}

TEST(GameWindow, AltEnterModalLoopsAndWheel) {
  ChildResult r = run_window("loops", {{"HM_RES", "1"}, {"HM_GPU", "0"}},
                             "keys alt-enter menu-in menu-out move-in wheel-up");
  // The scripted keys never quit, so the run ends still going.
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  EXPECT_EQ(last_value(r.output, "fullscreen").substr(0, 1), "1") << "Alt+Enter";
  EXPECT_EQ(last_value(r.output, "modal"), "1 swallow 0 wheel 0")
      << "the menu loop ended, the move loop is still open; the input poll took the notches\n" << r.output;
  // Leaving the menu loop muted the keyboard and mouse until they were found
  // released: the first notch's presses were swallowed, the other two reached the game.
  size_t ups = 0;
  // `p++` moves past each match, so every log line with this exact button count is counted once.
  for (size_t p = 0; (p = r.output.find(": botoes 10 (teclado/mouse 10, controle 0)", p)) != std::string::npos; p++)
    ups++;
  // Two matches: the first notch's presses were swallowed and the other two reached the game, as
  // the comment above says.
  EXPECT_EQ(ups, 2u) << r.output;
}

TEST(GameWindow, HotkeysActOnTheFirstPressOnly) {
  // F3 pressed and held, then the key left of 1 once.
  ChildResult r = run_window("hotkeys", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "keys key=72 key-repeat=72 key=C0");
  // The held F3 toggled the overlay only once, so it reads 1.
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  EXPECT_EQ(last_value(r.output, "fullscreen"), "0 fps_overlay 1 visible 1") << r.output;
  // One press of the fast-forward key doubles the speed once; no second step follows.
  EXPECT_TRUE(has_line(r.output, "[ff] atalho: 1x -> 2x")) << r.output;
  EXPECT_EQ(r.output.find("[ff] atalho: 2x"), std::string::npos);
  // The title is back to plain, so the on-screen notice has ended.
  EXPECT_EQ(last_value(r.output, "title"), "Hallowmere 3 Vantor") << "the notice ended after 180 frames";
}

TEST(GameWindow, IdleCursorHidesOnlyWhileTheWindowIsInFrontAndShowsAgainOnAMove) {
  ChildResult r = run_window("cursor", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "cursor");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  // The idle hide, the show on a move and the hide again are each logged under a key of their own.
  EXPECT_EQ(last_value(r.output, "hidden_after_idle"), "1") << r.output;
  EXPECT_EQ(last_value(r.output, "hidden_after_move"), "0") << "a move over the window shows it again\n" << r.output;
  EXPECT_EQ(last_value(r.output, "hidden_again"), "1") << "and it hides after another idle spell\n" << r.output;
  // Fatal, because the checks behind it mean nothing unless another window really was in front.
  ASSERT_EQ(last_value(r.output, "other_in_front"), "1") << r.output;
  EXPECT_EQ(last_value(r.output, "hidden_after_move_behind"), "0") << r.output;
  EXPECT_EQ(last_value(r.output, "hidden_behind"), "0") << "hidden while another window was in front\n" << r.output;
}

TEST(GameWindow, CursorIsInsideOnlyWithinTheClientArea) {
  ChildResult r = run_window("edges", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, "edges");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  const struct {
    const char* point;
    const char* inside;
  } cases[] = {{"top-left", "1"},    {"bottom-right", "1"}, {"past-right", "0"},
               {"past-bottom", "0"}, {"past-left", "0"},    {"past-top", "0"}};
  // Points on the client's first and last pixels count as inside; one pixel past any edge does
  // not.
  for (const auto& c : cases) EXPECT_EQ(last_value(r.output, std::string("inside ") + c.point), c.inside) << c.point;
  // The last field shows that the wheel turn left the cursor where it was.
  EXPECT_EQ(last_value(r.output, "inside wheel"), "11 moves 0") << "a wheel turn moved the cursor\n" << r.output;
}

TEST(GameWindow, HeldKeysReachTheButtonWord) {
  // Space is Cross through the default bindings; the right button is Circle.
  ChildResult r = run_window("held", {{"HM_RES", "1"}, {"HM_GPU", "0"}},
                             "keys down=20 wait up=20 wait down=2 wait up=2 wait");
  EXPECT_EQ(r.exit_code, 7u) << r.output;
  // The focus log confirms the game window was in front, so the posted keys went to the game.
  EXPECT_NE(r.output.find("[foco] quadro 1: janela do jogo em primeiro plano"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(": botoes 4000 (teclado/mouse 4000, controle 0)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(": botoes 2000 (teclado/mouse 2000, controle 0)"), std::string::npos) << r.output;
  // After both releases the button word is back to zero.
  EXPECT_EQ(last_value(r.output, "buttons"), "0 analog 128") << r.output;
}

TEST(GameWindow, KeyReleasedInsideAModalLoopIsSeenWhenTheLoopEnds) {
  // Right is D-pad right; the menu loop also mutes input until it is all found released.
  for (const char* loop : {"move", "menu"}) {
    // Each loop gets a fresh child and the same settings name.
    ChildResult r = run_window("loop_release", {{"HM_RES", "1"}, {"HM_GPU", "0"}}, std::string("release-in ") + loop);
    ASSERT_EQ(r.exit_code, 0u) << loop << "\n" << r.output;
    // While held, the press counts and nothing is swallowed.
    EXPECT_EQ(last_value(r.output, "held"), "buttons 20 swallow 0") << loop << "\n" << r.output;
    EXPECT_EQ(last_value(r.output, "released"), "buttons 0 swallow 0")
        << loop << ": the release went unseen\n" << r.output;
    // A press after the loop is counted again, not swallowed by the menu loop's muting.
    EXPECT_EQ(last_value(r.output, "again"), "buttons 20 swallow 0") << loop << ": a new press is muted\n" << r.output;
  }
}

// --- the software picture through GDI ---

std::vector<u32> test_picture() {
  // A 480 by 272 picture, the size every software test scales from.
  std::vector<u32> src(480 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) src[y * 480 + x] = (u32)(x * 0x010203 + y * 0x030100) & 0xFFFFFF;
  return src;
}

TEST(SoftwarePicture, SharpAndSmoothedDoubleEveryPixelAtTwoTimes) {
  std::vector<u32> src = test_picture();
  for (int filter : {FILTER_SHARP, FILTER_SMOOTHED}) {
    // The filter and aspect setting are global, set before each drawing; aspect 0 is used in both
    // software tests.
    g_gfx.filter = filter;
    g_gfx.aspect = 0;
    GdiCanvas c(960, 544);
    present_software(c.dc, src.data(), 480, 272, 960, 544);
    int wrong = 0;
    for (int y = 0; y < 544; y += 7)
      for (int x = 0; x < 960; x += 5) wrong += c.at(x, y) != src[(y / 2) * 480 + x / 2];
    EXPECT_EQ(wrong, 0) << "filter " << filter;
  }
}

TEST(SoftwarePicture, BarsAndBilinearPlacementInAFullHdArea) {
  std::vector<u32> src = test_picture();
  // The height limits this scale: 1080/272 times 480 is 1905.88, so the picture is 1905 wide, and
  // the 15 spare columns split into a 7-column left bar and an 8-column right one.
  g_gfx.filter = FILTER_BILINEAR;
  g_gfx.aspect = 0;
  GdiCanvas c(1920, 1080);
  present_software(c.dc, src.data(), 480, 272, 1920, 1080);
  for (int y : {0, 500, 1079}) {
    // Columns 0 to 6 and 1912 to 1919 are black in the top, middle and bottom rows.
    EXPECT_EQ(c.at(0, y), 0u);
    EXPECT_EQ(c.at(6, y), 0u);
    EXPECT_EQ(c.at(1912, y), 0u);
    EXPECT_EQ(c.at(1919, y), 0u);
  }
  // The reference image comes from `scale_picture` at the same 1905 by 1080 size.
  std::vector<u32> want = scale_picture(src.data(), 480, 272, 1905, 1080, FILTER_BILINEAR);
  int wrong = 0;
  for (int y = 0; y < 1080; y += 11)
    for (int x = 0; x < 1905; x += 13) wrong += c.at(7 + x, y) != want[(size_t)y * 1905 + x];
  EXPECT_EQ(wrong, 0);
}

}  // namespace
