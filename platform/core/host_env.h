// The host's own Env, one implementation for each host: on Linux in core/memory.cpp,
// core/files.cpp and core/results.cpp; on Windows in windows/memory.cpp and windows/files.cpp.
#pragma once

#include "win/env.h"

namespace win::host {

class SystemEnv final : public Env {
  public:
    constexpr SystemEnv() = default;

    HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) override;
    HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) override;
    LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) override;
    HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) override;
    HFILE CreateResult(LPCSTR name, OFSTRUCT* of) override;
    UINT Read(HFILE file, void* buf, UINT count) override;
    const char* ReadInPlace(HFILE file, LONG offset, UINT count, UINT* got) override;
    bool ReadsInPlace(HFILE file) override;
    WORD LastReadError() override;
    long ReadAt(HFILE file, void* buf, UINT count, std::int64_t offset, int* error) override;
    UINT SetErrorMode(UINT mode) override;
};

}  // namespace win::host
