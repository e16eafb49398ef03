// Memory for the tables: a block is asked for again for as long as the user answers Retry, and a
// table too large to ask for is told in a box of its own.
#include <string>

#include "engine_files.h"
#include "file_boxes.h"
#include "messages.h"
#include "win/win.h"

void* AllocBlock(uint32_t size) {
    for (;;) {
        void* block =
            win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_SHARE | win::GMEM_ZEROINIT, size);
        if (block != nullptr) return block;
        if (!fileboxes::AskRetry(qimtext::kOutOfMemory, qimtext::kMemoryCaption)) return nullptr;
    }
}

void ShowTableTooLarge() {
    win::MessageBox(win::GetActiveWindow(), qimtext::kTableTooLarge, nullptr,
                    win::MB_OK | win::MB_ICONSTOP);
}

void ShowTableTooLarge(const char* name, int limit) {
    char reason[win::kFormatLimit];
    win::wsprintf(reason, qimtext::kTooManyLines, name, limit + 1, limit);
    const std::string text = std::string(qimtext::kTableTooLarge) + "\n" + reason;
    win::MessageBox(win::GetActiveWindow(), text.c_str(), nullptr, win::MB_OK | win::MB_ICONSTOP);
}
