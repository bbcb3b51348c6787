// The launcher under Wine: launcher_main runs on the test's main thread while a
// second thread plays the user (posted commands, clicks and keys; texts read
// back with GetWindowTextW). Started with --dados the program is the stand-in
// game that the launcher starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "extensions/mods.h"
#include "host/bindings.h"
#include "launcher/launcher.h"
#include "launcher/launcher_state.h"
#include "runtime/host_helpers.h"
#include "textures/image_io.h"

namespace {

// --- the stand-in game: one "HallowmereVantor" window, closing on WM_CLOSE unless told not to ---

LRESULT CALLBACK game_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE && getenv("HM_TEST_GAME_IGNORES_CLOSE")) return 0;
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(w, msg, wp, lp);
}

int run_stand_in_game() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = game_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HallowmereVantor";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, L"HallowmereVantor", L"game", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  SetTimer(nullptr, 0, 30000, nullptr);  // never outlives a broken test by long
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessageW(&msg);
  }
  return 7;
}

// --- files of the program folder ---

std::wstring prog(const std::wstring& name = L"") { return exe_dir() + name; }

void write_file(const std::wstring& path, const std::string& text) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_TRUE(f) << wide_to_utf8(path);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string read_file(const std::wstring& path) { return read_whole_file(path); }

void remove_tree(const std::wstring& path) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = d.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = path + L"\\" + name;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        remove_tree(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(h, &d));
    FindClose(h);
  }
  RemoveDirectoryW(path.c_str());
}

void make_dirs(const std::wstring& path) {
  for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos; at = path.find_first_of(L"\\/", at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(path.c_str(), nullptr);
}

int ini_int(const wchar_t* section, const wchar_t* key) {
  return (int)GetPrivateProfileIntW(section, key, -1, ini_path().c_str());
}

// A fresh program folder: no settings, no game, no mods.
void fresh_folder(const std::string& iso_line) {
  for (const wchar_t* f : {L"hallowmere_vantor.ini", L"cheats.ini"}) DeleteFileW(prog(f).c_str());
  for (const wchar_t* d : {L"jogo", L"jogo_QXEZ72940", L"gen", L"tools", L"mods", L"ms0", L"logs"})
    remove_tree(prog(d));
  if (!iso_line.empty()) write_file(prog(L"hallowmere_vantor.ini"), "[geral]\r\niso=" + iso_line + "\r\n");
}

// The supported disc installed and translated (the disc image long gone).
void installed_game() {
  make_dirs(prog(L"jogo_QXEZ72940"));
  write_file(prog(L"jogo_QXEZ72940\\_disco.tsv"), "x\n");
  write_file(prog(L"jogo_QXEZ72940\\UMD_DATA.BIN"), "QXEZ-72940|0000000000000000|0001|G");
  make_dirs(prog(L"tools"));
  write_file(prog(L"tools\\translator_version.txt"), "launcher-test");
  make_dirs(prog(L"gen\\QXEZ72940"));
  write_file(prog(L"gen\\QXEZ72940\\modulos.tsv"), "BOOT\tSYSDIR/BOOT.BIN\n");
  write_file(prog(L"gen\\QXEZ72940\\translated.stamp"), "launcher-test|QXEZ-72940");
}

// --- driving the window ---

struct Find {
  const wchar_t* cls;
  bool own_process;
  HWND found = nullptr;
};

BOOL CALLBACK find_window(HWND w, LPARAM lp) {
  Find* f = reinterpret_cast<Find*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  if ((pid == GetCurrentProcessId()) != f->own_process || wcscmp(cls, f->cls) != 0) return TRUE;
  f->found = w;
  return FALSE;
}

HWND wait_window(const wchar_t* cls, bool own_process = true, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    Find f{cls, own_process};
    EnumWindows(find_window, reinterpret_cast<LPARAM>(&f));
    if (f.found && IsWindowVisible(f.found)) return f.found;
    Sleep(20);
  }
  return nullptr;
}

// Waits for a window to go (a busy machine may take its time); whether it went.
bool wait_gone(HWND w, int ms = 10000) {
  for (int waited = 0; waited < ms && IsWindow(w); waited += 20) Sleep(20);
  return !IsWindow(w);
}

std::wstring text_of(HWND w) {
  wchar_t buf[256] = {};
  GetWindowTextW(w, buf, 256);
  return buf;
}

// Sidebar entries stand 40 apart from 116 down; a click in an entry's middle picks it.
int entry_top(int page) { return px(116) + page * px(40); }
int entry_middle(int page) { return entry_top(page) + px(20); }

struct Ui {
  HWND window;
  HWND item(int id) const { return GetDlgItem(window, id); }
  std::wstring text(int id) const { return text_of(item(id)); }
  bool visible(int id) const { return IsWindowVisible(item(id)) != 0; }
  bool enabled(int id) const { return IsWindowEnabled(item(id)) != 0; }
  void command(int id) const { SendMessageW(window, WM_COMMAND, id, 0); }
  void post_command(int id) const { PostMessageW(window, WM_COMMAND, id, 0); }
  void click(int x, int y) const { SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
  void page(int n) const { click(2, entry_middle(n)); }
  // Waits for a control's text (the timer and posted messages act a little later).
  bool wait_text(int id, const std::wstring& want, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 20) {
      if (text(id) == want) return true;
      Sleep(20);
    }
    return text(id) == want;
  }
};

// Runs the launcher on this thread while `script` plays the user; the window
// is closed afterwards if the script left it open.
void drive(const std::function<void(const Ui&)>& script) {
  SetCursorPos(0, 0);  // nowhere near the value buttons: every press steps forward
  std::thread player([&] {
    HWND w = wait_window(kLauncherClass);
    if (!w) {
      ADD_FAILURE() << "no launcher window";
      return;
    }
    Sleep(100);
    script(Ui{w});
    if (IsWindow(w)) PostMessageW(w, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(launcher_main(), 0);
  player.join();
}

// --- pixels ---

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // B, G, R, x words
  COLORREF at(int x, int y) const {
    uint32_t p = px[(size_t)y * w + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  bool any_in(const RECT& r, COLORREF c) const {
    for (int y = r.top; y < r.bottom; y++)
      for (int x = r.left; x < r.right; x++)
        if (at(x, y) == c) return true;
    return false;
  }
  // Whether the area at r holds exactly the picture `want` (of r's size).
  bool same_as(const RECT& r, const Picture& want) const {
    for (int y = 0; y < want.h; y++)
      for (int x = 0; x < want.w; x++)
        if (at(r.left + x, r.top + y) != want.at(x, y)) return false;
    return true;
  }
};

template <typename Draw>
Picture draw_into(int w, int h, Draw draw) {
  Picture p;
  p.w = w;
  p.h = h;
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, dib);
  draw(dc);
  GdiFlush();
  p.px.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + (size_t)w * h);
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  return p;
}

// The launcher's client area as its painter draws it, saved as a PNG beside the test.
Picture render_page(const Ui& ui, const char* name) {
  RECT client;
  GetClientRect(ui.window, &client);
  Picture p = draw_into(client.right, client.bottom, [&](HDC dc) {
    SendMessageW(ui.window, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT);
  });
  std::vector<uint32_t> rgba(p.px.size());
  for (size_t i = 0; i < rgba.size(); i++) {
    uint32_t v = p.px[i];
    rgba[i] = 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
  }
  wic_save_png(wide_to_utf8(prog(L"page_")) + name + ".png", p.w, p.h, rgba.data());
  return p;
}

constexpr COLORREF kLightGold = RGB(0xF2, 0xCE, 0x7C), kDisabled = RGB(0x20, 0x26, 0x3C), kButton = RGB(0x26, 0x2E, 0x4C);
constexpr COLORREF kGold = RGB(0xDE, 0xB6, 0x5C), kBody = RGB(0x11, 0x15, 0x24), kCaption = RGB(0x0C, 0x0F, 0x1B),
                   kOk = RGB(0x62, 0xC8, 0x82), kWarning = RGB(0xF0, 0xBE, 0x5A), kLine = RGB(0x32, 0x3C, 0x5E);

// The selected sidebar entry: its gold bar and body fill cover its own rows,
// the ones a click picks it by, and no row beside them.
void expect_selected_entry(const Picture& p, int page) {
  const int top = entry_top(page), bottom = entry_top(page + 1);
  for (int y : {top, bottom - 1}) {
    EXPECT_EQ(p.at(1, y), kGold) << "page " << page << ", row " << y;
    EXPECT_EQ(p.at(px(10), y), kBody) << "page " << page << ", row " << y;
  }
  for (int y : {top - 1, bottom}) EXPECT_NE(p.at(1, y), kGold) << "page " << page << ", row " << y;
}

// A one-line text as the painter draws it (by default on the page's body in the
// small font), to compare with a page's pixels: lines of one colour are told
// apart by their text.
Picture painted_line(int w, int h, const std::wstring& s, COLORREF colour, LauncherFont font = kFontSmall,
                     COLORREF background = kBody, UINT flags = DT_END_ELLIPSIS) {
  return draw_into(w, h, [&](HDC dc) {
    RECT r{0, 0, w, h};
    HBRUSH fill = CreateSolidBrush(background);
    FillRect(dc, &r, fill);
    DeleteObject(fill);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, g_launcher.fonts[font]);
    SetTextColor(dc, colour);
    DrawTextW(dc, s.c_str(), (int)s.size(), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | flags);
    SelectObject(dc, old);
  });
}

// --- the tests ---

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    _wputenv(L"VANTORLAUNCHER=1");
    _wputenv(L"HM_TEST_GAME_IGNORES_CLOSE=");
    bindings_forget();
  }
};

TEST_F(Launcher, FirstStartScaleAndGamePage) {
  write_file(prog(L"some.iso"), "not a disc image");
  fresh_folder(wide_to_utf8(prog(L"some.iso")));
  int dpi = 0;
  RECT client{};
  drive([&](const Ui& ui) {
    GetClientRect(ui.window, &client);
    dpi = g_launcher.dpi;
    EXPECT_TRUE(ui.visible(kIdSelectIso));  // not installed: the Game page
    EXPECT_FALSE(ui.visible(kIdOption));
    EXPECT_EQ(ui.text(kIdPlay), L"INSTALL AND PLAY");
    EXPECT_TRUE(ui.enabled(kIdPlay));
    EXPECT_EQ(ui.text(kIdSelectIso), L"Select ISO...");
    EXPECT_FALSE(ui.enabled(kIdStop));
    EXPECT_FALSE(ui.visible(kIdUpdate));
    Picture p = render_page(ui, "game");
    // The selected entry (Game, the third) carries the gold bar; the status line warns.
    expect_selected_entry(p, kPageGame);
    EXPECT_EQ(p.at(px(10), entry_middle(kPagePlay)), kCaption);
    const int x0 = px(kSidebarWidth) + px(kPageMargin);
    EXPECT_TRUE(p.any_in({x0, p.h - px(62), x0 + px(300), p.h - px(10)}, kWarning));
    EXPECT_FALSE(p.any_in({x0, p.h - px(62), x0 + px(300), p.h - px(10)}, kOk));
    // PLAY needs something to play: with the disc image gone it waits until one is there again.
    DeleteFileW(prog(L"some.iso").c_str());
    ui.page(kPageAbout);
    EXPECT_FALSE(ui.enabled(kIdPlay)) << "no game installed and no disc image";
    write_file(prog(L"some.iso"), "not a disc image");
    ui.page(kPageGame);
    EXPECT_TRUE(ui.enabled(kIdPlay)) << "the disc image is back";
  });
  // The screen decides the scale: the test's own Xvfb of 1280 × 720 gives 88.
  HDC screen = GetDC(nullptr);
  const int want = launcher_fit_dpi(GetDeviceCaps(screen, LOGPIXELSX), GetSystemMetrics(SM_CXSCREEN),
                                    GetSystemMetrics(SM_CYSCREEN));
  ReleaseDC(nullptr, screen);
  if (const char* expect = getenv("HM_TEST_EXPECT_DPI")) {
    EXPECT_EQ(dpi, atoi(expect));
  }
  EXPECT_EQ(dpi, want);
  // The frame comes from the system's metrics: under Wine without a window
  // manager the client may come out one pixel off.
  EXPECT_NEAR(client.right, scaled(kLauncherClientW, dpi), 1);
  EXPECT_NEAR(client.bottom, scaled(kLauncherClientH, dpi), 1);
}

TEST_F(Launcher, InstalledGameFoundWithoutItsDiscImage) {
  fresh_folder("");
  installed_game();
  drive([&](const Ui& ui) {
    EXPECT_TRUE(ui.visible(kIdQuick));  // installed: the Play page
    EXPECT_EQ(ui.text(kIdPlay), L"PLAY");
    EXPECT_EQ(game_id(), "QXEZ-72940");
    Picture p = render_page(ui, "play");
    const int x0 = px(kSidebarWidth) + px(kPageMargin);
    EXPECT_TRUE(p.any_in({x0, p.h - px(62), x0 + px(300), p.h - px(10)}, kOk));
    expect_selected_entry(p, kPagePlay);
    // The banner runs from the caption colour at the top (no picture here).
    EXPECT_EQ(p.at(px(kSidebarWidth) + 5, 0), kCaption);
  });
}

// Another installed game that is current stays current: the supported game's
// folder is only the fall-back for a current game that is not installed.
TEST_F(Launcher, TheCurrentInstalledGameStaysWhenTheSupportedOneIsInstalledToo) {
  fresh_folder("");
  installed_game();
  make_dirs(prog(L"jogo"));
  write_file(prog(L"jogo\\_disco.tsv"), "x\n");
  const std::string before = game_id();
  set_game_id(kSiblingSerial);
  drive([&](const Ui& ui) {
    EXPECT_EQ(game_id(), kSiblingSerial);
    EXPECT_EQ(g_launcher.game_folder, prog(L"jogo"));
    EXPECT_EQ(ui.text(kIdPlay), L"PLAY");
  });
  set_game_id(before);
}

TEST_F(Launcher, PagesOptionsAndCheats) {
  fresh_folder("");
  installed_game();
  drive([&](const Ui& ui) {
    ui.page(kPageGraphics);
    EXPECT_TRUE(ui.visible(kIdOption + 5));
    EXPECT_TRUE(ui.visible(kIdBrowse));
    EXPECT_FALSE(ui.visible(kIdQuick));
    EXPECT_EQ(ui.text(kIdOption + 5), L"60 FPS");
    ui.command(kIdOption + 5);
    EXPECT_EQ(ui.text(kIdOption + 5), L"120 FPS");
    EXPECT_EQ(ui.text(kIdQuick + 3), L"120 FPS");
    EXPECT_EQ(ini_int(L"graficos", L"fps60"), 2);
    ui.command(kIdOption + 5);  // wraps forward
    EXPECT_EQ(ui.text(kIdOption + 5), L"30 FPS");
    // A press in the left third steps back.
    RECT r;
    GetWindowRect(ui.item(kIdOption + 5), &r);
    SetCursorPos(r.left + 5, (r.top + r.bottom) / 2);
    ui.command(kIdOption + 5);
    SetCursorPos(0, 0);
    EXPECT_EQ(ui.text(kIdOption + 5), L"120 FPS");
    ui.command(kIdQuick + 1);  // Resolution: "Match monitor" → "480 x 272 (PSP)"
    EXPECT_EQ(ui.text(kIdOption + 1), L"480 x 272 (PSP)");
    EXPECT_EQ(ini_int(L"graficos", L"resolucao"), 1);
    ui.command(kIdQuick + 1);
    ui.command(kIdQuick + 1);
    EXPECT_EQ(ini_int(L"graficos", L"resolucao"), 4);
    // Each quick setting steps its own row: the Graphics page's button and the ini follow it.
    struct Quick {
      int quick, row;
      const wchar_t* key;
      const wchar_t* text;
      int value;
    } quicks[] = {
        {0, 0, L"renderizador", L"Vulkan", 2},  // from Direct3D 11, the default under Wine
        {2, 2, L"tela", L"Fullscreen", 2},
        {3, 5, L"fps60", L"30 FPS", 0},
    };
    for (const Quick& q : quicks) {
      ui.command(kIdQuick + q.quick);
      EXPECT_EQ(ui.text(kIdQuick + q.quick), q.text) << "quick setting " << q.quick;
      EXPECT_EQ(ui.text(kIdOption + q.row), q.text) << "quick setting " << q.quick;
      EXPECT_EQ(ini_int(L"graficos", q.key), q.value) << "quick setting " << q.quick;
    }
    EXPECT_EQ(ui.text(kIdOption + kTexturesRow), L"Original") << "no quick setting touches Textures";
    Picture graphics = render_page(ui, "graphics");
    expect_selected_entry(graphics, kPageGraphics);

    ui.page(kPageCheats);
    EXPECT_TRUE(ui.visible(kIdCheat));
    EXPECT_FALSE(ui.visible(kIdOption));
    // The supported disc: only the master switch and fast-forward.
    EXPECT_TRUE(ui.enabled(kIdCheat + 0));
    EXPECT_FALSE(ui.enabled(kIdCheat + 3));
    EXPECT_TRUE(ui.enabled(kIdCheat + 5));
    ui.command(kIdCheat + 5);
    ui.command(kIdCheat + 5);
    EXPECT_EQ(ui.text(kIdCheat + 5), L"x3");
    ui.command(kIdCheat + 0);
    EXPECT_EQ(ui.text(kIdCheat + 0), L"Off");
    EXPECT_FALSE(ui.enabled(kIdCheat + 5));
    render_page(ui, "cheats");

    ui.page(kPageMods);
    EXPECT_TRUE(ui.visible(kIdModsFolder));
    EXPECT_FALSE(ui.visible(kIdModsAll));  // no mods
    ui.page(kPageAbout);
    EXPECT_TRUE(ui.visible(kIdLogs));
    EXPECT_TRUE(ui.visible(kIdSaves));
    render_page(ui, "about");
    ui.page(kPageControls);
    render_page(ui, "controls");
  });
  // The launcher's file, read by its own reader.
  EXPECT_EQ(read_file(prog(L"cheats.ini")),
            "enabled=0\r\nshow_opponent_cards=0\r\npanel_corner=1\r\ndp_multiplier=1\r\nunlock_on_start=0\r\n"
            "fast_forward=3\r\nno_banlist=0\r\nfree_copies=0\r\n");
  launcher_cheats_load();
  const int want[kCheatRows] = {0, 0, 1, 0, 0, 2, 0, 0};
  for (int i = 0; i < kCheatRows; i++) EXPECT_EQ(g_launcher.cheat_index[i], want[i]) << i;
}

TEST_F(Launcher, OlderCheatSettingsWithoutCheatsIni) {
  fresh_folder("");
  make_dirs(prog(L"mods\\Cheats"));
  write_file(prog(L"mods\\Cheats\\config.ini"), "dp_multiplier=5\nfast_forward=8\n");
  write_file(prog(L"mods\\Cheats\\disabled"), "");
  launcher_cheats_load();
  const int want[kCheatRows] = {0, 0, 1, 4, 0, 7, 0, 0};
  for (int i = 0; i < kCheatRows; i++) EXPECT_EQ(g_launcher.cheat_index[i], want[i]) << i;
  // With cheats.ini the old files are not read; a long line's tail is no line of its own.
  write_file(prog(L"cheats.ini"), std::string(94, 'x') + " enabled=0\r\nfast_forward=2\r\n");
  launcher_cheats_load();
  const int from_ini[kCheatRows] = {1, 0, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < kCheatRows; i++) EXPECT_EQ(g_launcher.cheat_index[i], from_ini[i]) << i;
}

// The Mods page lists the mods whose place the player may change; CPUvsCPU keeps its own.
TEST_F(Launcher, ModsPageListsOnlyMovableMods) {
  fresh_folder("");
  make_dirs(prog(L"mods\\CPUvsCPU"));
  make_dirs(prog(L"mods\\Skins"));
  launcher_mods_refresh();
  ASSERT_EQ(g_launcher.mod_rows.size(), 1u);
  EXPECT_EQ(g_launcher.mod_rows[0].folder, "Skins");
}

// "Disable all mods" turns every mod off while any is on, then "Enable all mods"
// turns them all on again.
TEST_F(Launcher, TheAllModsButtonTurnsEveryModOffThenOn) {
  fresh_folder("");
  installed_game();
  make_dirs(prog(L"mods\\Skins"));
  make_dirs(prog(L"mods\\Voices"));
  write_file(prog(L"mods\\Voices\\disabled"), "");
  auto off = [](const wchar_t* mod) { return file_exists(prog(L"mods\\") + mod + L"\\disabled"); };
  drive([&](const Ui& ui) {
    ui.page(kPageMods);
    ASSERT_TRUE(ui.visible(kIdModsAll));
    EXPECT_EQ(ui.text(kIdModsAll), L"Disable all mods") << "one of the two is on";
    ui.command(kIdModsAll);
    EXPECT_TRUE(off(L"Skins"));
    EXPECT_TRUE(off(L"Voices"));
    EXPECT_EQ(ui.text(kIdModsAll), L"Enable all mods");
    ui.command(kIdModsAll);
    EXPECT_FALSE(off(L"Skins"));
    EXPECT_FALSE(off(L"Voices"));
    EXPECT_EQ(ui.text(kIdModsAll), L"Disable all mods");
  });
}

// The list shows the highest priority (last in the load order) on top: the
// painted rows, the wheel and the arrows all agree on that.
TEST_F(Launcher, ModsListTopIsHighestPriority) {
  fresh_folder("");
  installed_game();
  constexpr int kMods = 10;  // more than the page shows
  for (int i = 0; i < kMods; i++) make_dirs(prog(L"mods\\Mod") + std::to_wstring(i));
  const std::vector<std::string> order = mods_load_order(prog(L"mods"));
  ASSERT_EQ(order.size(), (size_t)kMods);
  write_file(prog(L"mods\\") + utf8_to_wide(order.back()) + L"\\disabled", "");
  auto wheel = [](const Ui& ui, int notches) {
    SendMessageW(ui.window, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)(120 * notches)), 0);
  };
  drive([&](const Ui& ui) {
    ui.page(kPageMods);
    const int dpi = g_launcher.dpi;
    const LRect content = page_content_rect(dpi, g_launcher.width, g_launcher.height);
    const int visible = mods_visible_rows(content, dpi);
    ASSERT_LT(visible, kMods);
    // The top row is the switched-off mod: its switch is not lit; the next one's is.
    Picture p = render_page(ui, "mods_order");
    for (int n : {0, 1}) {
      const LRect r = mods_row_rect(content, n, 0, dpi);
      const int mid = (r.top + r.bottom) / 2;
      const RECT toggle{r.left + px(62), mid - px(12), r.left + px(108), mid + px(12)};
      EXPECT_EQ(p.any_in(toggle, kGold), n != 0) << "row " << n;
    }
    // Wheel down shows the lower rows, as far as the last one; wheel up comes back.
    struct Turn {
      int notches, scroll;
    } turns[] = {{-1, 1}, {-20, kMods - visible}, {1, kMods - visible - 1}, {20, 0}};
    for (const Turn& t : turns) {
      wheel(ui, t.notches);
      EXPECT_EQ(g_launcher.mods_scroll, t.scroll) << "after " << t.notches << " notches";
    }
    // Up raises a mod one place (later in the load order), Down lowers it.
    struct Press {
      int row;
      ModRowPart part;
      int new_row;
    } presses[] = {{1, kModRowUp, 0}, {0, kModRowDown, 1}, {2, kModRowUp, 1}};
    for (const Press& press : presses) {
      const std::vector<std::string> before = mods_load_order(prog(L"mods"));
      const std::string moved = before[kMods - 1 - press.row];
      const LRect r = mods_row_rect(content, press.row, 0, dpi);
      const LRect b = mods_row_button_rect(r.top, r.right, r.bottom, press.part, dpi);
      ui.click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
      const std::vector<std::string> after = mods_load_order(prog(L"mods"));
      ASSERT_EQ(after.size(), (size_t)kMods);
      EXPECT_EQ(after[kMods - 1 - press.new_row], moved) << "row " << press.row << " part " << press.part;
    }
  });
}

// Enhanced textures and the older TexturasPC pack are never on together:
// switching Enhanced on switches TexturasPC off, where that pack exists.
TEST_F(Launcher, EnhancedTexturesSwitchTheOtherPackOff) {
  auto exists = [](const wchar_t* name) { return GetFileAttributesW(prog(name).c_str()) != INVALID_FILE_ATTRIBUTES; };
  for (bool other_pack : {true, false}) {
    fresh_folder("");
    installed_game();
    make_dirs(prog(L"mods\\EnhancedTextures"));
    write_file(prog(L"mods\\EnhancedTextures\\disabled"), "");
    if (other_pack) make_dirs(prog(L"mods\\TexturasPC"));
    drive([&](const Ui& ui) {
      ui.page(kPageGraphics);
      const int id = kIdOption + kTexturesRow;
      EXPECT_EQ(ui.text(id), L"Original") << other_pack;
      ui.command(id);
      EXPECT_EQ(ui.text(id), L"Enhanced") << other_pack;
      EXPECT_FALSE(exists(L"mods\\EnhancedTextures\\disabled")) << other_pack;
      EXPECT_EQ(exists(L"mods\\TexturasPC\\disabled"), other_pack) << "TexturasPC is switched off";
      EXPECT_EQ(exists(L"mods\\TexturasPC"), other_pack) << "no folder made for a pack that is not there";
      ui.command(id);
      EXPECT_EQ(ui.text(id), L"Original") << other_pack;
      EXPECT_TRUE(exists(L"mods\\EnhancedTextures\\disabled")) << other_pack;
      EXPECT_EQ(exists(L"mods\\TexturasPC\\disabled"), other_pack) << "Original leaves TexturasPC as it was";
    });
  }
}

// The owner-drawn status-bar buttons: PLAY gold, lighter when pressed, and in
// the disabled colours when it cannot be pressed (its gold means "ready").
TEST_F(Launcher, StatusBarButtonsFollowTheirState) {
  fresh_folder("");
  installed_game();
  drive([&](const Ui& ui) {
    struct Look {
      int id;
      UINT state;
      COLORREF fill;
      const char* what;
    } looks[] = {
        {kIdPlay, 0, kGold, "PLAY"},
        {kIdPlay, ODS_SELECTED, kLightGold, "PLAY pressed"},
        {kIdPlay, ODS_DISABLED, kDisabled, "PLAY disabled"},
        {kIdStop, 0, kButton, "Stop"},
        {kIdStop, ODS_DISABLED, kDisabled, "Stop disabled"},
    };
    for (const Look& l : looks) {
      RECT r;
      GetClientRect(ui.item(l.id), &r);
      Picture p = draw_into(r.right, r.bottom, [&](HDC dc) {
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = (UINT)l.id;
        item.itemState = l.state;
        item.hwndItem = ui.item(l.id);
        item.hDC = dc;
        item.rcItem = r;
        launcher_draw_item(&item);
      });
      EXPECT_EQ(p.at(px(6), r.bottom / 2), l.fill) << l.what;
    }
  });
}

// Until the game is installed the status line says what the player must do
// next: choose a disc image while none is there (none chosen, or the chosen
// file gone), else install.
TEST_F(Launcher, StatusLineSaysWhatIsMissing) {
  const std::wstring iso = prog(L"status.iso");
  const struct {
    const char* what;
    bool iso_there, installed;
    std::string iso_line;
    const wchar_t* line;
    COLORREF colour;
  } cases[] = {
      {"no disc image chosen", false, false, "", L"Choose the game ISO in the Game page", kWarning},
      {"the chosen file gone", false, false, wide_to_utf8(iso), L"Choose the game ISO in the Game page", kWarning},
      {"a disc image there", true, false, wide_to_utf8(iso), L"Not installed yet \u2014 press INSTALL AND PLAY", kWarning},
      {"installed", false, true, "", L"\u2713 Ready to play", kOk},
  };
  for (const auto& c : cases) {
    DeleteFileW(iso.c_str());
    fresh_folder(c.iso_line);
    if (c.iso_there) write_file(iso, "not a disc image");
    if (c.installed) installed_game();
    drive([&](const Ui& ui) {
      Picture p = render_page(ui, "status");
      const RECT area{px(kSidebarWidth) + px(kPageMargin), p.h - px(62), p.w - px(kPageMargin) - px(310),
                      p.h - px(10)};
      const int w = area.right - area.left, h = area.bottom - area.top;
      EXPECT_TRUE(p.same_as(area, painted_line(w, h, c.line, c.colour, kFontBody, kCaption, 0)))
          << c.what << ": want \"" << wide_to_utf8(c.line) << "\"";
    });
  }
  DeleteFileW(iso.c_str());
}

// The bar runs once over the whole installation: copying the disc image fills
// its first 40 %, the translation the rest. Here the translator is missing, so
// the run ends where the copy ended, at 40 %, not at a full bar.
TEST_F(Launcher, TheCopyFillsOnlyItsShareOfTheBar) {
  const std::wstring iso = prog(L"..\\..\\demo\\demo.iso");
  ASSERT_NE(GetFileAttributesW(iso.c_str()), INVALID_FILE_ATTRIBUTES) << "the demo disc image is built with the tests";
  fresh_folder(wide_to_utf8(iso));
  drive([&](const Ui& ui) {
    ui.command(kIdPlay);
    // Until the window has taken the result too: closing it sooner asks whether to cancel.
    for (int waited = 0; waited < 60000 && g_launcher.install_running; waited += 20) Sleep(20);
    ASSERT_FALSE(g_launcher.install_running) << "the installation still runs after 60 s";
    ASSERT_TRUE(g_launcher.install_done);
    EXPECT_FALSE(g_launcher.install_ok) << "no translator in the test's folder";
    EXPECT_NEAR(g_launcher.install_permille.load(), 400, 1);
  });
  fresh_folder("");
}

// A cheat row that cannot be changed says so in its label's colour: all but the
// master switch while it is Off, and on the supported disc all but the master
// switch and fast-forward. The help lines say the same: on the supported disc
// the rows that do nothing there say so, fast-forward keeps its own help.
TEST_F(Launcher, GreyedCheatRowsDrawTheirLabelsDisabled) {
  constexpr COLORREF kText = RGB(0xEC, 0xF0, 0xFA), kDisabledText = RGB(0x60, 0x6A, 0x8A),
                     kMuted = RGB(0x8E, 0x9A, 0xBC);
  const std::string before = game_id();
  for (bool supported : {true, false}) {
    fresh_folder("");
    installed_game();
    if (!supported) {
      make_dirs(prog(L"jogo"));
      write_file(prog(L"jogo\\_disco.tsv"), "x\n");
      set_game_id(kSiblingSerial);
    }
    drive([&](const Ui& ui) {
      ui.page(kPageCheats);
      for (bool master : {true, false}) {
        if (!master) ui.command(kIdCheat + 0);
        ASSERT_EQ(ui.text(kIdCheat + 0), master ? L"On" : L"Off");
        Picture p = render_page(ui, master ? "cheats_on" : "cheats_off");
        const int x0 = px(kSidebarWidth) + px(kPageMargin), x1 = p.w - px(kPageMargin);
        for (int i = 0; i < kCheatRows; i++) {
          const bool greyed = i != 0 && (!master || (supported && i != 5));
          const RECT label{x0, px(100 + 56 * i), x1 - px(300), px(100 + 56 * i) + px(24)};
          EXPECT_EQ(p.any_in(label, kText), !greyed)
              << "row " << i << (supported ? ", supported disc" : ", other game") << ", master " << master;
          EXPECT_EQ(p.any_in(label, kDisabledText), greyed)
              << "row " << i << (supported ? ", supported disc" : ", other game") << ", master " << master;
          const std::wstring help = !supported ? g_cheat_rows[i].help
                                    : i == 0   ? kCheatHelpSupportedMaster
                                    : i == 5   ? g_cheat_rows[i].help
                                               : kCheatHelpSupportedOther;
          const RECT help_rect{x0, px(100 + 56 * i) + px(24), x1 - px(290), px(100 + 56 * i) + px(44)};
          const int hw = help_rect.right - help_rect.left, hh = help_rect.bottom - help_rect.top;
          EXPECT_TRUE(p.same_as(help_rect, painted_line(hw, hh, help, greyed ? kDisabledText : kMuted)))
              << "help of row " << i << (supported ? ", supported disc" : ", other game") << ", master " << master
              << ": want \"" << wide_to_utf8(help) << "\"";
        }
      }
    });
  }
  set_game_id(before);
}

// While an installation runs, the window keeps the settings still: every
// command but Quit and the two folder buttons is dropped, and the Controls
// page's buttons stay disabled however often the progress repaints. A real
// installation is over before a press could land; the window sees one only
// through these flags, so the test raises them itself.
TEST_F(Launcher, WhileInstallingTheSettingsStayPut) {
  fresh_folder("");
  installed_game();
  drive([&](const Ui& ui) {
    ui.page(kPageControls);
    ASSERT_TRUE(ui.enabled(kIdBinding));
    g_launcher.install_done = false;
    g_launcher.install_running = true;
    render_page(ui, "controls_installing");
    EXPECT_FALSE(ui.enabled(kIdBinding)) << "keyboard slot, after a repaint";
    EXPECT_FALSE(ui.enabled(kIdBinding + 3)) << "controller slot, after a repaint";
    EXPECT_FALSE(ui.enabled(kIdRestore)) << "Restore defaults, after a repaint";
    const struct {
      int id;
      const char* what;
      std::function<bool()> acted;
    } presses[] = {
        {kIdOption + 5, "Frame rate option", [] { return ini_int(L"graficos", L"fps60") != -1; }},
        {kIdQuick + 1, "Resolution quick setting", [] { return ini_int(L"graficos", L"resolucao") != -1; }},
        {kIdCheat + 5, "Fast-forward cheat", [] { return file_exists(prog(L"cheats.ini")); }},
        {kIdBinding, "keyboard capture", [] { return g_launcher.capture_slot != -1; }},
        {kIdRestore, "Restore defaults", [] { return ini_int(L"bindings", L"up_key0") != -1; }},
    };
    for (const auto& press : presses) {
      ui.command(press.id);
      EXPECT_FALSE(press.acted()) << press.what << " acted during the installation";
    }
    EXPECT_EQ(ui.text(kIdOption + 5), L"60 FPS");
    EXPECT_EQ(ui.text(kIdCheat + 5), L"x1 (normal)");
    g_launcher.capture_slot = -1;
    g_launcher.install_running = false;  // Quit would ask first
  });
}

TEST_F(Launcher, KeyboardCaptureAndDefaults) {
  fresh_folder("");
  installed_game();
  drive([&](const Ui& ui) {
    ui.page(kPageControls);
    EXPECT_TRUE(ui.visible(kIdBinding));
    EXPECT_TRUE(ui.visible(kIdRestore));
    EXPECT_EQ(ui.text(kIdBinding + 3), L"D-pad Up");
    SetForegroundWindow(ui.window);
    ui.command(kIdBinding);  // Up, keyboard
    EXPECT_EQ(ui.text(kIdBinding), L"Press a key...");
    HWND focus = ui.item(kIdBinding);
    for (WPARAM ignored : {WPARAM(VK_F5), WPARAM('P'), WPARAM(VK_F1)}) PostMessageW(focus, WM_KEYDOWN, ignored, 1);
    Sleep(200);
    EXPECT_EQ(ui.text(kIdBinding), L"Press a key...");
    PostMessageW(focus, WM_KEYDOWN, 'J', 1);
    EXPECT_TRUE(ui.wait_text(kIdBinding, key_label('J')));
    EXPECT_EQ(ini_int(L"bindings", L"up_key0"), 'J');
    EXPECT_EQ(ini_int(L"bindings", L"up_key1"), 0);
    EXPECT_EQ(ini_int(L"bindings", L"up_key2"), 0);
    EXPECT_EQ(ini_int(L"controles", L"teclado_mouse_pc"), 1);
    // Escape cancels; Delete clears.
    ui.command(kIdBinding + 3);
    EXPECT_EQ(ui.text(kIdBinding + 3), L"Press a button...");
    PostMessageW(focus, WM_KEYDOWN, 'K', 1);  // keys never bind the controller slot
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(ui.wait_text(kIdBinding + 3, L"D-pad Up"));
    ui.command(kIdBinding + 4);  // Down
    PostMessageW(focus, WM_KEYDOWN, VK_DELETE, 1);
    EXPECT_TRUE(ui.wait_text(kIdBinding + 4, L"Unbound"));
    EXPECT_EQ(ini_int(L"bindings", L"down_key0"), 0);
    ui.command(kIdRestore);
    EXPECT_EQ(ini_int(L"bindings", L"down_key0"), 0x28);
    EXPECT_EQ(ini_int(L"bindings", L"down_key1"), 'S');
    EXPECT_EQ(ini_int(L"bindings", L"up_key0"), 0x26);
    EXPECT_EQ(ini_int(L"bindings", L"r_pad"), 0x20200);
    EXPECT_EQ(ui.text(kIdBinding + 4), key_label(0x28) + L" / " + key_label('S'));
    // An unanswered capture ends by itself after 15 seconds: armed now, it is
    // abandoned by a page switch instead.
    ui.command(kIdBinding + 8);
    ui.page(kPageAbout);
    EXPECT_EQ(ui.text(kIdBinding + 8), key_label(0x25) + L" / " + key_label('A'));
  });
  int values = 0;
  for (int r = 0; r < kBindingActions; r++)
    for (int slot = 0; slot < 4; slot++)
      if (ini_int(L"bindings", binding_ini_key(r, slot).c_str()) >= 0) values++;
  EXPECT_EQ(values, 52);
}

TEST_F(Launcher, StoryLpBox) {
  fresh_folder("");
  installed_game();
  make_dirs(prog(L"mods\\VuduvED"));
  write_file(prog(L"mods\\VuduvED\\disabled"), "off\n");
  drive([&](const Ui& ui) {
    ui.page(kPageMods);
    const LRect content = page_content_rect(g_launcher.dpi, g_launcher.width, g_launcher.height);
    PostMessageW(ui.window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(content.left + px(200), content.top + px(10)));
    HWND box = wait_window(L"HallowmereLpBox");
    ASSERT_TRUE(box);
    HWND edit = GetDlgItem(box, 301);
    EXPECT_EQ(text_of(edit), L"8000");
    SetWindowTextW(edit, L"99");
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    HWND message = wait_window(L"#32770");
    ASSERT_TRUE(message);
    PostMessageW(message, WM_COMMAND, IDOK, 0);
    wait_gone(message);
    EXPECT_TRUE(IsWindow(box));  // a refused value keeps the box open
    EXPECT_EQ(GetFileAttributesW(prog(L"mods\\VuduvED\\config.ini").c_str()), INVALID_FILE_ATTRIBUTES);
    SetWindowTextW(edit, L"12000");
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_TRUE(wait_gone(box));
    EXPECT_EQ(story_lp_parse(read_file(prog(L"mods\\VuduvED\\config.ini"))), 12000);
    // Now enabled, the row has its Edit button; Escape closes the box without writing.
    const LRect row = mods_row_rect(content, 0, 0, g_launcher.dpi);
    const LRect edit_button = mods_row_button_rect(row.top, row.right, row.bottom, kModRowEdit, g_launcher.dpi);
    Picture mods = render_page(ui, "mods");
    EXPECT_EQ(mods.at(edit_button.left + px(4), (edit_button.top + edit_button.bottom) / 2), RGB(0x26, 0x2E, 0x4C));
    PostMessageW(ui.window, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(edit_button.left + px(5), (edit_button.top + edit_button.bottom) / 2));
    box = wait_window(L"HallowmereLpBox");
    ASSERT_TRUE(box);
    edit = GetDlgItem(box, 301);
    EXPECT_EQ(text_of(edit), L"12000");
    SetWindowTextW(edit, L"500");
    PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(wait_gone(box));
    EXPECT_EQ(story_lp_parse(read_file(prog(L"mods\\VuduvED\\config.ini"))), 12000);
  });
  EXPECT_EQ(GetFileAttributesW(prog(L"mods\\VuduvED\\disabled").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Launcher, StopEndsAGameThatIgnoresClose) {
  fresh_folder("");
  installed_game();
  _wputenv(L"HM_TEST_GAME_IGNORES_CLOSE=1");
  DWORD stopped_after = 0;
  drive([&](const Ui& ui) {
    ui.command(kIdPlay);
    EXPECT_EQ(ui.text(kIdPlay), L"PLAYING...");
    EXPECT_FALSE(ui.enabled(kIdPlay));
    EXPECT_TRUE(ui.enabled(kIdStop));
    EXPECT_FALSE(ui.enabled(kIdQuick));  // options wait for the game to end
    ASSERT_TRUE(wait_window(L"HallowmereVantor", false, 10000));
    ui.post_command(kIdStop);
    HWND question = wait_window(L"HmDarkMsgBox");
    ASSERT_TRUE(question);
    const DWORD start = GetTickCount();
    PostMessageW(question, WM_KEYDOWN, 'Y', 1);
    EXPECT_TRUE(ui.wait_text(kIdPlay, L"PLAY", 10000));
    stopped_after = GetTickCount() - start;
    EXPECT_TRUE(ui.enabled(kIdPlay));
    EXPECT_FALSE(wait_window(L"HallowmereVantor", false, 200));
  });
  EXPECT_GE(stopped_after, 3500u);  // it was given its 4 seconds
}

LRESULT CALLBACK refuse_creation(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  return msg == WM_NCCREATE ? FALSE : DefWindowProcW(w, msg, wp, lp);
}

TEST_F(Launcher, WindowThatCannotBeCreatedIsAnError) {
  fresh_folder("");
  // The launcher's class taken by one whose windows refuse to be created.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = refuse_creation;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kLauncherClass;
  UnregisterClassW(kLauncherClass, wc.hInstance);
  ASSERT_TRUE(RegisterClassW(&wc));
  bool told = false;
  std::thread player([&] {
    HWND box = wait_window(L"HmDarkMsgBox");
    told = box != nullptr;
    if (box) PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_main(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  player.join();
  UnregisterClassW(kLauncherClass, wc.hInstance);
  EXPECT_TRUE(told) << "a message box says so";
  EXPECT_NE(err.find("[launcher] a janela do lancador nao pode ser criada"), std::string::npos) << err;
}

TEST_F(Launcher, ProgressFillsOnlyAboveEightPixels) {
  const int dpi = g_launcher.dpi, eight = scaled(8, dpi);
  for (int permille : {0, 20, 35, 40, 45, 50, 500, 1000}) {
    const RECT r{0, 0, 200, 24};
    Picture p = draw_into(200, 24, [&](HDC dc) { draw_progress_bar(dc, r, permille); });
    const int filled = MulDiv(200, permille, 1000);
    const bool gold = filled > eight;
    EXPECT_EQ(p.at(4, 12) == kGold, gold) << permille;
    EXPECT_EQ(p.any_in({0, 0, 200, 24}, kGold), gold) << "no gold sliver at " << permille;
    EXPECT_EQ(p.at(60, 12), permille >= 500 ? kGold : kLine) << permille;
    EXPECT_EQ(p.at(198 - 4, 12), permille == 1000 ? kGold : kLine) << permille;
  }
}

// What the launcher handed to the shell, in place of opening it.
std::mutex g_opened_lock;
std::vector<std::wstring> g_opened;
void record_open(const std::wstring& target) {
  std::lock_guard<std::mutex> hold(g_opened_lock);
  g_opened.push_back(target);
}
std::vector<std::wstring> opened_since_last_look() {
  std::lock_guard<std::mutex> hold(g_opened_lock);
  return std::exchange(g_opened, {});
}

// Against the script's local HTTPS server: HM_UPDATE_HOST names it, HM_TEST_UPDATE_TAG
// is the tag that must be offered ("" for none), HM_TEST_UPDATE_MARKER the file the
// server writes after each answer.
TEST(UpdateCheckLive, OffersOnlyANewerRelease) {
  // Copies: changing the environment may free what getenv returned.
  auto env = [](const char* name) { return getenv(name) ? std::string(getenv(name)) : std::string(); };
  if (!getenv("HM_UPDATE_HOST") || !getenv("HM_TEST_UPDATE_TAG")) GTEST_SKIP() << "needs the test server";
  const std::string want = env("HM_TEST_UPDATE_TAG"), marker = env("HM_TEST_UPDATE_MARKER"),
                    notes_file = env("HM_TEST_UPDATE_NOTES_FILE");
  // The expected notes come as a UTF-8 file: they hold letters beyond ASCII.
  const std::string want_notes = notes_file.empty() ? std::string() : read_file(utf8_to_wide(notes_file));
  _wputenv(L"VANTORLAUNCHER=");
  fresh_folder("");
  installed_game();
  if (!marker.empty()) DeleteFileA(marker.c_str());
  auto served = [&] { return !marker.empty() && GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES; };
  drive([&](const Ui& ui) {
    if (!want.empty()) {
      EXPECT_TRUE(ui.wait_text(kIdUpdate, L"Update available: " + utf8_to_wide(want), 15000));
      EXPECT_TRUE(ui.visible(kIdUpdate));
      // However the notes close, the launcher is usable again: enabled, and a
      // real click on a sidebar entry turns its page. Only "Update now" opens
      // the release page.
      struct Close {
        const char* how;
        UINT msg;
        WPARAM wp;
        int page;
        bool opens;
      } closes[] = {
          {"Later", WM_COMMAND, 2, kPageAbout, false},
          {"Escape", WM_KEYDOWN, VK_ESCAPE, kPageMods, false},
          {"close box", WM_SYSCOMMAND, SC_CLOSE, kPageGame, false},
          {"Update now", WM_COMMAND, 1, kPageControls, true},
      };
      g_launcher.open_in_shell = record_open;
      for (const Close& c : closes) {
        ui.post_command(kIdUpdate);
        HWND notes = wait_window(L"HallowmereUpdateNotes");
        ASSERT_TRUE(notes) << "notes window, to close with " << c.how;
        if (c.page == kPageAbout) {
          HWND edit = FindWindowExW(notes, nullptr, L"EDIT", nullptr);
          wchar_t text[512] = {};
          GetWindowTextW(edit, text, 512);
          if (!want_notes.empty()) {
            EXPECT_EQ(std::wstring(text), utf8_to_wide(want_notes));
          }
        }
        EXPECT_FALSE(IsWindowEnabled(ui.window)) << "the notes are modal";
        PostMessageW(notes, c.msg, c.wp, 0);
        ASSERT_TRUE(wait_gone(notes)) << "notes window closing with " << c.how;
        bool enabled = false;
        for (int waited = 0; waited < 10000 && !(enabled = IsWindowEnabled(ui.window)); waited += 20) Sleep(20);
        EXPECT_TRUE(enabled) << "launcher enabled again after " << c.how;
        if (!enabled) continue;
        POINT at{2, entry_middle(c.page)};
        ClientToScreen(ui.window, &at);
        SetCursorPos(at.x, at.y);
        // The press and release carry the position themselves: the cursor move above
        // reaches the X server on its own time, and a press sent before it lands
        // would fall where the cursor was left.
        INPUT press[2] = {};
        for (INPUT& in : press) {
          in.type = INPUT_MOUSE;
          in.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
          in.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
        }
        press[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
        press[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
        SendInput(2, press, sizeof(INPUT));
        bool turned = false;
        for (int waited = 0; waited < 10000 && !(turned = g_launcher.page == c.page); waited += 20) Sleep(20);
        EXPECT_TRUE(turned) << "sidebar click after " << c.how << " left the launcher on page " << g_launcher.page;
        SetCursorPos(0, 0);
        // The page turned on the launcher's thread, after the notes had answered.
        const std::vector<std::wstring> want_opened =
            c.opens ? std::vector<std::wstring>{update_results().url} : std::vector<std::wstring>{};
        EXPECT_EQ(opened_since_last_look(), want_opened) << c.how;
      }
      EXPECT_FALSE(update_results().url.empty());
      g_launcher.open_in_shell = shell_open;
      return;
    }
    // Nothing may show: wait for the answer (or the failure) and a little more.
    for (int i = 0; i < 250 && !served(); i++) Sleep(20);
    Sleep(served() ? 1500 : 4000);
    EXPECT_FALSE(ui.visible(kIdUpdate));
    EXPECT_EQ(ui.text(kIdUpdate), L"Update available");
  });
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--dados") == 0) return run_stand_in_game();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
