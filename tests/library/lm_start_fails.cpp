// A program that uses the record list library on a machine where no memory can be had at all.
//
// The backend goes in before the library's start runs (a constructor of higher priority), so the
// start meets refused requests exactly as it would on a machine out of memory.
#include <cstdio>

#include "qimmem.h"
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

__attribute__((constructor(101))) void InstallNoMemory() {
    static NoMemory backend;
    win::SetBackend(&backend);
}

}  // namespace

int main() {
    std::puts("main ran");
    LMDESTROY(LMCREATE(10));
    return 0;
}
