// NewLines and the sorted S table: reads the new file into one record per normalised line and
// sorts references to those lines so that equal lines stand together: by class where the lines
// are prepared, otherwise by length, then by their bytes taken as signed. Hands on NewLines and
// the S table, which the O table searches for every old line.
#include <algorithm>
#include <cstring>

#include "engine_files.h"
#include "engine_prepare.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

namespace {

STENTRY* SortedEntry(const LMLIST* table, int16_t k) {
    return static_cast<STENTRY*>(table->slotArray[k]);
}

// Compares the first length bytes of two texts as signed bytes: -1, 0 or +1.
int16_t CompareTexts(const char* p, const char* q, int length) {
    for (int k = 0; k < length; ++k) {
        if (p[k] != q[k])
            return static_cast<signed char>(p[k]) < static_cast<signed char>(q[k]) ? -1 : 1;
    }
    return 0;
}

// Makes ready for the classes of the open file's lines: every line takes at least one byte.
bool BeginClassesOf(LineClasses& classes, int16_t file) {
    const long bytes = std::min<long>(win::filelength(file), kMaxNewLines);
    return BeginClasses(classes, static_cast<int16_t>(bytes));
}

}  // namespace

LMLIST* BuildNewLines(Run& run, const char* name, int16_t line_size, LineClasses* classes) {
    LMLIST* lines = LMCREATE(line_size);
    if (lines == nullptr) return nullptr;
    int16_t file = OpenInputFile(run, name, 0);
    if (file == -1) {
        LMDESTROY(lines);
        return nullptr;
    }
    if (classes != nullptr && !BeginClassesOf(*classes, file)) classes = nullptr;
    char window[kMaxLineSize];
    char line[kMaxLineSize] = {};
    LineReader reader(run, file, name, line_size, window);
    int16_t i = 0;
    int32_t offset = 0;
    int16_t length = 0;
    while (reader.Next(line, &offset, &length)) {
        // Refused before the list outgrows what the S table and the block list can hold.
        if (i >= kMaxNewLines) {
            ShowTableTooLarge(name, kMaxNewLines);
            LMDESTROY(lines);
            win::_lclose(file);
            return nullptr;
        }
        if (LMINSERT(lines, i, 1, line) != 0) {
            LMDESTROY(lines);
            win::_lclose(file);
            return nullptr;
        }
        // Hashed here, while the line is at hand.
        if (classes != nullptr)
            AddNewLine(*classes, static_cast<int16_t>(i + 1), line,
                       static_cast<const char*>(lines->slotArray[i]), length);
        ++i;
    }
    win::_lclose(file);
    return lines;
}

LMLIST* BuildSTable(LMLIST* new_lines, int16_t* count, const LineClasses* classes) {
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
        // As lstrlen counts; a line's class knows it without a walk over the record.
        entry->length = classes != nullptr ? classes->texts[classes->of_new[k]].length
                                           : static_cast<int16_t>(std::strlen(entry->text));
        entry->chain = nullptr;
    }
    *count = m;
    return table;
}

void SortSTable(Run& run) {
    // Any order in which equal entries stand together is the same to every later stage.
    if (run.classes.ready) {
        SortByClass(run.classes, run.s_table, run.m);
    } else if (run.m > 1) {
        SortRange(run.s_table, 1, run.m);
    }
}

int16_t CompareEntries(const LMLIST* table, int16_t a, int16_t b) {
    const STENTRY* x = SortedEntry(table, a);
    const STENTRY* y = SortedEntry(table, b);
    if (x->length < y->length) return -1;
    if (x->length > y->length) return 1;
    // A text holds no NUL before its length, so equal lengths compare up to the length.
    return CompareTexts(x->text, y->text, x->length);
}

void SetPivot(LMLIST* table, int16_t k) {
    STENTRY* scratch = SortedEntry(table, 0);
    const STENTRY* pivot = SortedEntry(table, k);
    scratch->line = pivot->line;
    scratch->length = pivot->length;
    scratch->text = pivot->text;
}

void SwapSlots(LMLIST* table, int16_t a, int16_t b) {
    void* t = table->slotArray[a];
    table->slotArray[a] = table->slotArray[b];
    table->slotArray[b] = t;
}

// Quicksort with a three-way partition around a copy of the middle entry held in the scratch
// slot, so that no pivot position has to be followed while slots move.
void SortRange(LMLIST* table, int16_t lo, int16_t hi) {
    SetPivot(table, static_cast<int16_t>((lo + hi) / 2));
    int16_t i = lo;
    int16_t j = hi;
    int16_t g = hi;
    while (i <= j) {
        while (CompareEntries(table, i, 0) == -1 && i < j) ++i;
        int16_t r;
        while ((r = CompareEntries(table, j, 0)) != -1 && i < j) {
            if (r == 1) {
                SwapSlots(table, j, g);
                --g;
            }
            --j;
        }
        switch (CompareEntries(table, i, 0)) {
            case 1:
                SwapSlots(table, i, j);
                ++i;
                SwapSlots(table, j, g);
                --j;
                --g;
                break;
            case 0:
                SwapSlots(table, i, j);
                ++i;
                --j;
                break;
            default:
                ++i;
                break;
        }
    }
    // lo..j below the pivot, j+1..g equal to it, g+1..hi above it.
    if (lo < j) SortRange(table, lo, j);
    if (g + 1 < hi) SortRange(table, static_cast<int16_t>(g + 1), hi);
}
