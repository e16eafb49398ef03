// The host beneath the platform layer: memory and files, one implementation per host.
//
// The win:: calls for memory, and the file calls that can fail where a user's disk or memory
// does (opens, reads, writes, reservations of disk space), go to the current Env. The host's own
// Env is current from the start; a test installs an Env that wraps it (see win/scripted.h) to
// fail what the host would grant, so that the code it exercises is the code users run. The user
// interface (message boxes, dialogs, console, program start) is the Backend's (win/backend.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace win {

class Env {
  public:
    virtual ~Env();

    // Requests for memory, as the win:: calls of the same names describe them (win/win.h): global
    // blocks and blocks of the process heap. Every block is the host's, however it was asked
    // for, so a wrapping Env may refuse a request but not serve it from elsewhere; GlobalFree,
    // GlobalSize and HeapFree go to the host directly.
    virtual HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) = 0;
    virtual HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) = 0;
    virtual LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) = 0;

    // Files, as the win:: calls of the same names describe them: OpenFile, CreateResult, _lread
    // (Read), ReadInPlace, LastReadError, SetErrorMode.
    virtual HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) = 0;
    virtual HFILE CreateResult(LPCSTR name, OFSTRUCT* of) = 0;
    virtual UINT Read(HFILE file, void* buf, UINT count) = 0;
    virtual const char* ReadInPlace(HFILE file, LONG offset, UINT count, UINT* got) = 0;
    virtual bool ReadsInPlace(HFILE file) = 0;
    virtual WORD LastReadError() = 0;
    virtual UINT SetErrorMode(UINT mode) = 0;

    // Beneath the reads of a file opened for reading, which go through its window in memory: one
    // positioned read of up to count bytes of file from offset on into buf. The bytes read (0 at
    // the end), or -1 with the host's error in *error (for a failure of the device itself, the
    // error ReadFaultError gives).
    virtual long ReadAt(HFILE file, void* buf, UINT count, std::int64_t offset, int* error) = 0;

    // The disk beneath the writes, asked by the host's own writing code (of files and of the
    // profile) on the current Env: whether it gives the room a reservation of disk space asks
    // for, and how many of count bytes it takes of a write into file, asked once the way of that
    // write is known (collected into reserved room, or straight through). The host's disk
    // answers for itself when the real call is made, so here it gives the room and takes every
    // byte.
    virtual bool DiskGivesRoom(std::int64_t bytes);
    virtual UINT DiskTakes(HFILE file, UINT count);
};

// The host's error for a read that the device failed.
int ReadFaultError();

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
    LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) override {
        return inner_.HeapAlloc(heap, flags, bytes);
    }
    HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) override {
        return inner_.OpenFile(name, of, style);
    }
    HFILE CreateResult(LPCSTR name, OFSTRUCT* of) override { return inner_.CreateResult(name, of); }
    UINT Read(HFILE file, void* buf, UINT count) override { return inner_.Read(file, buf, count); }
    const char* ReadInPlace(HFILE file, LONG offset, UINT count, UINT* got) override {
        return inner_.ReadInPlace(file, offset, count, got);
    }
    bool ReadsInPlace(HFILE file) override { return inner_.ReadsInPlace(file); }
    WORD LastReadError() override { return inner_.LastReadError(); }
    long ReadAt(HFILE file, void* buf, UINT count, std::int64_t offset, int* error) override {
        return inner_.ReadAt(file, buf, count, offset, error);
    }
    UINT SetErrorMode(UINT mode) override { return inner_.SetErrorMode(mode); }
    bool DiskGivesRoom(std::int64_t bytes) override { return inner_.DiskGivesRoom(bytes); }
    UINT DiskTakes(HFILE file, UINT count) override { return inner_.DiskTakes(file, count); }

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
