// Utility dialogs: the status walk of the message and network dialogs, the
// on-screen keyboard with the stand-in text entry (which cancels), its length
// limits and result, the dialogs' save-state pair, and the save-data space figures.
#include <cstdlib>
#include <string>

#include "hle/savedata_space.h"
#include "hle/utility.h"
#include "host/text_input.h"
#include "hle_test_util.h"

namespace {

// Runs during static initialization, so every test in this file reads and writes the fake guest
// memory.
const bool g_ready = [] {
  use_fake_guest_memory();
  return true;
}();

// Joins the export name from its parts: "sceUtility" + "Netconf" + "GetStatus" gives
// "sceUtilityNetconfGetStatus", so one walk covers both dialogs.
std::string dialog_fn(const char* prefix, const char* step) { return std::string("sceUtility") + prefix + step; }

// Each GetStatus reports the current status and then moves 1 on to 2. Only Update moves 2 to 3. A
// finished dialog stays at 3 through further updates, and ShutdownStart brings it back to 0.
TEST(SimpleDialogs, StatusWalk) {
  for (const char* prefix : {"MsgDialog", "Netconf"}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(hle(dialog_fn(prefix, "InitStart").c_str(), {kRecA}), 0u);
    EXPECT_EQ(hle(dialog_fn(prefix, "GetStatus").c_str(), {}), 1u);
    EXPECT_EQ(hle(dialog_fn(prefix, "GetStatus").c_str(), {}), 2u);
    EXPECT_EQ(hle(dialog_fn(prefix, "GetStatus").c_str(), {}), 2u);
    EXPECT_EQ(hle(dialog_fn(prefix, "Update").c_str(), {}), 0u);
    EXPECT_EQ(hle(dialog_fn(prefix, "GetStatus").c_str(), {}), 3u);
    EXPECT_EQ(hle(dialog_fn(prefix, "Update").c_str(), {}), 0u);
    EXPECT_EQ(hle(dialog_fn(prefix, "GetStatus").c_str(), {}), 3u);
    EXPECT_EQ(hle(dialog_fn(prefix, "ShutdownStart").c_str(), {}), 0u);
    EXPECT_EQ(hle(dialog_fn(prefix, "GetStatus").c_str(), {}), 0u);
    // Started, then updated twice without a status query: finished.
    hle(dialog_fn(prefix, "InitStart").c_str(), {kRecA});
    hle(dialog_fn(prefix, "Update").c_str(), {});
    hle(dialog_fn(prefix, "Update").c_str(), {});
    EXPECT_EQ(hle(dialog_fn(prefix, "GetStatus").c_str(), {}), 3u);
    // Shut down again, so the next dialog of the loop and later tests start from a closed dialog.
    hle(dialog_fn(prefix, "ShutdownStart").c_str(), {});
  }
}

TEST(Osk, MaxLength) {
  struct Case {
    int32_t limit, buffer, expected;
  };
  // Read off the cases: a buffer over one unit allows its size less the terminator, and a positive
  // limit cuts that further ({8, 17} gives 8, {40, 17} gives 16). A limit of zero or below counts
  // as no limit. With a buffer of 0 or 1, a positive limit alone decides ({8, 1} gives 8), and
  // otherwise the answer is 0.
  const Case cases[] = {{0, 17, 16}, {8, 17, 8}, {8, 0, 8}, {8, 1, 8}, {-1, 17, 16},
                        {0, 0, 0},   {0, 1, 0},  {40, 17, 16}, {-5, -3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(osk_max_length(c.limit, c.buffer), c.expected) << c.limit << " " << c.buffer;
  }
}

// Entries are split at '|' and counted from 0, and an index past the last entry or between two
// bars gives an empty string. Each byte becomes one 16-bit unit as it is, so a two-byte sequence
// stays two units.
TEST(Osk, AutoTextElements) {
  EXPECT_EQ(auto_text_element("alpha|beta", 0), u"alpha");
  EXPECT_EQ(auto_text_element("alpha|beta", 1), u"beta");
  EXPECT_EQ(auto_text_element("alpha|beta", 2), u"");
  EXPECT_EQ(auto_text_element("a||c", 1), u"");
  EXPECT_EQ(auto_text_element("a||c", 2), u"c");
  EXPECT_EQ(auto_text_element("\xC3\xA9", 0), std::u16string({0xC3, 0xA9}));
}

// The keyboard's parameter record at kRecA, its field at kRecB.
constexpr u32 kDesc = 0x08B20000, kInitial = 0x08B20100, kOut = 0x08B20200;

// Writes one 16-bit unit every two bytes and ends with a zero unit, the terminated form get16
// reads back.
void put16(u32 addr, const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) guest_write16(addr + static_cast<u32>(2 * i), s[i]);
  guest_write16(addr + static_cast<u32>(2 * s.size()), 0);
}
std::u16string get16(u32 addr) {
  std::u16string s;
  while (u16 u = guest_read16(addr + static_cast<u32>(2 * s.size()))) s.push_back(u);
  return s;
}

// The record at kRecA points at the field at kRecB, whose words at 28 to 48 hold the prompt, the
// initial text, the buffer length, the output area, the field result and the length limit. Both
// result words start at 0xEEEE, so a test can tell a written 0 from one left in place.
void setup_osk(const std::u16string& initial, int32_t limit, int32_t buffer_len) {
  guest_write32(kRecA + 28, 0xEEEE);
  guest_write32(kRecA + 48, 1);
  guest_write32(kRecA + 52, kRecB);
  put16(kDesc, u"Name");
  put16(kInitial, initial);
  // The non-zero pattern means get16 stops only at a terminator the keyboard wrote.
  for (u32 i = 0; i < 64; ++i) guest_write16(kOut + 2 * i, 0x7777);
  guest_write32(kRecB + 28, kDesc);
  guest_write32(kRecB + 32, kInitial);
  guest_write32(kRecB + 36, static_cast<u32>(buffer_len));
  guest_write32(kRecB + 40, kOut);
  guest_write32(kRecB + 44, 0xEEEE);
  guest_write32(kRecB + 48, static_cast<u32>(limit));
}

// The keyboard's text entry, typed inline in the game window: Esc cancels it.
void cancel_inline_entry() {
  text_input_key(kMsgKeyDown, 0x1B);
}

// With inline entry on, InitStart opens the text entry and the first GetStatus reports 1. The
// cancel then finishes the dialog, leaving the initial text in the output and 1 in both result
// words.
TEST(Osk, CancelledEntryFinishesWithInitialText) {
  text_input_reset();
  text_input_set_inline(true);
  setup_osk(u"Hero", 0, 17);
  EXPECT_EQ(hle("sceUtilityOskInitStart", {kRecA}), 0u);
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 1u);
  cancel_inline_entry();
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 3u);
  EXPECT_EQ(get16(kOut), u"Hero");
  EXPECT_EQ(guest_read32(kRecB + 44), 1u);
  EXPECT_EQ(guest_read32(kRecA + 28), 1u);
  EXPECT_EQ(hle("sceUtilityOskShutdownStart", {}), 0u);
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 0u);
  text_input_reset();
}

TEST(Osk, StoredResult) {
  struct Case {
    const char* what;
    std::u16string initial;
    int32_t limit, buffer;
    bool accepted;
    std::u16string entered, expected_out;
    u32 field_result, dialog_result;
  };
  // The field result is 0 when the stored text equals the initial one after cutting, 2 when it
  // differs (even at the same length), and 1 on a cancel, which keeps the initial text. Cutting
  // follows osk_max_length, so {8, 1} keeps 8 units, and "abcd" cut to 3 is "abc", which counts as
  // unchanged.
  const Case cases[] = {
      {"unchanged", u"Hero", 0, 17, true, u"Hero", u"Hero", 0, 0},
      {"changed", u"Hero", 0, 17, true, u"Heroine", u"Heroine", 2, 0},
      {"same length, other unit", u"Hero", 0, 17, true, u"Herp", u"Herp", 2, 0},
      {"cut to buffer", u"", 0, 5, true, u"abcdefgh", u"abcd", 2, 0},
      {"cut to limit", u"", 3, 17, true, u"abcdefgh", u"abc", 2, 0},
      {"limit with tiny buffer", u"", 8, 1, true, u"abcdefghij", u"abcdefgh", 2, 0},
      {"cut back to the initial", u"abc", 3, 17, true, u"abcd", u"abc", 0, 0},
      {"cancelled", u"Hero", 0, 17, false, u"typed", u"Hero", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setup_osk(c.initial, c.limit, c.buffer);
    // The dialog is started directly and the result stored without any text entry, so each case
    // exercises only osk_store_result. There is no shutdown between cases.
    dialog_start(kDialogOsk, kRecA);
    osk_store_result(c.accepted, c.entered);
    EXPECT_EQ(get16(kOut), c.expected_out);
    EXPECT_EQ(guest_read32(kRecB + 44), c.field_result);
    EXPECT_EQ(guest_read32(kRecA + 28), c.dialog_result);
    EXPECT_EQ(utility_dialog(kDialogOsk).status, 3);
  }
  dialog_shutdown(kDialogOsk);
}

TEST(Dialogs, SnapshotAndRestore) {
  hle("sceUtilityMsgDialogInitStart", {0x1234});
  hle("sceUtilityNetconfInitStart", {0x5678});
  // One GetStatus moves Netconf from 1 to 2, so the snapshot holds the two dialogs in different
  // states.
  hle("sceUtilityNetconfGetStatus", {});
  std::shared_ptr<Dialogs> snap = utility_snapshot();
  hle("sceUtilityMsgDialogShutdownStart", {});
  hle("sceUtilityNetconfUpdate", {});
  utility_restore(*snap);
  EXPECT_EQ(utility_dialog(kDialogMessage).status, 1);
  EXPECT_EQ(utility_dialog(kDialogMessage).param, 0x1234u);
  EXPECT_EQ(utility_dialog(kDialogNetconf).status, 2);
  EXPECT_EQ(utility_dialog(kDialogNetconf).param, 0x5678u);
  hle("sceUtilityMsgDialogShutdownStart", {});
  hle("sceUtilityNetconfShutdownStart", {});
}

TEST(Osk, RestoredWhileRunningFinishesWithItsText) {
  text_input_reset();
  text_input_set_inline(true);
  setup_osk(u"Hero", 0, 17);
  EXPECT_EQ(hle("sceUtilityOskInitStart", {kRecA}), 0u);
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 1u);
  std::shared_ptr<Dialogs> running = utility_snapshot();
  cancel_inline_entry();
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 3u);
  EXPECT_EQ(hle("sceUtilityOskShutdownStart", {}), 0u);
  setup_osk(u"Hero", 0, 17);
  // After the restore, the first GetStatus already reports 3, and the results are written as
  // accepted and unchanged with the initial text. setup_osk put 0xEEEE back just before, so these
  // are fresh writes.
  utility_restore(*running);
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 3u);
  EXPECT_EQ(get16(kOut), u"Hero");
  EXPECT_EQ(guest_read32(kRecB + 44), 0u);  // unchanged
  EXPECT_EQ(guest_read32(kRecA + 28), 0u);  // accepted
  EXPECT_EQ(hle("sceUtilityOskShutdownStart", {}), 0u);
  // Started again, the keyboard asks its text entry as before.
  setup_osk(u"Mage", 0, 17);
  // Restoring the same snapshot and then calling InitStart starts the keyboard afresh, so this
  // time the cancel is seen.
  utility_restore(*running);
  EXPECT_EQ(hle("sceUtilityOskInitStart", {kRecA}), 0u);
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 1u);
  cancel_inline_entry();
  EXPECT_EQ(hle("sceUtilityOskGetStatus", {}), 3u);
  EXPECT_EQ(guest_read32(kRecA + 28), 1u);  // cancelled
  EXPECT_EQ(hle("sceUtilityOskShutdownStart", {}), 0u);
  text_input_reset();
}

// Below 1024 the figure is shown in KB. From 1024 it is divided by 1024 without rounding, so 2047
// gives 1 MB. 0xFFFFFFFF / 1024 = 4194303 is expected as the bare figure, filling the 8-byte
// buffer with its terminator.
TEST(SaveSpace, SizeTexts) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0 KB"}, {40, "40 KB"}, {1023, "1023 KB"}, {1024, "1 MB"}, {1056, "1 MB"}, {2047, "1 MB"},
      {0xFFFFFFFF, "4194303"}};
  for (const auto& [kib, text] : cases) {
    char out[8];
    memset(out, 'x', sizeof out);
    size_text(kib, out);
    EXPECT_STREQ(out, text) << kib;
    EXPECT_EQ(out[7], 0);
  }
}

TEST(SaveSpace, UsedAndRequiredRecords) {
  memset(guest_ptr(kRecA), 0xCC, 128);
  // 40000 bytes is expected as 2 blocks of 32 KB at offset 36, 40 KB (39.06 rounded up) at 40 with
  // its text, and the two blocks again as 64 KB at 52.
  write_used_space(kRecA, 40000);
  EXPECT_EQ(guest_read32(kRecA + 36), 2u);
  EXPECT_EQ(guest_read32(kRecA + 40), 40u);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kRecA + 44)), "40 KB");
  EXPECT_EQ(guest_read32(kRecA + 52), 64u);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kRecA + 56)), "64 KB");
  EXPECT_EQ(guest_read32(kRecA + 0), 0xCCCCCCCCu);  // the free-space part is another record's

  write_used_space(kRecA, 0);
  EXPECT_EQ(guest_read32(kRecA + 36), 0u);
  EXPECT_EQ(guest_read32(kRecA + 40), 0u);

  // 0x100000 bytes is 1024 KB, or 32 blocks, yet 33 blocks and 33 * 32 = 1056 KB are expected.
  // size_text shows 1056 as 1 MB.
  write_required_space(kRecB, 0x100000);
  EXPECT_EQ(guest_read32(kRecB + 0), 33u);
  EXPECT_EQ(guest_read32(kRecB + 4), 1056u);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kRecB + 8)), "1 MB");
  EXPECT_EQ(guest_read32(kRecB + 16), 33u * 32);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kRecB + 20)), "1 MB");

  write_free_space(kRecA);
  EXPECT_EQ(guest_read32(kRecA + 0), 0x8000u);
  EXPECT_EQ(guest_read32(kRecA + 4), 0x8000u);
  EXPECT_EQ(guest_read32(kRecA + 8), 0x100000u);
  EXPECT_EQ(gbytes(kRecA + 12, 8), std::string("1 GB\0\0\0\0", 8));
}

TEST(SaveSpace, SizeQuerySumsAtMost99ListedFiles) {
  constexpr u32 kSecure = 0x08B30000, kNormal = 0x08B40000;
  // Each list entry is 24 bytes with the size in its first word: secure files of 1024 bytes (1
  // KB), normal ones of 2048 (2 KB).
  for (u32 i = 0; i < 120; ++i) {
    guest_write32(kSecure + 24 * i, 1024);
    guest_write32(kNormal + 24 * i, 2048);
  }
  struct Case {
    u32 secure_count, secure_list, normal_count, normal_list;
    uint64_t file_size;
    u32 need, overwrite;
  };
  // need is the listed KB plus 32: 1 + 2 = 3 in the first case; 120 secure files counted as 99; a
  // null list skipped despite its count of 3, leaving 2 * 2 = 4. overwrite is file_size in KB
  // rounded up plus 32 (40000 gives 40, 1 gives 1), and 0 for a zero size.
  const Case cases[] = {
      {1, kSecure, 1, kNormal, 0, 3 + 32, 0},
      {120, kSecure, 0, kNormal, 40000, 99 + 32, 40 + 32},
      {3, 0, 2, kNormal, 1, 4 + 32, 1 + 32},
      {0, 0, 0, 0, 0, 32, 0},
  };
  for (const Case& c : cases) {
    memset(guest_ptr(kRecA), 0, 64);
    guest_write32(kRecA + 0, c.secure_count);
    guest_write32(kRecA + 4, c.normal_count);
    guest_write32(kRecA + 8, c.secure_list);
    guest_write32(kRecA + 12, c.normal_list);
    SizeQueryResult r = write_size_query(kRecA, c.file_size);
    EXPECT_EQ(r.need_kib, c.need);
    EXPECT_EQ(guest_read32(kRecA + 36), c.need);
    EXPECT_EQ(guest_read32(kRecA + 48), c.overwrite);
    EXPECT_EQ(guest_read32(kRecA + 16), 0x8000u);
    EXPECT_EQ(guest_read32(kRecA + 24), 0x100000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kRecA + 28)), "1 GB");
  }
}

}  // namespace
