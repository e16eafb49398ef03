// The current Env, and the win:: calls that go to it.
#include "win/env.h"

#include "env_state.h"
#include "win/win.h"

namespace win {

Env::~Env() = default;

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
HGLOBAL GlobalFree(HGLOBAL block) { return detail::g_env->GlobalFree(block); }
DWORD GlobalSize(HGLOBAL block) { return detail::g_env->GlobalSize(block); }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    return detail::g_env->HeapAlloc(heap, flags, bytes);
}
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    return detail::g_env->HeapFree(heap, flags, block);
}

}  // namespace win
