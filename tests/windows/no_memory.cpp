// Built into a copy of qimplatform.dll for a machine where no memory can be had at all: the
// backend goes in when the platform DLL loads, which is before qimmem.dll's start runs.
#include <cstdio>

#include "win/backend.h"

namespace {

class NoMemory : public win::Backend {
  public:
    int MessageBox(win::HWND, win::LPCSTR text, win::LPCSTR, win::UINT) override {
        std::fprintf(stderr, "question: %s\n", text);
        return win::IDCANCEL;
    }
    bool RefuseBlockRequest(win::DWORD) override { return true; }
};

NoMemory g_no_memory;
const bool g_installed = (win::SetBackend(&g_no_memory), true);

}  // namespace
