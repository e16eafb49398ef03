// Global memory blocks from the system's own GlobalAlloc.
//
// Blocks are always allocated fixed, so that the handle is the block's base address as the rest
// of the program expects; GMEM_MOVEABLE on GlobalReAlloc still lets a fixed block move.
#include "sys.h"
#include "win/backend.h"
#include "win/diag.h"
#include "win/win.h"

namespace win {
namespace {

std::size_t g_live_blocks = 0;

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    if (CurrentBackend().RefuseBlockRequest(bytes)) return nullptr;
    HGLOBAL block = winsys::GlobalAlloc(flags, bytes);
    if (block != nullptr) ++g_live_blocks;
    return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    if (block == nullptr) return nullptr;
    if (CurrentBackend().RefuseBlockRequest(bytes)) return nullptr;
    return winsys::GlobalReAlloc(block, bytes, flags);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    HGLOBAL left = winsys::GlobalFree(block);
    if (left == nullptr) --g_live_blocks;
    return left;
}

DWORD GlobalSize(HGLOBAL block) { return block ? winsys::GlobalSize(block) : 0; }

std::size_t diag::LiveGlobalBlocks() { return g_live_blocks; }

}  // namespace win
