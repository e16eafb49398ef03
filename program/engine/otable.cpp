// The O table: reads the old file, finds each of its lines among the new file's lines in the
// sorted S table and links it to the chain of every equal new line. Hands on the O table and the
// O-node list that holds the chains; the matching works on them alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine_files.h"
#include "engine_otable.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

namespace {

// The size test counts the table in 4-byte pointers, so the limit on old lines is the same on
// every host; the block itself holds the host's pointers.
constexpr int32_t kTableBytesLimit = 65520;
constexpr int32_t kPointerBytes = 4;

using IndexCell = OTableWork::IndexCell;

OTNODE* Node(const OTableWork& w, int16_t k) { return static_cast<OTNODE*>(w.nodes->slotArray[k]); }
STENTRY* Entry(const OTableWork& w, int k) {
    return static_cast<STENTRY*>(w.s_table->slotArray[k]);
}

// A hash index of the sorted S table, in host memory, that finds an old line's group of equal new
// lines without the binary search's many comparisons: open addressing by the text's hash, one
// cell of four bytes per group (few pages to touch), holding the group's first slot and its number
// of entries. Without memory for it the binary search serves.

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

// Whether two entries hold the same text: what CompareEntries answers with 0.
bool SameText(const STENTRY* a, const STENTRY* b) {
    return a->length == b->length &&
           std::memcmp(a->text, b->text, static_cast<std::size_t>(a->length)) == 0;
}

void ReleaseIndex(OTableWork& w) {
    std::free(w.index);
    w.index = nullptr;
}

constexpr int kFetchAhead = 8;

// Indexes slots 1..m, whose equal entries stand together since the sort.
void BuildIndex(OTableWork& w, int16_t m) {
    uint32_t cells = 16;
    while (cells < 2u * static_cast<uint32_t>(m)) cells *= 2;
    w.index = static_cast<IndexCell*>(std::calloc(cells, sizeof(IndexCell)));
    if (w.index == nullptr) return;
    w.index_mask = cells - 1;
    IndexCell* group = nullptr;
    uint32_t group_hash = 0;
    for (int k = 1; k <= m; ++k) {
        // The texts stand in the order of the lines, not of the sorted slots: each is fetched a
        // few slots ahead, so that the fetches overlap.
        if (k + kFetchAhead <= m) __builtin_prefetch(Entry(w, k + kFetchAhead)->text);
        const STENTRY* e = Entry(w, k);
        const uint32_t hash = HashText(e->text, e->length);
        // Texts of unequal hashes differ; equal hashes are compared.
        if (group != nullptr && hash == group_hash && SameText(Entry(w, k - 1), e)) {
            ++group->count;
            continue;
        }
        uint32_t cell = hash & w.index_mask;
        while (w.index[cell].first != 0) cell = (cell + 1) & w.index_mask;
        group = &w.index[cell];
        *group = IndexCell{static_cast<int16_t>(k), 1};
        group_hash = hash;
    }
}

// The group equal to the scratch entry, or null. A cell's entry is looked at only when its length
// is the scratch entry's.
const IndexCell* FindInIndex(const OTableWork& w) {
    const STENTRY* scratch = Entry(w, 0);
    const uint32_t hash = HashText(scratch->text, scratch->length);
    for (uint32_t cell = hash & w.index_mask; w.index[cell].first != 0;
         cell = (cell + 1) & w.index_mask) {
        if (SameText(scratch, Entry(w, w.index[cell].first))) return &w.index[cell];
    }
    return nullptr;
}

}  // namespace

int16_t CountLines(int16_t file, const char* name, int16_t line_size) {
    char window[kMaxLineSize];
    return LineReader(file, name, line_size, window).Count(INT16_MAX);
}

namespace {

// The look-up pass: reads at most n lines of the open file and enters each into the O table,
// whose chains go into the O-node list. Returns the number of lines entered.
int16_t LookUpLines(OTableWork& w, int16_t file, const char* name, int16_t line_size, int16_t n,
                    int16_t m) {
    char window[kMaxLineSize];
    char line[kMaxLineSize];
    LineReader reader(file, name, line_size, window);
    STENTRY* scratch = Entry(w, 0);
    scratch->text = line;
    int16_t i = 0;
    int32_t offset = 0;
    // A file that grew since it was counted yields no more lines than the table holds.
    while (i < n && reader.Next(line, &offset, &scratch->length)) {
        LookUpOldLine(w, static_cast<int16_t>(i + 1), m);
        ++i;
    }
    scratch->text = nullptr;  // the line buffer ends with this call
    scratch->length = 0;
    return i;
}

}  // namespace

OTNODE** BuildOTable(Run& run, const char* name) {
    OTableWork& w = run.otable_work;
    w = OTableWork{};
    w.s_table = run.s_table;
    const int16_t line_size = run.settings.line_size;
    const int16_t m = run.m;
    int16_t file = OpenInputFile(name, 0);
    if (file == -1) return nullptr;
    // Counted only as far as the limit: the rest of a file too long is never read.
    char window[kMaxLineSize];
    const int16_t n = LineReader(file, name, line_size, window).Count(kMaxOldLines + 1);
    OTNODE** otable = nullptr;
    LMLIST* list = nullptr;
    bool built = false;
    if (n > kMaxOldLines || kPointerBytes * (static_cast<int32_t>(n) + 1) > kTableBytesLimit) {
        ShowTableTooLarge(name, kMaxOldLines);
    } else {
        otable = static_cast<OTNODE**>(AllocBlock(sizeof(OTNODE*) * (n + 1u)));
        if (otable != nullptr) list = LMCREATE(sizeof(OTNODE));
        built = list != nullptr && LMINSERT(list, 0, static_cast<int16_t>(m + 1), nullptr) == 0;
    }
    if (built) {
        w.otable = otable;
        w.nodes = list;
        BuildIndex(w, m);
        run.n = LookUpLines(w, file, name, line_size, n, m);
        ReleaseIndex(w);
        run.nodes = list;
        run.otable = otable;
    } else {
        // What was made goes back (both releases take null), then the file is closed.
        LMDESTROY(list);
        win::GlobalFree(otable);
        otable = nullptr;
    }
    win::_lclose(file);
    w = OTableWork{};
    return otable;
}

namespace {

// The slot of an entry of the S table equal to the scratch entry, or 0, by binary search: exclusive
// bounds, the first probe the last slot.
int SearchEqualEntry(const OTableWork& w, int16_t m) {
    int lo = 0;
    int hi = m + 1;
    int mid = m;
    while (lo < mid && mid < hi) {
        const int16_t r = CompareEntries(w.s_table, 0, static_cast<int16_t>(mid));
        if (r == 0) return mid;
        if (r == -1) {
            hi = mid;
        } else {
            lo = mid;
        }
        mid = (lo + hi) / 2;
    }
    return 0;
}

// Starts a chain at the entry in slot b.
OTNODE* StartChain(OTableWork& w, STENTRY* hit) {
    OTNODE* node = Node(w, w.node_counter);
    node->next = nullptr;
    node->new_line = hit->line;
    hit->chain = node;
    ++w.node_counter;
    return node;
}

}  // namespace

void LookUpOldLine(OTableWork& w, int16_t i, int16_t m) {
    // The index, when there is one, finds the group at once and knows its size: the chain holds
    // the same new lines as the one the search below builds, which is all that counts.
    const IndexCell* group = nullptr;
    int b = 0;
    if (w.index != nullptr) {
        group = FindInIndex(w);
        if (group != nullptr) b = group->first;
    } else {
        b = SearchEqualEntry(w, m);
    }
    if (b == 0) {
        w.otable[i] = nullptr;
        return;
    }
    STENTRY* hit = Entry(w, b);
    if (hit->chain != nullptr) {
        w.otable[i] = hit->chain;
        return;
    }
    w.otable[i] = StartChain(w, hit);
    if (group != nullptr) {
        for (int k = b + 1; k < b + group->count; ++k) AppendChainNode(w, static_cast<int16_t>(k));
        return;
    }
    // The equal entries stand around the hit, the sort having put them together.
    for (int k = b - 1; k > 0 && CompareEntries(w.s_table, 0, static_cast<int16_t>(k)) == 0; --k)
        AppendChainNode(w, static_cast<int16_t>(k));
    for (int k = b + 1; k <= m && CompareEntries(w.s_table, 0, static_cast<int16_t>(k)) == 0; ++k)
        AppendChainNode(w, static_cast<int16_t>(k));
}

void AppendChainNode(OTableWork& w, int16_t k) {
    OTNODE* node = Node(w, w.node_counter);
    Node(w, static_cast<int16_t>(w.node_counter - 1))->next = node;
    node->new_line = Entry(w, k)->line;
    node->next = nullptr;
    ++w.node_counter;
}
