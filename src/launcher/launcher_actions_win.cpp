// What the launcher's buttons do: the game folder and whether it is installed,
// starting the game, the installation worker, and the files the game reads at
// its next start (Enhanced Textures markers, mods, cheats, Story LP, bindings).
#include <windows.h>

#include <cstdio>

#include "disc/installer.h"
#include "extensions/cheats.h"
#include "extensions/mods.h"
#include "runtime/safe_files.h"
#include "host/bindings.h"
#include "host/input.h"
#include "host/pads.h"
#include "host/pads_win.h"
#include "launcher/dark_kit.h"
#include "launcher/launcher_state.h"
#include "runtime/host_helpers.h"
#include "runtime/translator_driver.h"
#include "textures/tex_service.h"

namespace {

// Child ids of the Story LP box. They are passed when its controls are created and compared in its
// WM_COMMAND and WM_DRAWITEM handling.
constexpr int kLpEdit = 301, kLpOk = 302, kLpCancel = 303;

bool is_folder(const std::wstring& path) {
  // A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set. It would pass the
  // directory test on its own, so it is checked first.
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool installed_at(const std::string& serial) {
  // Same test as check_installed, but for any serial's folder beside the program rather than the
  // current game folder.
  return file_exists(exe_dir() + game_folder_name(serial) + L"\\_disco.tsv");
}

void set_status(const std::wstring* status, const std::wstring* progress) {
  // The installation worker calls this from its own thread. Both strings are therefore changed
  // under status_lock, and a null pointer leaves that text as it is.
  std::lock_guard<std::mutex> held(g_launcher.status_lock);
  if (status) g_launcher.status_text = *status;
  if (progress) g_launcher.progress_text = *progress;
}

void install_progress(double fraction, const wchar_t* text, void* user) {
  // user is the current stage's two-element range from InstallRanges. It turns the stage's own
  // fraction into the overall permille, and a null text blanks the progress line.
  g_launcher.install_permille.store(progress_permille(fraction, static_cast<const double*>(user)));
  const std::wstring step = text ? text : L"";
  set_status(nullptr, &step);
}

// Copied by value into the worker thread, so the worker never reads g_launcher fields that the
// window may change meanwhile.
struct InstallJob {
  bool from_disc_image, prepare_textures;
  std::wstring iso_path, game_folder, texture_folder;
  int card_style;
  std::string serial;  // the current one when the installation started
};

// Runs on the worker thread and does the stages in order: extraction (disc image only),
// translation and texture preparation. Each stage runs only if everything before it succeeded.
// Without a disc image, ok starts true and the game folder is translated as it stands.
void start_install_body(InstallJob job) {
  std::wstring status;
  InstallRanges ranges = install_ranges(job.prepare_textures, job.from_disc_image);
  bool ok = true;
  if (job.from_disc_image) ok = install_iso(job.iso_path, job.game_folder, install_progress, ranges.install, &status);
  if (ok) {
    // The current serial is the main thread's (the painter reads it): the
    // timer makes this one current once the worker is joined.
    std::string serial = installed_serial(job.game_folder);
    // The serial comes from the folder itself when it names one. Otherwise the job's serial is
    // used.
    if (serial.empty()) serial = job.serial;
    ok = run_translator_locked(serial, job.game_folder, install_progress, ranges.translate, &status);
  }
  if (ok && job.prepare_textures) {
    std::wstring texture_status;
    // Texture preparation does not change ok. Its outcome reaches the player only through its
    // message, which replaces the earlier status whenever it is non-empty.
    pack_prepare(job.texture_folder, exe_dir(), job.card_style, install_progress, ranges.textures, &texture_status);
    if (!texture_status.empty()) status = texture_status;
  }
  set_status(&status, nullptr);
  g_launcher.install_ok.store(ok);  // before done: whoever sees done sees the result
  g_launcher.install_done.store(true);
}

bool ask_enhanced_textures() {
  // Only an explicit Yes counts; No or closing the box means no.
  return dark_message_box(
             g_launcher.window,
             L"The Enhanced Textures package was found. Prepare it now and switch to Enhanced textures?\n\nThis takes a "
             L"few extra minutes and uses about 5 GB of disk space for the texture cache, but the game then starts "
             L"smooth, without stutter. You can change Textures later on the Graphics page.",
             kLauncherCaption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

std::wstring story_lp_folder() { return exe_dir() + L"mods\\VuduvED"; }
std::wstring story_lp_path() { return story_lp_folder() + L"\\config.ini"; }

// --- the Story LP box ---
struct LpBox {
  // The box's edit control, set while the box is open and cleared when it closes.
  HWND edit = nullptr;
  // Written by lp_box_wnd_proc, and read and reset by the modal loop in story_lp_box.
  int result = 0;  // 0 open, 1 OK, 2 cancel
} g_lp_box;

void register_lp_box_class() {
  // The class is registered at most once per run, however often the box is opened.
  static bool done = false;
  if (done) return;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = lp_box_wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = brush_for_color(dark::kBody);
  wc.lpszClassName = L"HallowmereLpBox";
  RegisterClassW(&wc);
  done = true;
}

HWND lp_box_child(HWND box, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD ex, int id, int x, int y,
                  int w, int h) {
  // Positions and sizes are given in 96-DPI units and scaled with px, so callers lay the box out
  // as at 96 dpi.
  HWND c = CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, px(x), px(y), px(w), px(h), box,
                           (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(c, WM_SETFONT, (WPARAM)g_launcher.fonts[kFontBody], TRUE);
  return c;
}

bool write_story_lp(int value) { return fs_write_text_replace(story_lp_path(), story_lp_file_text(value)); }

// One OK press: true when the value was taken (and the box may close).
bool lp_box_accept(HWND box) {
  wchar_t text[16] = {};
  GetWindowTextW(g_lp_box.edit, text, 16);
  // _wtoi gives 0 for empty text, which fails the range check. An entry of "50" also fails,
  // showing the message while the box stays open.
  const int value = _wtoi(text);
  if (story_lp_in_range(value)) {
    write_story_lp(value);
    return true;
  }
  MessageBoxW(box, L"Enter a number between 100 and 99999.", L"Story Duel LP", MB_ICONINFORMATION);
  // Without this reset, the modal loop would run accept again on every turn without waiting for a
  // new press.
  g_lp_box.result = 0;
  SetFocus(g_lp_box.edit);
  return false;
}

// --- bindings ---

void caption(int id, const std::wstring& text) {
  HWND b = control(id);
  if (!b) return;
  SetWindowTextW(b, text.c_str());
  // The text is replaced and the control repainted without erasing its background first.
  InvalidateRect(b, nullptr, FALSE);
}

void ini_write(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  fs_ini_write(ini_path(), section, key, value);
}

uint32_t xinput_capture_mask() {
  // The four pads are ORed together. A pad whose state cannot be read, or a missing xinput_state
  // hook, contributes nothing.
  uint32_t mask = 0;
  for (u32 pad = 0; pad < 4; pad++) {
    XPadState s{};
    if (g_input_host.xinput_state && g_input_host.xinput_state(pad, &s))
      mask |= pad_state_word(s) & (kCaptureButtonMask | kLeftTriggerBit | kRightTriggerBit);
  }
  return mask;
}

}  // namespace

// --- game folder and launch ---

void game_folder_state() {
  std::string serial;
  // The disc image's serial is preferred when the image is a readable file.
  if (iso_is_file()) serial = iso_serial(g_launcher.iso_path);
  if (serial.empty()) {
    serial = game_id();
    // A moved-away disc image must not hide the supported game installed earlier.
    if (!installed_at(serial) && installed_at(kSupportedSerial)) serial = kSupportedSerial;
  }
  // The resulting serial becomes the current game, and its folder beside the program becomes the
  // game folder.
  set_game_id(serial);
  g_launcher.game_folder = exe_dir() + game_folder_name(serial);
}

void check_installed() { g_launcher.installed = file_exists(g_launcher.game_folder + L"\\_disco.tsv"); }

void launch_game() {
  wchar_t self[260] = {};
  GetModuleFileNameW(nullptr, self, 260);
  // Starts this same program again with --dados and the game folder, each quoted so paths with
  // spaces survive.
  std::wstring line = L"\"" + std::wstring(self) + L"\" --dados \"" + g_launcher.game_folder + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const std::wstring dir = exe_dir();
  // CreateProcessW may write to the command-line buffer, hence the non-const line.data(). The
  // child starts in the program's folder, or inherits the current directory when that is empty.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.empty() ? nullptr : dir.c_str(),
                      &si, &pi)) {
    dark_message_box(g_launcher.window, L"Could not start the game.", kLauncherCaption, MB_OK | MB_ICONERROR);
    return;
  }
  // The thread handle is not needed and is closed at once. The process handle is kept.
  CloseHandle(pi.hThread);
  g_launcher.game_process = pi.hProcess;
}

// --- installation ---

void start_install(bool from_disc_image) {
  // A previous worker must be joined before the thread object is reused, since assigning to a
  // joinable std::thread calls std::terminate.
  if (g_launcher.install_thread.joinable()) g_launcher.install_thread.join();
  InstallJob job{from_disc_image, false, g_launcher.iso_path, g_launcher.game_folder,
                 exe_dir() + L"mods\\EnhancedTextures\\textures", 0, game_id()};
  if (is_folder(job.texture_folder)) {
    const std::wstring marker = mod_disabled_marker(L"EnhancedTextures");
    // The package counts as switched off only when a `disabled` file, not a folder, exists in its
    // mod folder.
    const bool switched_off = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES && !is_folder(marker);
    if (!switched_off) {
      job.prepare_textures = true;
    } else if (from_disc_image && ask_enhanced_textures()) {
      set_enhanced_textures(true);
      launcher_load_settings();
      option_buttons_refresh();
      job.prepare_textures = true;
    }
  }
  // The card style comes from [graficos] in the ini; a missing key gives 0 (TCG).
  job.card_style = (int)GetPrivateProfileIntW(L"graficos", L"estilo_cartas", 0, ini_path().c_str());
  // The flags are reset before the thread starts, so the timer never sees done or ok left over
  // from an earlier run.
  g_launcher.install_running.store(true);
  g_launcher.install_done.store(false);
  g_launcher.install_ok.store(false);
  g_launcher.install_permille.store(0);
  const std::wstring empty, preparing = L"preparing...";
  set_status(&empty, &preparing);
  // The job is copied into the thread, which then owns its own strings.
  g_launcher.install_thread = std::thread(start_install_body, job);
  buttons_refresh();
}

// --- settings files ---

std::wstring mod_disabled_marker(const std::wstring& folder) { return exe_dir() + L"mods/" + folder + L"/disabled"; }

void set_enhanced_textures(bool on) {
  const std::wstring mods = launcher_mods_dir();
  if (on) {
    // Turning Enhanced on also disables TexturasPC when that folder exists, so the two packages
    // are not enabled together.
    mod_folder_set_enabled(mods, "EnhancedTextures", true);
    if (is_folder(mods + L"\\TexturasPC")) mod_folder_set_enabled(mods, "TexturasPC", false);
  } else if (is_folder(mods + L"\\EnhancedTextures")) {
    mod_folder_set_enabled(mods, "EnhancedTextures", false);
  }
}

std::wstring launcher_mods_dir() { return exe_dir() + L"mods"; }

void launcher_mods_refresh() {
  g_launcher.mod_rows.clear();
  // Only movable rows are listed on the Mods page.
  for (LauncherModRow& row : mods_launcher_list(launcher_mods_dir()))
    if (row.movable) g_launcher.mod_rows.push_back(std::move(row));
}

void launcher_cheats_load() { cheats_load_rows(cheats_ini_path(), exe_dir(), g_launcher.cheat_index); }

// The whole cheats.ini is rewritten from the current rows in the game's own format.
void launcher_cheats_write() { fs_write_text_replace(cheats_ini_path(), cheats_file_text(g_launcher.cheat_index)); }

int story_lp_read() {
  FILE* f = fs_open_read_inside(story_lp_folder(), L"config.ini");
  // A missing or unopenable file means the game default, 8000.
  if (!f) return kStoryLpDefault;
  std::string text;
  char buf[4096];
  size_t n;
  // A settings file of a few lines: more than this is no Story LP file of ours.
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
  fclose(f);
  return story_lp_parse(text);
}

LRESULT CALLBACK lp_box_wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ACTIVATE:
      // Each time the box is activated, focus returns to the edit.
      if (LOWORD(wp) && g_lp_box.edit) {
        SetFocus(g_lp_box.edit);
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // The OK button is drawn as the highlighted one.
      draw_dark_button(item, item->CtlID == kLpOk, g_launcher.fonts[kFontButton], 1000, dark::kBody);
      return TRUE;
    }
    case WM_COMMAND:
      // Commands only record the choice; the modal loop in story_lp_box acts on it.
      if (LOWORD(wp) == kLpOk) g_lp_box.result = 1;
      if (LOWORD(wp) == kLpCancel) g_lp_box.result = 2;
      return 0;
    // Close is recorded as Cancel instead of letting DefWindowProcW destroy the box, so the loop's
    // own cleanup runs.
    case WM_CLOSE: g_lp_box.result = 2; return 0;
    case WM_CTLCOLOREDIT: return (LRESULT)dark_control_colors((HDC)wp, dark::kPanel);
    case WM_CTLCOLORSTATIC: return (LRESULT)dark_control_colors((HDC)wp, dark::kBody);
    default: break;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

void story_lp_box() {
  register_lp_box_class();
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT frame{0, 0, px(380), px(150)};
  // The frame is grown so the client area, not the whole window, is 380 × 150 scaled.
  AdjustWindowRect(&frame, style, FALSE);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  RECT owner;
  GetWindowRect(g_launcher.window, &owner);
  // The box is centred over the launcher window and owned by it.
  HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME, L"HallowmereLpBox", L"Story Duel LP", style,
                             (owner.left + owner.right - w) / 2, (owner.top + owner.bottom - h) / 2, w, h,
                             g_launcher.window, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!box) return;
  wchar_t label[96];
  swprintf(label, 96, L"Starting LP of story duels (%d to %d, game default %d):", kStoryLpMin, kStoryLpMax,
           kStoryLpDefault);
  lp_box_child(box, L"STATIC", label, SS_ENDELLIPSIS, 0, -1, 12, 10, 380 - 24, 22);
  g_lp_box.edit = lp_box_child(box, L"EDIT", std::to_wstring(story_lp_read()).c_str(),
                               WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kLpEdit, 12, 40, 380 - 24, 28);
  // OK and Cancel sit at the bottom right, 102 units down, as 94 × 32 buttons.
  lp_box_child(box, L"BUTTON", L"OK", WS_TABSTOP | BS_OWNERDRAW, 0, kLpOk, 380 - 208, 150 - 48, 94, 32);
  lp_box_child(box, L"BUTTON", L"Cancel", WS_TABSTOP | BS_OWNERDRAW, 0, kLpCancel, 380 - 106, 150 - 48, 94, 32);
  dark_title_bar(box);
  dark_controls_theme(g_lp_box.edit);
  // Five characters fit the largest value, 99999. ES_NUMBER keeps the text to digits.
  SendMessageW(g_lp_box.edit, EM_LIMITTEXT, 5, 0);
  SendMessageW(g_lp_box.edit, EM_SETSEL, 0, -1);
  // The launcher is disabled while the box is open, which makes the box modal.
  EnableWindow(g_launcher.window, FALSE);
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  SetFocus(g_lp_box.edit);
  g_lp_box.result = 0;
  while (IsWindow(box)) {
    // The result is checked before waiting for the next message, so a result set while a message
    // was dispatched is acted on in the following turn.
    if (g_lp_box.result == 1) {
      if (lp_box_accept(box)) break;
      continue;
    }
    if (g_lp_box.result == 2) break;
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      // On WM_QUIT or an error, the quit is posted again so the launcher's main loop ends as well.
      PostQuitMessage((int)msg.wParam);
      break;
    }
    // Enter and Escape in the edit are handled before dispatch: Enter acts as OK, and Escape
    // closes like Cancel.
    if (msg.message == WM_KEYDOWN && msg.hwnd == g_lp_box.edit) {
      if (msg.wParam == VK_RETURN) {
        g_lp_box.result = 1;
        continue;
      }
      if (msg.wParam == VK_ESCAPE) break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_lp_box.edit = nullptr;
  // The owner is re-enabled before the box is destroyed, so Windows can hand activation back to
  // the launcher.
  EnableWindow(g_launcher.window, TRUE);
  DestroyWindow(box);
  SetForegroundWindow(g_launcher.window);
}

// --- bindings ---

void binding_capture() {
  // Each action row owns four controls at kIdBinding + 4r + slot: slot 0 is the keyboard button
  // and slot 3 the pad button. capture_slot uses the same r × 4 + slot number, -1 meaning none.
  // For row 2, the ids are kIdBinding + 8 and kIdBinding + 11.
  for (int r = 0; r < kBindingActions; r++) {
    caption(kIdBinding + 4 * r + 3,
            g_launcher.capture_slot == r * 4 + 3 ? L"Press a button..." : pad_binding_label(r));
    uint32_t keys[3];
    for (int slot = 0; slot < 3; slot++) keys[slot] = binding_read(r, slot);
    caption(kIdBinding + 4 * r,
            g_launcher.capture_slot == r * 4 ? std::wstring(L"Press a key...") : keys_caption(keys, key_label));
  }
}

void binding_save(int row, int slot, unsigned value) {
  // A failed write is reported but does not stop the steps below.
  if (!binding_write(row, slot, (int)value))
    dark_message_box(g_launcher.window, L"Could not save the control binding.", L"Controls", MB_OK | MB_ICONERROR);
  // A new keyboard key replaces all three stored keys, so slots 1 and 2 are cleared.
  if (slot == 0) {
    binding_write(row, 1, 0);
    binding_write(row, 2, 0);
  }
  ini_write(L"controles", L"teclado_mouse_pc", L"1");
  g_launcher.capture_slot = -1;
  binding_capture();
}

void key_capture(UINT vk) {
  const int slot = g_launcher.capture_slot;
  // slot % 4 is the column passed to the rules. Alt counts as held when the high bit of
  // GetAsyncKeyState is set.
  switch (key_capture_action(vk, slot % 4, (GetAsyncKeyState(VK_MENU) & 0x8000) != 0)) {
    case KeyCapture::cancel:
      g_launcher.capture_slot = -1;
      binding_capture();
      return;
    case KeyCapture::clear: binding_save(slot / 4, slot % 4, 0); return;
    case KeyCapture::save: binding_save(slot / 4, slot % 4, vk); return;
    case KeyCapture::ignore: return;
  }
}

void pad_capture_tick() {
  // Every capture ends when the launcher loses the foreground or the deadline passes. This timer
  // is the only timeout for keyboard slots too.
  if (GetForegroundWindow() != g_launcher.window || GetTickCount64() >= g_launcher.capture_deadline) {
    g_launcher.capture_slot = -1;
    binding_capture();
    return;
  }
  const int slot = g_launcher.capture_slot;
  // Only the pad column captures here; keyboard columns are handled in key_capture.
  if (slot % 4 != 3) return;
  const uint32_t candidate =
      pad_capture_step(xinput_capture_mask(), async_controllers(g_launcher.window), &g_launcher.capture_released);
  if (candidate) binding_save(slot / 4, 3, candidate);
}

void restore_default_bindings() {
  // The bindings are not rewritten while the game runs.
  if (game_running()) return;
  for (int r = 0; r < kBindingActions; r++) {
    // All three keys and the pad binding are taken from g_binding_actions' defaults.
    for (int slot = 0; slot < 3; slot++) binding_write(r, slot, (int)g_binding_actions[r].keys[slot]);
    binding_write(r, 3, (int)g_binding_actions[r].pad);
  }
  g_launcher.capture_slot = -1;
  binding_capture();
}
