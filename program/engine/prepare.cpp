// The prepare stage: one hash and one equality rule give every line of both files its class
// number, so that the later stages compare numbers, never texts. The new file's texts are numbered
// as they first occur; an old line is looked up among them.
#include <cstring>

#include "engine_prepare.h"
#include "win/win.h"

namespace {

uint64_t Load64(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}
uint64_t Load32(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}
// Each word only reaches the high bits of the sum; the end of HashText brings them down.
uint64_t Mix(uint64_t h, uint64_t word) { return (h ^ word) * 0xFF51AFD7ED558CCDu; }

// A hash of the first length bytes of text that reads no byte outside them: eight bytes at a
// time, the last word being the text's last eight bytes even where it overlaps the one before.
uint32_t HashText(const char* text, int length) {
    uint64_t h = 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(length);
    if (length >= 8) {
        for (int k = 0; k + 8 < length; k += 8) h = Mix(h, Load64(text + k));
        h = Mix(h, Load64(text + length - 8));
    } else if (length >= 4) {
        h = Mix(h, Load32(text) | Load32(text + length - 4) << 32);
    } else if (length > 0) {
        const auto byte = [text](int k) { return static_cast<uint64_t>(text[k] & 0xFF); };
        h = Mix(h, byte(0) | byte(length / 2) << 8 | byte(length - 1) << 16);
    }
    h = (h ^ (h >> 32)) * 0xC4CEB9FE1A85EC53u;
    return static_cast<uint32_t>(h ^ (h >> 29));
}

// The one equality rule: the same length and the same bytes (the texts hold no NUL).
bool SameText(const LineClasses::Text& c, const char* text, int16_t length, uint32_t hash) {
    return c.hash == hash && c.length == length &&
           std::memcmp(c.text, text, static_cast<std::size_t>(length)) == 0;
}

// The cell of the class equal to the text, or the free cell where it would go.
uint32_t FindCell(const LineClasses& classes, const char* text, int16_t length, uint32_t hash) {
    uint32_t cell = hash & classes.mask;
    for (int16_t c; (c = classes.cells[cell]) != 0; cell = (cell + 1) & classes.mask) {
        if (SameText(classes.texts[c], text, length, hash)) break;
    }
    return cell;
}

// Carves the arrays of LineClasses out of one block, each on a boundary of its own alignment.
template <typename T>
T* Carve(char*& at, std::size_t count) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const std::size_t skip = (alignof(T) - address % alignof(T)) % alignof(T);
    T* array = reinterpret_cast<T*>(at + skip);
    at += skip + sizeof(T) * count;
    return array;
}

// The bytes of the classes of at most lines new lines with cells hash cells.
std::size_t BlockBytes(std::size_t lines, std::size_t cells) {
    return sizeof(void*) * (lines + 1) + sizeof(LineClasses::Text) * (lines + 1) +
           sizeof(int32_t) * (lines + 2) +
           sizeof(int16_t) * ((lines + 2) + (kMaxOldLines + 2) + (lines + 1) + cells) +
           8 * alignof(std::max_align_t);
}

}  // namespace

void* ScratchAlloc(std::size_t bytes) { return win::HeapAlloc(win::GetProcessHeap(), 0, bytes); }
void ScratchFree(void* block) { win::HeapFree(win::GetProcessHeap(), 0, block); }

bool BeginClasses(LineClasses& classes, int16_t capacity) {
    ReleaseClasses(classes);
    const std::size_t lines = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    std::size_t cells = 16;
    while (cells < 2 * lines) cells *= 2;
    void* block = ScratchAlloc(BlockBytes(lines, cells));
    if (block == nullptr) return false;
    char* at = static_cast<char*>(block);
    classes.block = block;
    classes.capacity = static_cast<int16_t>(lines);
    classes.slots = Carve<void*>(at, lines + 1);
    classes.texts = Carve<LineClasses::Text>(at, lines + 1);
    classes.first_slot = Carve<int32_t>(at, lines + 2);
    classes.of_new = Carve<int16_t>(at, lines + 2);
    classes.of_old = Carve<int16_t>(at, kMaxOldLines + 2);
    classes.lines = Carve<int16_t>(at, lines + 1);
    classes.cells = Carve<int16_t>(at, cells);
    classes.mask = static_cast<uint32_t>(cells - 1);
    std::memset(classes.cells, 0, sizeof(int16_t) * cells);
    classes.first_slot[0] = classes.first_slot[1] = 0;
    classes.of_new[0] = 0;
    classes.of_old[0] = 0;
    classes.lines[0] = 0;
    classes.ready = true;
    return true;
}

void AddNewLine(LineClasses& classes, int16_t line, const char* text, const char* kept,
                int16_t length) {
    // More lines than room for them (a file that grew while it was read): the run goes the
    // plain way.
    if (!classes.ready || line > classes.capacity) {
        classes.ready = false;
        return;
    }
    const uint32_t hash = HashText(text, length);
    const uint32_t cell = FindCell(classes, text, length, hash);
    int16_t c = classes.cells[cell];
    if (c == 0) {
        c = ++classes.count;
        classes.cells[cell] = c;
        classes.texts[c] = LineClasses::Text{kept, hash, length};
        classes.first_slot[c + 1] = 0;
    }
    classes.of_new[line] = c;
    ++classes.first_slot[c + 1];  // counts class c's lines until the sort
}

int16_t ClassOf(const LineClasses& classes, const char* text, int16_t length) {
    return classes.cells[FindCell(classes, text, length, HashText(text, length))];
}

void SortByClass(LineClasses& classes, LMLIST* s_table, int16_t m) {
    int32_t* first = classes.first_slot;
    // first[c + 1] counts class c's lines; the sums make first[c] the first slot of class c.
    first[1] = 1;
    for (int c = 2; c <= classes.count + 1; ++c) first[c] += first[c - 1];
    std::memcpy(classes.slots + 1, s_table->slotArray + 1, sizeof(void*) * m);
    // Taken in ascending lines, each class's lines come out ascending.
    for (int k = 1; k <= m; ++k) {
        void* slot = classes.slots[k];
        const int16_t line = static_cast<const STENTRY*>(slot)->line;
        const int32_t to = first[classes.of_new[line]]++;
        s_table->slotArray[to] = slot;
        classes.lines[to] = line;
    }
    // Every first[c] moved on to the first slot of class c + 1.
    for (int c = classes.count; c >= 2; --c) first[c] = first[c - 1];
    first[1] = 1;
}

void ReleaseClasses(LineClasses& classes) {
    ScratchFree(classes.block);
    classes = LineClasses{};
}
