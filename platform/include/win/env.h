// The host beneath the platform layer: memory (and, below, files), one implementation per host.
//
// The win:: calls for memory go to the current Env. The host's own Env is current from the
// start; a test installs an Env that wraps it (see win/scripted.h) to refuse requests the host
// would grant, so that the code it exercises is the code users run. The user interface (message
// boxes, dialogs, console, program start) is the Backend's (win/backend.h), not the Env's.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace win {

class Env {
  public:
    virtual ~Env();

    // Global blocks, as the win:: calls of the same names describe them (win/win.h).
    virtual HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) = 0;
    virtual HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) = 0;
    virtual HGLOBAL GlobalFree(HGLOBAL block) = 0;
    virtual DWORD GlobalSize(HGLOBAL block) = 0;

    // The process heap, for scratch arrays (see win::HeapAlloc).
    virtual LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) = 0;
    virtual BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) = 0;
};

// The host's own Env, current until another is installed.
Env& HostEnv();
// Installs env (not owned; it must outlive its use) and returns the one it replaces; nullptr
// reinstalls the host's.
Env* SetEnv(Env* env);
Env& CurrentEnv();

// An Env that passes every call on to another; a wrapping Env overrides what it changes.
class EnvWrapper : public Env {
  public:
    explicit EnvWrapper(Env& inner) : inner_(inner) {}
    Env& Inner() const { return inner_; }

    HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) override {
        return inner_.GlobalAlloc(flags, bytes);
    }
    HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) override {
        return inner_.GlobalReAlloc(block, bytes, flags);
    }
    HGLOBAL GlobalFree(HGLOBAL block) override { return inner_.GlobalFree(block); }
    DWORD GlobalSize(HGLOBAL block) override { return inner_.GlobalSize(block); }
    LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) override {
        return inner_.HeapAlloc(heap, flags, bytes);
    }
    BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) override {
        return inner_.HeapFree(heap, flags, block);
    }

  private:
    Env& inner_;
};

// Installs an Env for the scope and puts the one it replaced back at its end.
class ScopedEnv {
  public:
    explicit ScopedEnv(Env* env) : previous_(SetEnv(env)) {}
    ~ScopedEnv() { SetEnv(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    Env* previous_;
};

}  // namespace win
