// NewLines and the sorted S table.
#include "engine_files.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

namespace {

// The table that SortSTable last received; CompareEntries and the O table work on it.
LMLIST* g_table = nullptr;

STENTRY* SortedEntry(int16_t k) { return static_cast<STENTRY*>(g_table->slotArray[k]); }

}  // namespace

LMLIST* BuildNewLines(const char* name, int16_t line_size) {
    LMLIST* lines = LMCREATE(line_size);
    if (lines == nullptr) return nullptr;
    int16_t file = OpenInputFile(name, 0);
    if (file == -1) {
        LMDESTROY(lines);
        return nullptr;
    }
    char window[kMaxLineSize] = {};
    char line[kMaxLineSize] = {};
    int16_t i = 0;
    int32_t offset = 0;
    while (ReadNextLine(file, name, line_size, window, line, &offset)) {
        // Refused before the list outgrows what the S table and the block list can hold.
        if (i >= kMaxNewLines) {
            win::MessageBox(win::GetActiveWindow(), qimtext::kTableTooLarge, nullptr,
                            win::MB_OK | win::MB_ICONSTOP);
            LMDESTROY(lines);
            win::_lclose(file);
            return nullptr;
        }
        if (LMINSERT(lines, i, 1, line) != 0) {
            LMDESTROY(lines);
            win::_lclose(file);
            return nullptr;
        }
        ++i;
    }
    win::_lclose(file);
    return lines;
}

LMLIST* BuildSTable(LMLIST* new_lines, int16_t* count) {
    const int16_t m = static_cast<int16_t>(new_lines->recordCount);
    LMLIST* table = LMCREATE(sizeof(STENTRY));
    if (table == nullptr) return nullptr;
    if (LMINSERT(table, 0, static_cast<int16_t>(m + 1), nullptr) != 0) {
        LMDESTROY(table);
        return nullptr;
    }
    for (int16_t k = 1; k <= m; ++k) {
        auto* entry = static_cast<STENTRY*>(table->slotArray[k]);
        entry->line = k;
        entry->text = static_cast<char*>(new_lines->slotArray[k - 1]);
        entry->length = static_cast<int16_t>(win::lstrlen(entry->text));
        entry->chain = nullptr;
    }
    *count = m;
    return table;
}

void SortSTable(LMLIST* table, int16_t first, int16_t last) {
    g_table = table;
    SortRange(first, last);
}

int16_t CompareEntries(int16_t a, int16_t b) {
    const STENTRY* x = SortedEntry(a);
    const STENTRY* y = SortedEntry(b);
    if (x->length < y->length) return -1;
    if (x->length > y->length) return 1;
    const signed char* p = reinterpret_cast<const signed char*>(x->text);
    const signed char* q = reinterpret_cast<const signed char*>(y->text);
    for (;; ++p, ++q) {
        if (*p != *q) return *p < *q ? -1 : 1;
        if (*p == 0) return 0;
    }
}

void SetPivot(int16_t k) {
    STENTRY* scratch = SortedEntry(0);
    const STENTRY* pivot = SortedEntry(k);
    scratch->line = pivot->line;
    scratch->length = pivot->length;
    scratch->text = pivot->text;
}

void SwapSlots(int16_t a, int16_t b) {
    void* t = g_table->slotArray[a];
    g_table->slotArray[a] = g_table->slotArray[b];
    g_table->slotArray[b] = t;
}

// Quicksort with a three-way partition around a copy of the middle entry held in the scratch
// slot, so that no pivot position has to be followed while slots move.
void SortRange(int16_t lo, int16_t hi) {
    SetPivot(static_cast<int16_t>((lo + hi) / 2));
    int16_t i = lo;
    int16_t j = hi;
    int16_t g = hi;
    while (i <= j) {
        while (CompareEntries(i, 0) == -1 && i < j) ++i;
        int16_t r;
        while ((r = CompareEntries(j, 0)) != -1 && i < j) {
            if (r == 1) {
                SwapSlots(j, g);
                --g;
            }
            --j;
        }
        switch (CompareEntries(i, 0)) {
            case 1:
                SwapSlots(i, j);
                ++i;
                SwapSlots(j, g);
                --j;
                --g;
                break;
            case 0:
                SwapSlots(i, j);
                ++i;
                --j;
                break;
            default:
                ++i;
                break;
        }
    }
    // lo..j below the pivot, j+1..g equal to it, g+1..hi above it.
    if (lo < j) SortRange(lo, j);
    if (g + 1 < hi) SortRange(static_cast<int16_t>(g + 1), hi);
}
