// A background reader thread polls DirectInput game controllers that are not XInput pads and
// leaves their merged state in a snapshot guarded by a mutex. async_controllers, called from the
// poll, starts the thread on first use, hands it the window and returns the latest snapshot. The
// thread creates its DirectInput object for that window, re-enumerates devices every kDinputEnumMs
// and polls them each cycle, dropping devices that disappeared. A window change clears the
// snapshot and wakes the thread so it rebuilds everything for the new window.
// async_controllers_shutdown, registered with atexit, stops and joins the thread.
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>

#include <dinput.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/pads.h"
#include "host/pads_win.h"

namespace bindings {

struct DinputDevice {
  GUID instance;
  IDirectInputDevice8W* device;
  // Set during an enumeration for each device still attached; those left false are released
  // afterwards.
  bool seen;
  bool has_x, has_y, has_hat;
};

// The members above the reader-only note are shared with the caller and touched under the mutex.
struct AsyncControllers {
  std::mutex mutex;
  std::condition_variable wake;
  HWND window = nullptr;
  DinputSnapshot snapshot;
  bool stop = false;
  std::thread thread;
  // The reader thread's own.
  IDirectInput8W* input = nullptr;
  HWND input_window = nullptr;
  std::vector<DinputDevice> devices;
  // Tick count in ms of the next enumeration; 0 makes it happen on the next cycle.
  ULONGLONG next_enum = 0;
  std::vector<DWORD> xinput_ids;
};

}  // namespace bindings

namespace {

using bindings::AsyncControllers;
using bindings::DinputDevice;

// Created on the first async_controllers call and kept for the life of the process.
AsyncControllers* g_reader = nullptr;

void release_devices(AsyncControllers& r) {
  for (DinputDevice& d : r.devices) {
    d.device->Unacquire();
    d.device->Release();
  }
  r.devices.clear();
}

void release_input(AsyncControllers& r) {
  release_devices(r);
  if (r.input) r.input->Release();
  r.input = nullptr;
  r.input_window = nullptr;
}

// Vendor and product of every XInput device ("IG_" in its name), as DirectInput's product GUID begins.
std::vector<DWORD> xinput_product_ids() {
  std::vector<DWORD> ids;
  UINT count = 0;
  // The first call only asks for the count; with no devices nothing is excluded.
  if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0 || count == 0) return ids;
  std::vector<RAWINPUTDEVICELIST> list(count);
  const UINT got = GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
  if (got == (UINT)-1) return ids;
  for (UINT i = 0; i < got; i++) {
    char name[512] = {};
    // One byte short of the buffer so the zeroed last byte always ends the string.
    UINT size = sizeof name - 1;
    if (GetRawInputDeviceInfoA(list[i].hDevice, RIDI_DEVICENAME, name, &size) == (UINT)-1) continue;
    // Upper-cased so the "IG_" test matches whatever case the name uses.
    for (char* c = name; *c; c++) *c = (char)toupper((unsigned char)*c);
    if (!strstr(name, "IG_")) continue;
    RID_DEVICE_INFO info = {};
    info.cbSize = sizeof info;
    size = sizeof info;
    if (GetRawInputDeviceInfoA(list[i].hDevice, RIDI_DEVICEINFO, &info, &size) == (UINT)-1) continue;
    if (info.dwType != RIM_TYPEHID) continue;
    ids.push_back((info.hid.dwVendorId & 0xFFFF) | (info.hid.dwProductId << 16));
  }
  return ids;
}

bool set_axis_range(IDirectInputDevice8W* dev, DWORD offset) {
  DIPROPRANGE range = {};
  range.diph.dwSize = sizeof range;
  range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  range.diph.dwObj = offset;
  range.diph.dwHow = DIPH_BYOFFSET;
  range.lMin = 0;
  // Matches the 0..65535 range that dinput_directions' thresholds assume.
  range.lMax = 65535;
  return SUCCEEDED(dev->SetProperty(DIPROP_RANGE, &range.diph));
}

bool has_object(IDirectInputDevice8W* dev, DWORD offset) {
  DIDEVICEOBJECTINSTANCEW info = {};
  info.dwSize = sizeof info;
  return SUCCEEDED(dev->GetObjectInfo(&info, offset, DIPH_BYOFFSET));
}

// On any failure nothing is added, so the next enumeration tries the device again; a failed
// Acquire is not fatal because read_device acquires again.
void open_device(AsyncControllers& r, const GUID& instance) {
  IDirectInputDevice8W* dev = nullptr;
  if (FAILED(r.input->CreateDevice(instance, &dev, nullptr))) return;
  if (FAILED(dev->SetDataFormat(&c_dfDIJoystick2)) ||
      FAILED(dev->SetCooperativeLevel(r.input_window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE))) {
    dev->Release();
    return;
  }
  DinputDevice d = {instance, dev, true, false, false, false};
  d.has_x = has_object(dev, DIJOFS_X) && set_axis_range(dev, DIJOFS_X);
  d.has_y = has_object(dev, DIJOFS_Y) && set_axis_range(dev, DIJOFS_Y);
  d.has_hat = has_object(dev, DIJOFS_POV(0));
  dev->Acquire();
  r.devices.push_back(d);
}

BOOL CALLBACK on_controller(LPCDIDEVICEINSTANCEW inst, LPVOID user) {
  AsyncControllers& r = *static_cast<AsyncControllers*>(user);
  // XInput pads are read through XInput, so they are skipped here to keep one pad from counting
  // twice.
  if (std::find(r.xinput_ids.begin(), r.xinput_ids.end(), inst->guidProduct.Data1) != r.xinput_ids.end())
    return DIENUM_CONTINUE;
  for (DinputDevice& d : r.devices)
    if (IsEqualGUID(d.instance, inst->guidInstance)) {
      d.seen = true;
      return DIENUM_CONTINUE;
    }
  open_device(r, inst->guidInstance);
  return DIENUM_CONTINUE;
}

void enumerate(AsyncControllers& r) {
  r.xinput_ids = xinput_product_ids();
  for (DinputDevice& d : r.devices) d.seen = false;
  r.input->EnumDevices(DI8DEVCLASS_GAMECTRL, on_controller, &r, DIEDFL_ATTACHEDONLY);
  auto gone = std::remove_if(r.devices.begin(), r.devices.end(), [](DinputDevice& d) {
    if (d.seen) return false;
    d.device->Unacquire();
    d.device->Release();
    return true;
  });
  r.devices.erase(gone, r.devices.end());
}

// A failed read is retried once after acquiring again; a device that still fails is left out of
// this snapshot.
bool read_device(DinputDevice& d, DIJOYSTATE2* js) {
  d.device->Poll();
  if (SUCCEEDED(d.device->GetDeviceState(sizeof *js, js))) return true;
  d.device->Acquire();
  d.device->Poll();
  return SUCCEEDED(d.device->GetDeviceState(sizeof *js, js));
}

DinputSnapshot poll_devices(AsyncControllers& r) {
  DinputSnapshot snap;
  for (DinputDevice& d : r.devices) {
    DIJOYSTATE2 js = {};
    if (!read_device(d, &js)) continue;
    snap.present = 1;
    for (int n = 0; n < 128; n++)
      if (js.rgbButtons[n] & 0x80) snap.buttons[n] = 1;
    // States of all devices are ORed, so a button held on any device counts.
    snap.directions |= dinput_directions(d.has_x, js.lX, d.has_y, js.lY, d.has_hat, js.rgdwPOV[0]);
  }
  return snap;
}

std::chrono::milliseconds reader_cycle(const AsyncControllers& r) {
  const u64 ms = dinput_reader_wait_ms(r.input != nullptr, !r.devices.empty(), GetTickCount64(), r.next_enum);
  return std::chrono::milliseconds(ms);
}

void reader_loop(AsyncControllers& r) {
  // DirectInput is COM, so this thread initialises COM for itself.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock<std::mutex> lock(r.mutex);
  while (!r.stop) {
    const auto began = std::chrono::steady_clock::now();
    HWND window = r.window;
    if (window) {
      // The lock is dropped while DirectInput works, so async_controllers never waits on device
      // I/O.
      lock.unlock();
      // Devices are bound to the window by their cooperative level, so a new window means
      // releasing everything and starting over.
      if (window != r.input_window || !r.input) {
        release_input(r);
        void* made = nullptr;
        if (SUCCEEDED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W, &made,
                                         nullptr))) {
          r.input = static_cast<IDirectInput8W*>(made);
          r.input_window = window;
          r.next_enum = 0;
        }
      }
      DinputSnapshot snap;
      if (r.input) {
        if (GetTickCount64() >= r.next_enum) {
          enumerate(r);
          r.next_enum = GetTickCount64() + kDinputEnumMs;
        }
        snap = poll_devices(r);
      }
      lock.lock();
      // A snapshot taken for a window that has since changed is thrown away.
      if (r.window == window) r.snapshot = snap;
    }
    // Waits until the cycle's start plus its length, waking early on stop or a new window.
    r.wake.wait_until(lock, began + reader_cycle(r), [&] { return r.stop || r.window != window; });
  }
  lock.unlock();
  release_input(r);
  CoUninitialize();
}

}  // namespace

DinputSnapshot async_controllers(HWND window) {
  if (!g_reader) {
    g_reader = new AsyncControllers();
    g_reader->thread = std::thread(reader_loop, std::ref(*g_reader));
    std::atexit(async_controllers_shutdown);
  }
  std::lock_guard<std::mutex> lock(g_reader->mutex);
  // Clearing the snapshot keeps devices of the old window from being reported for the new one.
  if (window != g_reader->window) {
    g_reader->window = window;
    g_reader->snapshot = DinputSnapshot{};
    g_reader->wake.notify_all();
  }
  return g_reader->snapshot;
}

void async_controllers_shutdown() {
  if (!g_reader) return;
  {
    std::lock_guard<std::mutex> lock(g_reader->mutex);
    g_reader->stop = true;
  }
  g_reader->wake.notify_all();
  // The thread releases its devices and the DirectInput object before it ends.
  if (g_reader->thread.joinable()) g_reader->thread.join();
}
