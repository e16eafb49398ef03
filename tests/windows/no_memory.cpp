// Built into a copy of qimplatform.dll for a machine where no memory can be had at all: the
// backend and an Env that refuses every block go in when the platform DLL loads, which is before
// qimmem.dll's start runs.
#include <cstdio>

#include "win/backend.h"
#include "win/env.h"

namespace {

class NoMemory : public win::Backend {
  public:
    int MessageBox(win::HWND, win::LPCSTR text, win::LPCSTR, win::UINT) override {
        std::fprintf(stderr, "question: %s\n", text);
        return win::IDCANCEL;
    }
};

class NoBlocks : public win::EnvWrapper {
  public:
    NoBlocks() : EnvWrapper(win::HostEnv()) {}
    win::HGLOBAL GlobalAlloc(win::UINT, win::DWORD) override { return nullptr; }
    win::HGLOBAL GlobalReAlloc(win::HGLOBAL, win::DWORD, win::UINT) override { return nullptr; }
};

NoMemory g_no_memory;
NoBlocks g_no_blocks;
const bool g_installed = (win::SetBackend(&g_no_memory), win::SetEnv(&g_no_blocks), true);

}  // namespace
