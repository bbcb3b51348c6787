/*
 * Computes the launcher's tables and arithmetic without any Windows calls, so the window code only
 * draws and acts on the results. One group maps graphics choices to the values stored in the ini,
 * and cheat rows to cheats.ini settings by way of the game's own writer and reader. Another lays
 * out the window at any DPI through `mul_div`, including the sidebar and Mods list hit tests and
 * the install progress bar. The rest gives the key and pad capture rules, the Story LP file text
 * and parsing, and the banner crop and colours.
 */
#include "launcher/launcher_model.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/hotkeys.h"
#include "host/pads.h"

namespace {

// The value written for each Resolution choice, in choice order: the last choice ("Match monitor")
// is stored as 0.
constexpr int kResolutionValues[6] = {1, 3, 4, 6, 8, 0};
// Window mode choices are Windowed, Fullscreen and Fullscreen borderless, stored as 0, 2 and 1, so
// the list order differs from the stored numbers.
constexpr int kWindowModeValues[3] = {0, 2, 1};

// Reads "key=<number>" at the start of a line; the number saturates at the int range.
bool match_key_number(const char* line, const char* key, int* value) {
  const size_t n = strlen(key);
  if (strncmp(line, key, n) != 0 || line[n] != '=') return false;
  char* end = nullptr;
  const long v = strtol(line + n + 1, &end, 10);
  if (end == line + n + 1) return false;
  *value = (int)std::clamp<long>(v, INT_MIN, INT_MAX);
  return true;
}

// Calls fn for each piece a 96-byte line reader returns: up to and including a
// line feed, at most 95 characters.
template <typename Fn>
void for_each_read_line(std::string_view text, Fn fn) {
  // A 96-byte buffer holds 95 characters plus the terminator. A longer line is therefore handed
  // over in several pieces, and each piece is matched as if it were a line of its own.
  constexpr size_t kPiece = 95;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    size_t len = std::min(lf == std::string_view::npos ? text.size() : lf + 1, kPiece);
    fn(std::string(text.substr(0, len)));
    text.remove_prefix(len);
  }
}

// The DP multiplier's and the speed's lists start at 1.
int cheat_row_offset(int row) { return row == kCheatDpMultiplier || row == kCheatFastForward ? 1 : 0; }

// Offsets apply in both directions. For example, DP multiplier choice 0 ("x1") is stored as 1, and
// Fast-forward choice 7 ("x8") as 8.
void values_from_rows(const int index[kCheatRows], int32_t values[kCheatSettings]) {
  for (int i = 0; i < kCheatRows; i++) values[i] = index[i] + cheat_row_offset(i);
}

void rows_from_values(const int32_t values[kCheatSettings], int index[kCheatRows]) {
  for (int i = 0; i < kCheatRows; i++) index[i] = values[i] - cheat_row_offset(i);
}

int index_of_value(const LauncherOption& o, int v) {
  // Without a value table, the value is the index itself, so any value outside 0..count-1 is not
  // found.
  if (!o.values) return v >= 0 && v < o.count ? v : -1;
  // If a value appeared twice in a table, the last match would win.
  int found = -1;
  for (int i = 0; i < o.count; i++)
    if (o.values[i] == v) found = i;
  return found;
}

}  // namespace

// The product is formed in 64 bits so that a × b cannot overflow. Flipping both signs makes the
// divisor positive, so one rounding rule suffices: 5×1/2 gives 3, and -5×1/2 gives -3. For
// example, scaled(220, 144) = 220×144/96 = 330.
int mul_div(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = (long long)a * b, d = c;
  if (d < 0) p = -p, d = -d;
  return (int)(p >= 0 ? (p + d / 2) / d : (p - d / 2) / d);
}

// Example: at 144 dpi with a 1366 × 728 work area, the window would be 1704 × 1152. The width
// limit gives mul_div(144, 1346, 1704) = 114, and the height limit gives mul_div(144, 708, 1152) =
// 88.5, which rounds to 89. The smaller of the two, 89, is returned.
int launcher_fit_dpi(int screen_dpi, int work_width, int work_height) {
  const int dpi = std::max(screen_dpi, 96);
  const int w = scaled(1136, dpi), h = scaled(768, dpi);
  int fit = dpi;
  if (work_width - 20 < w) fit = std::min(fit, mul_div(dpi, work_width - 20, w));
  if (work_height - 20 < h) fit = std::min(fit, mul_div(dpi, work_height - 20, h));
  return std::max(fit, 60);
}

int sidebar_hit_test(int x, int y, int dpi, int client_h) {
  if (x < 0 || x >= scaled(kSidebarWidth, dpi)) return -1;
  // Page entries start 116 px down in 40 px steps at 96 dpi. A click at y = 200 falls in (200 -
  // 116) / 40 = 2, which is kPageGame.
  const int first = scaled(116, dpi), step = scaled(40, dpi);
  for (int i = 0; i < kPages; i++) {
    const int top = first + i * step;
    if (y >= top && y < top + step) return i;
  }
  // Quit is the sidebar's part of the status bar strip at the bottom of the client area. Only x
  // inside the sidebar reaches this test.
  if (y >= client_h - scaled(kStatusBarHeight, dpi) && y < client_h) return kQuitEntry;
  return -1;
}

// The Textures row has no ini key. The Renderer's default_value is not used by option_index_for,
// which takes the renderer default from its caller instead.
const LauncherOption g_launcher_options[kLauncherOptions] = {
    {L"Renderer", L"Software uses the CPU. Direct3D 11 and Vulkan use the GPU.", L"renderizador", 3,
     {L"Software", L"Direct3D 11", L"Vulkan"}, nullptr, 1},
    {L"Resolution", L"Screen resolution, as in any PC game. 2560x1440 and 3840x2160 need the GPU.", L"resolucao", 6,
     {L"480 x 272 (PSP)", L"1280 x 720", L"1920 x 1080", L"2560 x 1440", L"3840 x 2160", L"Match monitor"},
     kResolutionValues, 0},
    {L"Window mode",
     L"Fullscreen is exclusive (Direct3D 11 only; Vulkan uses borderless). Borderless covers the screen with a window. "
     L"In game, F11 or Alt+Enter switches too.",
     L"tela", 3, {L"Windowed", L"Fullscreen", L"Fullscreen borderless"}, kWindowModeValues, 0},
    {L"Textures",
     L"Original is the plain PSP look. Enhanced is the remastered package: textures, menus and text in high "
     L"resolution.",
     nullptr, 2, {L"Original", L"Enhanced"}, nullptr, 0},
    {L"Card style",
     L"TCG is the printed card look. Anime changes the card back and the rock-paper-scissors art. Needs the Enhanced "
     L"textures.",
     L"estilo_cartas", 2, {L"TCG version", L"Anime version"}, nullptr, 0},
    {L"Frame rate", L"60 and 120 FPS are interpolated from the original 30 (GPU). 120 needs a 120 Hz monitor.",
     L"fps60", 3, {L"30 FPS", L"60 FPS", L"120 FPS"}, nullptr, 1},
    {L"Synchronization", L"Default avoids tearing. VSync waits for the monitor.", L"sincronizacao", 3,
     {L"Default", L"VSync", L"Lowest latency"}, nullptr, 0},
    {L"Filter", L"How the 480 x 272 image is scaled to the window.", L"filtro", 3,
     {L"Sharp pixels", L"Smoothed", L"Bilinear"}, nullptr, 1},
    {L"Aspect ratio", L"Proportion of the image: original 16:9, stretched or 4:3.", L"proporcao", 3,
     {L"16:9", L"Stretch", L"4:3"}, nullptr, 0},
};

int option_value(int row, int index) {
  const LauncherOption& o = g_launcher_options[row];
  return o.values ? o.values[index] : index;
}

int option_index_for(int row, int value, int renderer_default) {
  const LauncherOption& o = g_launcher_options[row];
  // A stored value absent from the table falls back to the default. For example, Resolution 2 is
  // not among {1,3,4,6,8,0}, so the default 0 is used, and that value is found at index 5, "Match
  // monitor".
  int index = value == kOptionAbsent ? -1 : index_of_value(o, value);
  if (index < 0) index = index_of_value(o, row == kRendererRow ? renderer_default : o.default_value);
  return index < 0 ? 0 : index;
}

// Adding count keeps the dividend non-negative for direction -1, so index 0 steps to count - 1.
// With count 3, that is 2.
int option_step(int index, int direction, int count) { return (index + direction + count) % count; }

// Example: row 4 (Card style) starts at 100 + 224 + 44 = 368. The extra 44 leaves room below the
// Textures row.
int option_row_y(int row) { return 100 + 56 * row + (row > kTexturesRow ? 44 : 0); }

int click_direction(bool cursor_inside, int cursor_x, int left, int width) {
  // With the cursor outside the button, as when it is pressed from the keyboard, the value always
  // steps forward.
  return cursor_inside && cursor_x < left + width / 3 ? -1 : 1;
}

LRect page_content_rect(int dpi, int client_w, int client_h) {
  // At 96 dpi in a 1120 × 720 client area this gives left 248, top 100, right 1092 and bottom 720
  // - 72 - 10 - 50 = 588.
  return {scaled(kSidebarWidth, dpi) + scaled(kPageMargin, dpi), scaled(100, dpi),
          client_w - scaled(kPageMargin, dpi),
          client_h - scaled(kStatusBarHeight, dpi) - scaled(10, dpi) - scaled(50, dpi)};
}

int mods_visible_rows(const LRect& content, int dpi) {
  // With the 488 px content height above, 488 / 56 = 8 rows fit. At least one row is always
  // reported, even when the window is tiny.
  return std::max(1, (content.bottom - content.top) / scaled(kModRowHeight, dpi));
}

int mods_scroll_clamp(int scroll, int count, int visible) {
  // With fewer rows than fit (count 3, visible 8), the upper bound is 0, so the list cannot
  // scroll.
  return std::clamp(scroll, 0, std::max(count - visible, 0));
}

LRect mods_row_rect(const LRect& content, int n, int scroll, int dpi) {
  // Row n sits (n - scroll) rows below the top. Rows above the scroll position get negative
  // offsets, and callers only use the visible ones. The bottom 8 px of each row are left as the
  // gap between rows.
  const int top = content.top + (n - scroll) * scaled(kModRowHeight, dpi);
  return {content.left, top, content.right, top + scaled(kModRowHeight, dpi) - scaled(8, dpi)};
}

LRect mods_row_button_rect(int top, int right, int bottom, ModRowPart kind, int dpi) {
  const int size = scaled(30, dpi);
  // Buttons are 30 px squares, centred vertically within the row.
  const int t = (top + bottom - size) / 2;
  auto s = [dpi](int v) { return scaled(v, dpi); };
  switch (kind) {
    // At 96 dpi with right = 1092: Up spans 1010..1040, Down 1048..1078 and Edit 938..998.
    // kModRowBody has no button and gets an empty rectangle.
    case kModRowUp: return {right - s(14) - s(60) - s(8), t, right - s(52), t + size};
    case kModRowDown: return {right - s(44), t, right - s(14), t + size};
    case kModRowEdit: return {right - s(154), t, right - s(94), t + size};
    default: return {0, 0, 0, 0};
  }
}

InstallRanges install_ranges(bool prepare_textures, bool from_disc_image) {
  // The three pairs are each stage's share of the whole bar. With textures and a disc image:
  // extraction 0-25 %, translation 25-55 % and textures 55-100 %. A stage that does not run gets
  // {0, 0}.
  if (prepare_textures)
    return from_disc_image ? InstallRanges{{0, 0.25}, {0.25, 0.55}, {0.55, 1}} : InstallRanges{{0, 0}, {0, 0.55}, {0.55, 1}};
  return from_disc_image ? InstallRanges{{0, 0.4}, {0.4, 1}, {0, 0}} : InstallRanges{{0, 0}, {0, 1}, {0, 0}};
}

int progress_permille(double fraction, const double* range) {
  // Example: translation range {0.25, 0.55} at fraction 0.5 gives 0.25 + 0.30 × 0.5 = 0.4, which
  // is 400.
  const double overall = range ? range[0] + (range[1] - range[0]) * fraction : fraction;
  return (int)(overall * 1000);
}

// A row's choice count matches its setting's range. DP multiplier has 10 choices for values 1-10,
// and Fast-forward has 8 for values 1-8.
const CheatRow g_cheat_rows[kCheatRows] = {
    {L"Cheats", L"Master switch. Off: none of the cheats below is loaded.", 2, {L"Off", L"On"}},
    {L"See the opponent's cards", L"Shows the opponent's hand and field in a panel during duels (F6 in game).", 2,
     {L"Off", L"On"}},
    {L"Card panel position", L"Corner of the screen where that panel is drawn.", 4,
     {L"Top left", L"Top right", L"Bottom left", L"Bottom right"}},
    {L"DP multiplier", L"Multiplies the DP you win in duels.", 10,
     {L"x1 (normal)", L"x2", L"x3", L"x4", L"x5", L"x6", L"x7", L"x8", L"x9", L"x10"}},
    {L"Unlock everything", L"F2 in game: unlock everything once. On: unlock each time a save loads.", 2,
     {L"Off", L"On"}},
    {L"Fast-forward",
     L"Speed when the game starts. In game: R3 / the key left of 1 (any time), Cheats menu, or L + R + Left / Right.",
     8, {L"x1 (normal)", L"x2", L"x3", L"x4", L"x5", L"x6", L"x7", L"x8"}},
    {L"Remove banlist", L"Allow up to three copies of any card, including forbidden cards.", 2, {L"Off", L"On"}},
    {L"Unlimited card copies", L"Allow any number of copies of owned cards in a deck. Also removes the banlist.", 2,
     {L"Off", L"On"}},
};

std::string cheats_file_text(const int index[kCheatRows]) {
  int32_t values[kCheatSettings];
  values_from_rows(index, values);
  return cheats_settings_text(values);
}

void cheats_parse_text(std::string_view text, int index[kCheatRows]) {
  int32_t values[kCheatSettings];
  // The values are seeded from the current rows, so any setting the text does not mention keeps
  // its current choice.
  values_from_rows(index, values);
  cheats_parse_settings(text, values, nullptr);
  rows_from_values(values, index);
}

void cheats_load_rows(const std::wstring& ini_path, const std::wstring& program_dir, int index[kCheatRows]) {
  int32_t values[kCheatSettings];
  // The defaults come first; a file or the import then overrides only the settings it names.
  std::copy(std::begin(kCheatSettingDefaults), std::end(kCheatSettingDefaults), values);
  if (!cheats_read_settings(ini_path, values, nullptr)) cheats_import_old_mods(program_dir, values);
  rows_from_values(values, index);
}

bool cheat_row_enabled(int row, const int index[kCheatRows], bool game_running, bool supported_disc) {
  // While the game runs, every row is locked. Otherwise the master row is always enabled, and with
  // the master off nothing else is. On the supported disc, only row 5 (Fast-forward) stays
  // enabled.
  if (game_running) return false;
  if (row == 0) return true;
  if (index[0] == 0) return false;
  return row == 5 || !supported_disc;
}

bool cheat_row_greyed(int row, const int index[kCheatRows], bool supported_disc) {
  if (row == 0) return false;
  // Greying ignores whether the game runs. On the supported disc, every row except the master and
  // row 5 is greyed even when the master is on.
  if (row != 5 && supported_disc) return true;
  return index[0] == 0;
}

bool story_lp_in_range(int value) { return value >= kStoryLpMin && value <= kStoryLpMax; }

int story_lp_parse(std::string_view text) {
  int lp = kStoryLpDefault;
  // Every in-range "lp=" line overrides the previous one, and out-of-range values are skipped. So
  // "lp=50\nlp=9000" gives 9000, and text with no valid line gives 8000.
  for_each_read_line(text, [&](const std::string& line) {
    int v = 0;
    if (match_key_number(line.c_str(), "lp", &v) && story_lp_in_range(v)) lp = v;
  });
  return lp;
}

std::string story_lp_file_text(int value) {
  return "; Starting Life Points of story duels, both duelists (" + std::to_string(kStoryLpMin) + ".." +
         std::to_string(kStoryLpMax) + "). The game's own value is " + std::to_string(kStoryLpDefault) + ".\nlp=" +
         std::to_string(value) + "\n";
}

std::wstring keys_caption(const uint32_t keys[3], std::wstring (*label)(uint32_t)) {
  std::wstring caption;
  for (int slot = 0; slot < 3; slot++) {
    // Empty slots are skipped. Keys {0, A, B} give "A / B" (as the label function names them), and
    // an all-zero set falls back to label(0).
    if (keys[slot] == 0) continue;
    if (!caption.empty()) caption += L" / ";
    caption += label(keys[slot]);
  }
  return caption.empty() ? label(0) : caption;
}

KeyCapture key_capture_action(uint32_t vk, int slot, bool alt_down) {
  constexpr uint32_t kEscape = 0x1B, kDelete = 0x2E, kF1 = 0x70, kF12 = 0x7B, kAlt = 0x12, kLeftAlt = 0xA4,
                     kRightAlt = 0xA5;
  // Escape and Delete are tested before the pad-slot check, so they cancel or clear in every slot,
  // slot 3 included. Any other key in slot 3 is ignored, as are host hotkeys, F1-F12, the Alt keys
  // and any key pressed while Alt is held.
  if (vk == kEscape) return KeyCapture::cancel;
  if (vk == kDelete) return KeyCapture::clear;
  if (slot == 3 || is_host_hotkey((int)vk) || (vk >= kF1 && vk <= kF12) || vk == kAlt || vk == kLeftAlt ||
      vk == kRightAlt || alt_down)
    return KeyCapture::ignore;
  return KeyCapture::save;
}

uint32_t pad_capture_step(uint32_t xinput_mask, const DinputSnapshot& dinput, bool* released) {
  uint32_t candidate = 0;
  if (xinput_mask != 0) {
    // A chord such as two XInput buttons at once is rejected, so the capture keeps waiting. The
    // same button pressed on two pads is still a single bit.
    if (std::popcount(xinput_mask) != 1) return 0;
    candidate = xinput_mask;
  } else {
    // XInput input takes precedence. DirectInput is only read when no XInput button or trigger is
    // down.
    candidate = dinput_single_button(dinput);
    const bool any_button = std::any_of(std::begin(dinput.buttons), std::end(dinput.buttons), [](u8 b) { return b; });
    if (!any_button && dinput.directions == 0) {
      *released = true;
      return 0;
    }
  }
  return *released ? candidate : 0;
}

LRect banner_source_rect(int pic_w, int pic_h, int banner_w, int banner_h) {
  // A picture proportionally narrower than the banner keeps its full width and is cropped in
  // height. For example, 1000 × 1000 into 1120 × 220 gives h = 196 and y = (1000 - 196) / 4 = 201.
  // Dividing by 4 rather than 2 keeps more of the top.
  if ((long long)pic_w * banner_h <= (long long)pic_h * banner_w) {
    const int h = (int)((long long)pic_w * banner_h / banner_w);
    const int y = (pic_h - h) / 4;
    return {0, y, pic_w, y + h};
  }
  const int w = (int)((long long)pic_h * banner_w / banner_h);
  // A proportionally wider picture keeps its full height and is cropped evenly on both sides.
  const int x = (pic_w - w) / 2;
  return {x, 0, x + w, pic_h};
}

uint32_t banner_gradient(int y, int h) {
  // t runs from 0 at the top towards 256 at the bottom. The colour goes from 12, 15, 27 at y = 0
  // to 29, 35, 64 at t = 255.
  const int t = y * 256 / h;
  const uint32_t r = 12 + ((6 * t) >> 8) + ((13 * t) >> 8);
  const uint32_t g = 15 + (t >> 4) + ((6 * t) >> 8);
  const uint32_t b = 27 + ((14 * t) >> 8) + ((25 * t) >> 8);
  return r << 16 | g << 8 | b;
}

uint32_t banner_pixel(uint32_t rgba) {
  auto dark = [](uint32_t c) { return (c & 0xFF) * 48 / 100; };
  // The red and blue bytes trade places, and each channel is scaled to 48 %, so 255 becomes 122.
  // Alpha passes through unchanged.
  return dark(rgba >> 16) | dark(rgba >> 8) << 8 | dark(rgba) << 16 | (rgba & 0xFF000000u);
}
