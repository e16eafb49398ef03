// The stages of one comparison run, timed on a typical pair (2,000 lines) and on a pair at the
// limits (16379 old lines against 16380 new lines).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine.h"
#include "engine_matching.h"
#include "engine_otable.h"
#include "engine_pairs.h"
#include "engine_prepare.h"
#include "engine_report.h"
#include "engine_run.h"
#include "engine_stable.h"
#include "win/win.h"

namespace {

namespace fs = std::filesystem;

// The generated pair written to a folder of its own, and the tables of a run over it.
class Fixture {
  public:
    Fixture(int old_lines, int new_lines) {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("qim-bench-" + std::to_string(random()));
        fs::create_directories(dir_);
        auto pair = enginebench::MakePair(old_lines, new_lines);
        old_name_ = Write("old.txt", pair.old_text);
        new_name_ = Write("new.txt", pair.new_text);
        result_name_ = (dir_ / "result.txt").string();
    }
    ~Fixture() { fs::remove_all(dir_); }

    const char* old_name() const { return old_name_.c_str(); }
    const char* new_name() const { return new_name_.c_str(); }
    const char* result_name() const { return result_name_.c_str(); }

  private:
    std::string Write(const char* name, const std::string& text) {
        auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    fs::path dir_;
    std::string old_name_, new_name_, result_name_;
};

constexpr int16_t kLineSize = 250;

void Options() {
    PA_FLAG = 1;
    S_FLAG = 1;
    W_FLAG = 0;
}

Fixture& PairOf(const benchmark::State& state) {
    static Fixture typical(2000, 2000);
    static Fixture limits(16379, 16380);
    return state.range(0) == 0 ? typical : limits;
}

void BM_NewLines(benchmark::State& state) {
    Options();
    Fixture& f = PairOf(state);
    Run run;
    for (auto _ : state) {
        LMLIST* lines = BuildNewLines(run, f.new_name(), kLineSize);
        benchmark::DoNotOptimize(lines);
        LMDESTROY(lines);
    }
}

void BM_STableAndSort(benchmark::State& state) {
    Options();
    Fixture& f = PairOf(state);
    Run run;
    for (auto _ : state) {
        // The classes are counted as the lines are read, and the sort turns the counts into
        // places: every sort needs the lines read afresh.
        state.PauseTiming();
        LMLIST* lines = BuildNewLines(run, f.new_name(), kLineSize, &run.classes);
        state.ResumeTiming();
        run.s_table = BuildSTable(lines, &run.m, &run.classes);
        SortSTable(run);
        state.PauseTiming();
        LMDESTROY(run.s_table);
        LMDESTROY(lines);
        state.ResumeTiming();
    }
    ReleaseClasses(run.classes);
}

void BM_OTable(benchmark::State& state) {
    Options();
    Fixture& f = PairOf(state);
    Run run;
    run.new_lines = BuildNewLines(run, f.new_name(), kLineSize, &run.classes);
    run.s_table = BuildSTable(run.new_lines, &run.m, &run.classes);
    SortSTable(run);
    for (auto _ : state) {
        // Chains recorded in the S table by one look-up pass would shortcut the next.
        for (int k = 1; k <= run.m; ++k)
            static_cast<STENTRY*>(run.s_table->slotArray[k])->chain = nullptr;
        BuildOTable(run, f.old_name());
        win::GlobalFree(run.otable);
        LMDESTROY(run.nodes);
    }
    ReleaseClasses(run.classes);
    LMDESTROY(run.s_table);
    LMDESTROY(run.new_lines);
}

// The tables a run has when it starts matching.
struct Matched {
    explicit Matched(Fixture& f) {
        run.new_lines = BuildNewLines(run, f.new_name(), kLineSize, &run.classes);
        run.s_table = BuildSTable(run.new_lines, &run.m, &run.classes);
        SortSTable(run);
        BuildOTable(run, f.old_name());
        LMDESTROY(run.s_table);
        LMDESTROY(run.new_lines);
        run.s_table = run.new_lines = nullptr;
    }
    ~Matched() {
        ReleaseClasses(run.classes);
        win::GlobalFree(run.otable);
        LMDESTROY(run.nodes);
    }
    Run run;
};

void BM_Matching(benchmark::State& state) {
    Options();
    Matched tables(PairOf(state));
    for (auto _ : state) {
        MatchLines(tables.run);
        win::GlobalFree(tables.run.old_to_new);
        win::GlobalFree(tables.run.new_to_old);
    }
}

void BM_Report(benchmark::State& state) {
    Options();
    Fixture& f = PairOf(state);
    Matched tables(f);
    Run& run = tables.run;
    MatchLines(tables.run);
    for (auto _ : state) WriteReport(run, f.old_name(), f.new_name(), f.result_name());
    win::GlobalFree(run.old_to_new);
    win::GlobalFree(run.new_to_old);
}

void BM_WholeRun(benchmark::State& state) {
    Fixture& f = PairOf(state);
    for (auto _ : state) {
        Options();
        benchmark::DoNotOptimize(
            RunComparison(f.old_name(), f.new_name(), f.result_name(), kLineSize));
    }
}

// Argument 0: the typical pair, 1: the pair at the limits.
#define PAIRS ArgName("limits")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_NewLines)->PAIRS;
BENCHMARK(BM_STableAndSort)->PAIRS;
BENCHMARK(BM_OTable)->PAIRS;
BENCHMARK(BM_Matching)->PAIRS;
BENCHMARK(BM_Report)->PAIRS;
BENCHMARK(BM_WholeRun)->PAIRS;

}  // namespace

BENCHMARK_MAIN();
