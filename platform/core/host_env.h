// The host's Env on Linux: memory here, files in files.cpp.
#pragma once

#include "win/env.h"

namespace win::host {

class LinuxEnv final : public Env {
  public:
    constexpr LinuxEnv() = default;

    HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) override;
    HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) override;
    HGLOBAL GlobalFree(HGLOBAL block) override;
    DWORD GlobalSize(HGLOBAL block) override;
    LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) override;
    BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) override;
};

}  // namespace win::host
