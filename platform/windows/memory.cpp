// Global memory blocks from the system's own GlobalAlloc, and the system's process heap.
//
// Blocks are always allocated fixed, so that the handle is the block's base address as the rest
// of the program expects; GMEM_MOVEABLE on GlobalReAlloc still lets a fixed block move.
#include "host_env.h"
#include "sys.h"
#include "win/diag.h"
#include "win/win.h"

namespace win {
namespace {

std::size_t g_live_blocks = 0;
std::size_t g_live_heap_blocks = 0;

}  // namespace

HGLOBAL host::SystemEnv::GlobalAlloc(UINT flags, DWORD bytes) {
    HGLOBAL block = winsys::GlobalAlloc(flags, bytes);
    if (block != nullptr) ++g_live_blocks;
    return block;
}

HGLOBAL host::SystemEnv::GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    if (block == nullptr) return nullptr;
    return winsys::GlobalReAlloc(block, bytes, flags);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    HGLOBAL left = winsys::GlobalFree(block);
    if (left == nullptr) --g_live_blocks;
    return left;
}

DWORD GlobalSize(HGLOBAL block) { return block ? winsys::GlobalSize(block) : 0; }

HANDLE GetProcessHeap() { return static_cast<HANDLE>(winsys::ProcessHeap()); }

LPVOID host::SystemEnv::HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    void* block = winsys::HeapAlloc(heap, (flags & HEAP_ZERO_MEMORY) != 0, bytes);
    if (block != nullptr) ++g_live_heap_blocks;
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
    if (block == nullptr) return 1;
    if (!winsys::HeapFree(heap, block)) return 0;
    --g_live_heap_blocks;
    return 1;
}

std::size_t diag::LiveGlobalBlocks() { return g_live_blocks; }
std::size_t diag::LiveHeapBlocks() { return g_live_heap_blocks; }

}  // namespace win
