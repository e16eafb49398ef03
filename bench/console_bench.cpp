// The console window with the listing of the largest inputs: 16379 deleted and 16380 added lines,
// half of them Japanese, as the report prints them. Runs offscreen unless a platform is set.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cstdio>
#include <string>
#include <vector>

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
