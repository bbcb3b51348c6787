// The graphics adapter as DXGI reports it.
#include <windows.h>

#include <dxgi.h>

#include "gpu/gfx_record.h"

// Queries DXGI once and keeps the answer in statics. The dedicated and shared figures are each the
// largest among non-software adapters, possibly from different adapters. Under 1 GiB dedicated
// counts as integrated and reports a quarter of shared memory: 8 GiB shared gives 2048 MB.
int gpu_memory_mb(bool* integrated) {
  static int cached_mb = -1;
  static bool cached_integrated = false;
  if (cached_mb < 0) {
    // Setting 0 first means a failed factory is not tried again and 0 is returned.
    cached_mb = 0;
    IDXGIFactory1* factory = nullptr;
    if (SUCCEEDED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
      SIZE_T dedicated = 0, shared = 0;
      IDXGIAdapter1* adapter = nullptr;
      for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; i++) {
        DXGI_ADAPTER_DESC1 desc;
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && !(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) {
          if (desc.DedicatedVideoMemory > dedicated) dedicated = desc.DedicatedVideoMemory;
          if (desc.SharedSystemMemory > shared) shared = desc.SharedSystemMemory;
        }
        adapter->Release();
      }
      factory->Release();
      cached_integrated = dedicated < (SIZE_T(1) << 30);
      cached_mb = cached_integrated ? (int)(shared / (SIZE_T(4) << 20)) : (int)(dedicated >> 20);
    }
  }
  if (integrated) *integrated = cached_integrated;
  return cached_mb;
}
