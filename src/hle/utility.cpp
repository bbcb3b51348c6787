/*
 * Emulates the system's message, network-configuration and on-screen keyboard dialogs as one small
 * status machine per dialog, with no screens of their own. A start call sets status 1 and records
 * the guest parameter record, and the first status query then moves it to 2. Message and netconf
 * updates advance it to 3. The keyboard finishes when a status query gets a result from the native
 * text entry, from the AUTO_TEXT list, or from an entry lost in a state load. osk_store_result
 * writes the text into the field's guest buffer, sets both results and marks the keyboard
 * finished; shutdown returns any dialog to 0.
 */
#include "hle/utility.h"

#include <cstdio>
#include <cstdlib>

#include "hle/frame_loop_hooks.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

namespace {

// Indexed by DialogId; snapshot and restore copy the whole table.
Dialogs g_dialogs;
// Index of the next AUTO_TEXT element. It grows by one for each keyboard finished from the list,
// so successive keyboards take successive elements.
size_t g_auto_text_count = 0;
// A state load put the keyboard back to running, but the native text entry it
// had is not part of the state: nothing would ever finish it.
bool g_osk_entry_lost = false;

// Caps guest_text16, so a guest string without a terminator stops after 512 units.
constexpr size_t kOskTextMax = 512;

// Parameter record of the on-screen keyboard and its first field.
constexpr u32 kOskDialogResult = 28, kOskFieldCount = 48, kOskFieldAddr = 52;
// Offsets inside the field record whose address sits at kOskFieldAddr of the parameter record.
constexpr u32 kFieldDesc = 28, kFieldInitial = 32, kFieldBufferLength = 36, kFieldBuffer = 40, kFieldResult = 44,
              kFieldLimit = 48;
// Values written to kFieldResult by osk_store_result.
constexpr u32 kFieldUnchanged = 0, kFieldCancelled = 1, kFieldChanged = 2;

// getenv runs once, on the first call, and later changes are not seen. Null means no automatic
// text.
const char* auto_text() {
  static const char* value = getenv("AUTO_TEXT");
  return value;
}

// Reads NUL-terminated UTF-16 units from guest memory. Address 0 gives an empty string.
std::u16string guest_text16(u32 addr) {
  std::u16string s;
  if (addr == 0) return s;
  while (s.size() < kOskTextMax) {
    u16 unit = guest_read16(addr + static_cast<u32>(2 * s.size()));
    if (unit == 0) break;
    s.push_back(unit);
  }
  return s;
}

// For %ls in log lines.
std::wstring log_text(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// Reads the parameter record stored by dialog_start, so it is meaningful only after a keyboard
// start.
u32 osk_field() { return guest_read32(g_dialogs[kDialogOsk].param + kOskFieldAddr); }

// Example: limit 20 and buffer length 16 give 15; limit 0 and buffer length 0 give 0, which means
// no limit.
int32_t field_max_length(u32 field) {
  return osk_max_length(static_cast<int32_t>(guest_read32(field + kFieldLimit)),
                        static_cast<int32_t>(guest_read32(field + kFieldBufferLength)));
}

// Called only while the keyboard is running, and tries three sources in priority order. From the
// native entry, status 2 finishes as accepted and 3 as cancelled. Any other status leaves the
// dialog running, so the next query polls again.
void drive_text_entry() {
  if (g_osk_entry_lost) {
    // Finished as if the player confirmed the field as it stood: its initial text, unchanged.
    g_osk_entry_lost = false;
    osk_store_result(true, guest_text16(guest_read32(osk_field() + kFieldInitial)));
    return;
  }
  if (auto_text()) {
    osk_store_result(true, auto_text_element(auto_text(), g_auto_text_count++));
    return;
  }
  std::u16string text;
  int status = g_text_entry_take(&text);
  if (status == 2 || status == 3) osk_store_result(status == 2, text);
}

// Started becomes running and running becomes finished, so the second update finishes a message or
// netconf dialog. Statuses 0 and 3 are left alone.
void simple_update(DialogId id) {
  int32_t& status = g_dialogs[id].status;
  if (status == 1 || status == 2) ++status;
}

void sceUtilityMsgDialogInitStart(CpuContext* c) {
  dialog_start(kDialogMessage, a0(c));
  ret(c, 0);
}
void sceUtilityMsgDialogUpdate(CpuContext* c) {
  simple_update(kDialogMessage);
  ret(c, 0);
}
void sceUtilityMsgDialogGetStatus(CpuContext* c) { ret_signed(c, dialog_get_status(kDialogMessage)); }
void sceUtilityMsgDialogShutdownStart(CpuContext* c) {
  dialog_shutdown(kDialogMessage);
  ret(c, 0);
}

void sceUtilityNetconfInitStart(CpuContext* c) {
  dialog_start(kDialogNetconf, a0(c));
  ret(c, 0);
}
void sceUtilityNetconfUpdate(CpuContext* c) {
  simple_update(kDialogNetconf);
  ret(c, 0);
}
void sceUtilityNetconfGetStatus(CpuContext* c) { ret_signed(c, dialog_get_status(kDialogNetconf)); }
void sceUtilityNetconfShutdownStart(CpuContext* c) {
  dialog_shutdown(kDialogNetconf);
  ret(c, 0);
}

// Only the first field is used, although the field count is logged. With AUTO_TEXT set no native
// entry opens, and drive_text_entry supplies the text at the first running status query.
void sceUtilityOskInitStart(CpuContext* c) {
  dialog_start(kDialogOsk, a0(c));
  u32 field = osk_field();
  std::u16string desc = guest_text16(guest_read32(field + kFieldDesc));
  std::u16string initial = guest_text16(guest_read32(field + kFieldInitial));
  int32_t max_len = field_max_length(field);
  fprintf(stderr, "[osk] campos=%u limite=%d desc='%ls' inicial='%ls'\n", guest_read32(a0(c) + kOskFieldCount),
          max_len, log_text(desc).c_str(), log_text(initial).c_str());
  if (!auto_text()) g_text_entry_open(desc, initial, max_len);
  ret(c, 0);
}

// The keyboard advances only through its status query.
void sceUtilityOskUpdate(CpuContext* c) { ret(c, 0); }

// The entry is driven before the status is read, so a query that finishes it returns 3 at once.
// The first query after start returns 1 and only sets 2, so polling begins with the second query.
void sceUtilityOskGetStatus(CpuContext* c) {
  if (g_dialogs[kDialogOsk].status == 2) drive_text_entry();
  ret_signed(c, dialog_get_status(kDialogOsk));
}

void sceUtilityOskShutdownStart(CpuContext* c) {
  dialog_shutdown(kDialogOsk);
  ret(c, 0);
}

void register_utility() {
  hle_register("sceUtilityMsgDialogInitStart", sceUtilityMsgDialogInitStart);
  hle_register("sceUtilityMsgDialogUpdate", sceUtilityMsgDialogUpdate);
  hle_register("sceUtilityMsgDialogGetStatus", sceUtilityMsgDialogGetStatus);
  hle_register("sceUtilityMsgDialogShutdownStart", sceUtilityMsgDialogShutdownStart);
  hle_register("sceUtilityNetconfInitStart", sceUtilityNetconfInitStart);
  hle_register("sceUtilityNetconfUpdate", sceUtilityNetconfUpdate);
  hle_register("sceUtilityNetconfGetStatus", sceUtilityNetconfGetStatus);
  hle_register("sceUtilityNetconfShutdownStart", sceUtilityNetconfShutdownStart);
  hle_register("sceUtilityOskInitStart", sceUtilityOskInitStart);
  hle_register("sceUtilityOskUpdate", sceUtilityOskUpdate);
  hle_register("sceUtilityOskGetStatus", sceUtilityOskGetStatus);
  hle_register("sceUtilityOskShutdownStart", sceUtilityOskShutdownStart);
}
HM_STARTUP(register_utility);

}  // namespace

Dialog& utility_dialog(DialogId id) { return g_dialogs[id]; }

void dialog_start(DialogId id, uint32_t param) {
  // Clears a flag left by an earlier restore, so a fresh keyboard is not finished at once with
  // stale state.
  if (id == kDialogOsk) g_osk_entry_lost = false;
  g_dialogs[id].status = 1;
  g_dialogs[id].param = param;
}

int32_t dialog_get_status(DialogId id) {
  int32_t status = g_dialogs[id].status;
  // Returns the old value, so a caller sees 1 exactly once before seeing 2.
  if (status == 1) g_dialogs[id].status = 2;
  return status;
}

void dialog_shutdown(DialogId id) { g_dialogs[id].status = 0; }

// One unit of the buffer is kept for the terminator. Examples: limit 0 and buffer 17 give 16;
// limit 10 and buffer 0 give 10 (room -1); limit 30 and buffer 17 give 16.
int32_t osk_max_length(int32_t limit, int32_t buffer_length) {
  int32_t room = buffer_length - 1;
  if (limit <= 0) return room > 0 ? room : 0;
  return room > 0 ? (limit < room ? limit : room) : limit;
}

// Skips index bars, then copies up to the next bar or the end. For "yes|no|", index 1 gives "no"
// and index 2 or 3 gives empty. Each byte is widened as unsigned char, not decoded as UTF-8.
std::u16string auto_text_element(const std::string& list, size_t index) {
  size_t begin = 0;
  for (size_t i = 0; i < index; ++i) {
    size_t bar = list.find('|', begin);
    if (bar == std::string::npos) return {};
    begin = bar + 1;
  }
  size_t end = list.find('|', begin);
  std::u16string text;
  for (size_t i = begin; i < (end == std::string::npos ? list.size() : end); ++i) {
    text.push_back(static_cast<unsigned char>(list[i]));
  }
  return text;
}

void osk_store_result(bool accepted, const std::u16string& entered) {
  const Dialog& osk = g_dialogs[kDialogOsk];
  u32 field = osk_field();
  std::u16string initial = guest_text16(guest_read32(field + kFieldInitial));
  // A cancel writes the initial text back into the buffer.
  std::u16string text = accepted ? entered : initial;
  int32_t max_len = field_max_length(field);
  // A max_len of 0 means no truncation.
  if (max_len != 0 && text.size() > static_cast<size_t>(max_len)) text.resize(static_cast<size_t>(max_len));

  // With a null buffer address no text is written, but both results are still set.
  if (u32 out = guest_read32(field + kFieldBuffer)) {
    for (size_t i = 0; i < text.size(); ++i) guest_write16(out + static_cast<u32>(2 * i), text[i]);
    guest_write16(out + static_cast<u32>(2 * text.size()), 0);
  }
  // Accepted and different gives changed, accepted and equal gives unchanged, and not accepted
  // gives cancelled. The dialog result is 0 for accepted and 1 for cancelled.
  u32 field_result = !accepted ? kFieldCancelled : text != initial ? kFieldChanged : kFieldUnchanged;
  guest_write32(field + kFieldResult, field_result);
  guest_write32(osk.param + kOskDialogResult, accepted ? 0 : 1);
  fprintf(stderr, "[osk] %s: '%ls'\n", accepted ? "confirmado" : "cancelado", log_text(text).c_str());
  // Written through g_dialogs because osk is a const reference.
  g_dialogs[kDialogOsk].status = 3;
}

std::shared_ptr<Dialogs> utility_snapshot() { return std::make_shared<Dialogs>(g_dialogs); }

void utility_restore(const Dialogs& dialogs) {
  g_dialogs = dialogs;
  // Only a native entry can be lost: with AUTO_TEXT, the next query produces text anyway.
  g_osk_entry_lost = g_dialogs[kDialogOsk].status == 2 && !auto_text();
}
