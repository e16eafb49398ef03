// The host's Env on Windows: the system's own memory calls here, files in files.cpp.
#pragma once

#include "win/env.h"

namespace win::host {

class WindowsEnv final : public Env {
  public:
    constexpr WindowsEnv() = default;

    HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) override;
    HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) override;
    HGLOBAL GlobalFree(HGLOBAL block) override;
    DWORD GlobalSize(HGLOBAL block) override;
    LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) override;
    BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) override;
};

}  // namespace win::host
