// The current Env, and the win:: calls that go to it.
#include "win/env.h"

#include "env_state.h"
#include "host_env.h"
#include "win/win.h"

namespace win {

namespace {

// Made before any code runs, so that calls made from the constructors of other units find it.
constinit host::SystemEnv g_host_env;

}  // namespace

Env* detail::g_env = &g_host_env;
Env& HostEnv() { return g_host_env; }

Env::~Env() = default;
bool Env::DiskGivesRoom(std::int64_t) { return true; }
UINT Env::DiskTakes(HFILE, UINT count) { return count; }

Env* SetEnv(Env* env) {
    Env* previous = detail::g_env;
    detail::g_env = env ? env : &HostEnv();
    return previous;
}

Env& CurrentEnv() { return *detail::g_env; }

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) { return detail::g_env->GlobalAlloc(flags, bytes); }
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    return detail::g_env->GlobalReAlloc(block, bytes, flags);
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    return detail::g_env->HeapAlloc(heap, flags, bytes);
}

HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
    return detail::g_env->OpenFile(name, of, style);
}
HFILE CreateResult(LPCSTR name, OFSTRUCT* of) { return detail::g_env->CreateResult(name, of); }
UINT _lread(HFILE file, void* buf, UINT count) { return detail::g_env->Read(file, buf, count); }
const char* ReadInPlace(HFILE file, LONG offset, UINT count, UINT* got) {
    return detail::g_env->ReadInPlace(file, offset, count, got);
}
bool ReadsInPlace(HFILE file) { return detail::g_env->ReadsInPlace(file); }
WORD LastReadError() { return detail::g_env->LastReadError(); }
UINT SetErrorMode(UINT mode) { return detail::g_env->SetErrorMode(mode); }

}  // namespace win
