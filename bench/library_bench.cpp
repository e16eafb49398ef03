// The comparison program reads a file into a list one line at a time: 250-byte records appended
// with one LMINSERT each, then the whole list destroyed. Above 100 records every append obtains an
// exact slot block and copies the slot array, so this measures that cost and the block
// allocation underneath it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "qimmem.h"

namespace {

constexpr int kLineSize = 250;

void AppendLinesThenDestroy(benchmark::State& state) {
    const auto lines = static_cast<uint16_t>(state.range(0));
    char line[kLineSize];
    std::memset(line, 'x', sizeof line);
    for (auto _ : state) {
        LMLIST* list = LMCREATE(kLineSize);
        if (list == nullptr) {
            state.SkipWithError("LMCREATE failed");
            break;
        }
        for (uint16_t i = 0; i < lines; ++i) {
            if (LMINSERT(list, i, 1, line) != 0) {
                state.SkipWithError("LMINSERT failed");
                break;
            }
        }
        benchmark::DoNotOptimize(list->slotArray);
        LMDESTROY(list);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(AppendLinesThenDestroy)->Arg(100)->Arg(1000)->Arg(16380)->Unit(benchmark::kMillisecond);

// The same records inserted by one call, for comparison: no slot array is copied more than once.
void InsertLinesAtOnceThenDestroy(benchmark::State& state) {
    const auto lines = static_cast<uint16_t>(state.range(0));
    for (auto _ : state) {
        LMLIST* list = LMCREATE(kLineSize);
        if (list == nullptr || LMINSERT(list, 0, lines, nullptr) != 0) {
            state.SkipWithError("LMINSERT failed");
            break;
        }
        benchmark::DoNotOptimize(list->slotArray);
        LMDESTROY(list);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(InsertLinesAtOnceThenDestroy)->Arg(16380)->Unit(benchmark::kMillisecond);

}  // namespace
