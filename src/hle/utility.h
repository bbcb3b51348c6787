// The four utility dialogs (save data, message, on-screen keyboard, network
// configuration): their states, the text entry of the on-screen keyboard and
// the save-state pair. None shows the handheld's screens.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct Dialog {
  int32_t status = 0;  // 0 none, 1 started, 2 running, 3 finished
  uint32_t param = 0;  // guest address of the parameter record given to the start call
};

enum DialogId : int { kDialogSavedata = 0, kDialogMessage = 1, kDialogOsk = 2, kDialogNetconf = 3 };
using Dialogs = std::array<Dialog, 4>;

Dialog& utility_dialog(DialogId id);

// The start, status and shutdown steps every dialog shares.
void dialog_start(DialogId id, uint32_t param);
// The status before the call; a started dialog becomes running.
int32_t dialog_get_status(DialogId id);
void dialog_shutdown(DialogId id);

// Finishes the on-screen keyboard with the entered text (accepted) or its
// initial text (cancelled). Text in UTF-16 units.
void osk_store_result(bool accepted, const std::u16string& text);

#ifdef _WIN32
// Carries out the save-data request of the parameter record at param.
void savedata_run(uint32_t param);
#endif

std::shared_ptr<Dialogs> utility_snapshot();
// A keyboard restored while running has lost its native text entry: its next
// status query finishes it as accepted with the field's initial text (unchanged).
void utility_restore(const Dialogs& dialogs);

// Largest text the keyboard takes from output limit L and buffer length B (0: no limit).
int32_t osk_max_length(int32_t limit, int32_t buffer_length);
// Element index of a '|'-separated list, one UTF-16 unit per byte; empty past the end.
std::u16string auto_text_element(const std::string& list, size_t index);
