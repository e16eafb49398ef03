// A program that uses the record list library on a machine where no memory can be had at all.
//
// The backend and an Env that refuses every block go in before the library's start runs (a
// constructor of higher priority), so the start meets refused requests exactly as it would on a
// machine out of memory.
#include <cstdio>

#include "qimmem.h"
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

__attribute__((constructor(101))) void InstallNoMemory() {
    static NoMemory backend;
    static NoBlocks env;
    win::SetBackend(&backend);
    win::SetEnv(&env);
}

}  // namespace

int main() {
    std::puts("main ran");
    LMDESTROY(LMCREATE(10));
    return 0;
}
