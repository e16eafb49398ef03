// The console window with the listing of the largest inputs: 16379 deleted and 16380 added lines,
// half of them Japanese, as the report prints them. Runs offscreen unless a platform is set.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console_window.h"
#include "side_by_side_view.h"
#include "win/listing.h"
#include "win/qt_backend.h"
#include "win/text.h"

namespace {

win::qt::QtBackend* g_backend = nullptr;

// The 16379 deleted lines then the 16380 added ones; interleaved, a deleted, an added and an
// unchanged line take turns, so that every line starts a run of its own colour.
std::vector<std::string> Listing(bool interleaved = false) {
    std::vector<std::string> lines;
    std::string japanese = *win::Utf8ToCp932("第二行：削除される行と追加された行の比較");
    char buf[512];
    for (int i = 1; i <= 16379; ++i) {
        std::snprintf(buf, sizeof buf, "!DL %5d.      > %s %d\n", i,
                      i % 2 ? japanese.c_str() : "plain old text", i);
        lines.emplace_back(buf);
    }
    for (int i = 1; i <= 16380; ++i) {
        std::snprintf(buf, sizeof buf, "!AD      %5d. > %s %d\n", i,
                      i % 2 ? japanese.c_str() : "plain new text", i);
        lines.emplace_back(buf);
    }
    if (interleaved) {
        std::vector<std::string> mixed;
        for (int i = 0; i < 16379; ++i) {
            mixed.push_back(lines[i]);
            mixed.push_back(lines[16379 + i]);
            if (i % 2) mixed.push_back("             1. > " + japanese + "\n");
        }
        lines = mixed;
    }
    lines.emplace_back(std::string(77, '-') + "QIM\n");
    lines.emplace_back("\n");
    return lines;
}

QPlainTextEdit* View() { return g_backend->ConsoleWidget()->findChild<QPlainTextEdit*>(); }

// Empties the console outside the timed part of an iteration.
void ClearUntimed(benchmark::State& state) {
    state.PauseTiming();
    View()->clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

// What the program does: every line through ConsoleWrite, shown when the program next waits.
void BM_ConsoleFullListing(benchmark::State& state) {
    const std::vector<std::string> lines = Listing(state.range(0) != 0);
    g_backend->ConsoleOpen();
    for (auto _ : state) {
        ClearUntimed(state);
        for (const std::string& line : lines)
            g_backend->ConsoleWrite(line, win::TextEncoding::kCp932);
        QCoreApplication::processEvents();
    }
    if (View()->document()->blockCount() != static_cast<int>(lines.size()) + 1)
        state.SkipWithError("lines lost");
}
BENCHMARK(BM_ConsoleFullListing)
    ->ArgName("interleaved")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5);

// The naive way for comparison: one append per line, straight into the widget.
void BM_ConsoleLineByLine(benchmark::State& state) {
    const std::vector<std::string> lines = Listing();
    g_backend->ConsoleOpen();
    for (auto _ : state) {
        ClearUntimed(state);
        for (const std::string& line : lines) {
            View()->appendPlainText(
                QString::fromStdString(win::Cp932ToUtf8(line.substr(0, line.size() - 1))));
            View()->verticalScrollBar()->setValue(View()->verticalScrollBar()->maximum());
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ConsoleLineByLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// What the program does with a console that shows runs: the same listing handed over as one
// run, line by line beside its bytes, then shown in the unified listing with the changed
// characters of the lines in sight marked, or side by side. Each iteration has a window of its own.
void ShowRun(benchmark::State& state, bool side_by_side) {
    const std::vector<std::string> lines = Listing();
    int argc = 1;
    char name[] = "console_bench";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        auto backend = std::make_unique<win::qt::QtBackend>(argc, argv);
        win::ScopedBackend installed(backend.get());
        backend->ConsoleOpen();
        auto* console = static_cast<win::qt::ConsoleWindow*>(backend->ConsoleWidget());
        console->SetSideBySide(side_by_side);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        win::ListingRun* run = backend->ConsoleRunBegin("old.txt", "new.txt");
        for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
            const std::string& line = lines[i];
            backend->ConsoleWrite(line, win::TextEncoding::kCp932);
            const bool deleted = line[1] == 'D';
            const int number = std::atoi(line.c_str() + (deleted ? 4 : 9));
            run->Add(deleted ? win::LineKind::kDeleted : win::LineKind::kAdded,
                     deleted ? number : 0, deleted ? 0 : number,
                     std::string_view(line).substr(0, line.size() - 1), 18,
                     win::TextEncoding::kCp932, false);
        }
        run->End();
        backend->ConsoleRunEnd();
        backend->ConsoleWrite(lines[lines.size() - 2], win::TextEncoding::kCp932);
        backend->ConsoleWrite(lines.back(), win::TextEncoding::kCp932);
        QCoreApplication::processEvents();
        // The first screen drawn, its marks with it.
        console->MoveToChange(false);
        if (side_by_side) {
            console->SideView()->viewport()->repaint();
        } else {
            console->View()->viewport()->repaint();
        }
        state.PauseTiming();
        if (console->View()->document()->blockCount() != static_cast<int>(lines.size()) + 3)
            state.SkipWithError("lines lost");
        backend->ConsoleWidget()->close();
        backend.reset();
        state.ResumeTiming();
    }
}
void BM_ConsoleRunUnifiedWithMarks(benchmark::State& state) { ShowRun(state, false); }
void BM_ConsoleRunSideBySide(benchmark::State& state) { ShowRun(state, true); }
BENCHMARK(BM_ConsoleRunUnifiedWithMarks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_ConsoleRunSideBySide)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    win::qt::QtBackend backend(argc, argv);
    g_backend = &backend;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
