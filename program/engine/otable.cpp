// The O table: reads the old file, finds each of its lines among the new file's lines in the
// sorted S table and links it to the chain of every equal new line. Hands on the O table and the
// O-node list that holds the chains; the matching works on them alone.
#include <cstdint>

#include "engine_files.h"
#include "engine_otable.h"
#include "engine_prepare.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

namespace {

// The size test counts the table in 4-byte pointers, so the limit on old lines is the same on
// every host; the block itself holds the host's pointers.
constexpr int32_t kTableBytesLimit = 65520;
constexpr int32_t kPointerBytes = 4;

OTNODE* Node(const OTableWork& w, int16_t k) { return static_cast<OTNODE*>(w.nodes->slotArray[k]); }
STENTRY* Entry(const OTableWork& w, int k) {
    return static_cast<STENTRY*>(w.s_table->slotArray[k]);
}

void LookUpByClass(OTableWork& w, int16_t i, int16_t m);
void LookUpBySearch(OTableWork& w, int16_t i, int16_t m);

}  // namespace

int16_t CountLines(const Run& run, int16_t file, const char* name, int16_t line_size) {
    char window[kMaxLineSize];
    return LineReader(run, file, name, line_size, window).Count(INT16_MAX);
}

namespace {

// The look-up pass: reads at most n lines of the open file and enters each into the O table,
// whose chains go into the O-node list. Returns the number of lines entered.
int16_t LookUpLines(const Run& run, OTableWork& w, int16_t file, const char* name,
                    int16_t line_size, int16_t n, int16_t m) {
    char window[kMaxLineSize];
    char line[kMaxLineSize];
    LineReader reader(run, file, name, line_size, window);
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

namespace {

// The O table for n old lines and the O-node list of m + 1 records, into w; false after giving
// back what was made, the size test with its own message.
bool MakeOTable(OTableWork& w, const char* name, int16_t n, int16_t m) {
    if (n > kMaxOldLines || kPointerBytes * (static_cast<int32_t>(n) + 1) > kTableBytesLimit) {
        ShowTableTooLarge(name, kMaxOldLines);
        return false;
    }
    auto* otable = static_cast<OTNODE**>(AllocBlock(sizeof(OTNODE*) * (n + 1u)));
    LMLIST* list = otable != nullptr ? LMCREATE(sizeof(OTNODE)) : nullptr;
    if (list == nullptr || LMINSERT(list, 0, static_cast<int16_t>(m + 1), nullptr) != 0) {
        // Both releases take null.
        LMDESTROY(list);
        win::GlobalFree(otable);
        return false;
    }
    w.otable = otable;
    w.nodes = list;
    return true;
}

}  // namespace

OTNODE** BuildOTable(Run& run, const char* name) {
    int16_t file = OpenInputFile(run, name, 0);
    if (file == -1) return nullptr;
    // Counted only as far as the limit: the rest of a file too long is never read.
    char window[kMaxLineSize];
    const int16_t line_size = run.settings.line_size;
    const int16_t n = LineReader(run, file, name, line_size, window).Count(kMaxOldLines + 1);
    OTableWork& w = run.otable_work;
    w = OTableWork{};
    if (MakeOTable(w, name, n, run.m)) {
        w.s_table = run.s_table;
        // The chains hold the same new lines either way, which is all that counts.
        if (run.classes.ready) {
            w.classes = &run.classes;
            w.look_up = LookUpByClass;
        } else {
            w.look_up = LookUpBySearch;
        }
        run.n = LookUpLines(run, w, file, name, line_size, n, run.m);
        run.otable = w.otable;
        run.nodes = w.nodes;
    }
    win::_lclose(file);
    OTNODE** otable = w.otable;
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

// Makes O-table entry i the chain of the entry in slot b (0: none), starting it when the entry
// has none yet. True when it was started: the caller then appends the other equal entries.
bool EnterChain(OTableWork& w, int16_t i, int b) {
    if (b == 0) {
        w.otable[i] = nullptr;
        return false;
    }
    STENTRY* hit = Entry(w, b);
    if (hit->chain != nullptr) {
        w.otable[i] = hit->chain;
        return false;
    }
    w.otable[i] = StartChain(w, hit);
    return true;
}

// Prepared lines: the old line's class names its group of equal entries, the slots that class
// takes in the sorted table.
void LookUpByClass(OTableWork& w, int16_t i, int16_t) {
    const STENTRY* scratch = Entry(w, 0);
    LineClasses& classes = *w.classes;
    const int16_t c = ClassOf(classes, scratch->text, scratch->length);
    classes.of_old[i] = c;
    if (!EnterChain(w, i, c == 0 ? 0 : classes.first_slot[c])) return;
    for (int k = classes.first_slot[c] + 1; k < classes.first_slot[c + 1]; ++k)
        AppendChainNode(w, static_cast<int16_t>(k));
}

// Plain lines: a binary search, and the equal entries around the hit, the sort having put them
// together.
void LookUpBySearch(OTableWork& w, int16_t i, int16_t m) {
    const int b = SearchEqualEntry(w, m);
    if (!EnterChain(w, i, b)) return;
    for (int k = b - 1; k > 0 && CompareEntries(w.s_table, 0, static_cast<int16_t>(k)) == 0; --k)
        AppendChainNode(w, static_cast<int16_t>(k));
    for (int k = b + 1; k <= m && CompareEntries(w.s_table, 0, static_cast<int16_t>(k)) == 0; ++k)
        AppendChainNode(w, static_cast<int16_t>(k));
}

}  // namespace

void LookUpOldLine(OTableWork& w, int16_t i, int16_t m) { w.look_up(w, i, m); }

void AppendChainNode(OTableWork& w, int16_t k) {
    OTNODE* node = Node(w, w.node_counter);
    Node(w, static_cast<int16_t>(w.node_counter - 1))->next = node;
    node->new_line = Entry(w, k)->line;
    node->next = nullptr;
    ++w.node_counter;
}
