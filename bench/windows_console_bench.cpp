// The console window of qimw.exe taking the listing of the largest inputs: 16379 deleted lines
// each facing one of 16380 added lines, half of them Japanese, every pair with changed characters
// to mark. Timed from the run's first line to the window drawn, in the listing and side by side
// taking turns; medians of the rounds. Built by the Windows build with -DQIM_BUILD_BENCH=ON; run
// it under Wine on a display, pinned: taskset -c 2 xvfb-run -a wine bench_windows_console.exe
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "win/listing.h"
#include "win/text.h"
#include "win/windows_backend.h"
#include "win/windows_console.h"

// clang-format off
#include <windows.h>
// clang-format on

namespace {

struct Listed {
    win::LineKind kind;
    int old_line;
    int new_line;
    std::string bytes;  // the console line without its end
};

std::vector<Listed> LargestListing() {
    const std::string japanese = *win::Utf8ToCp932("第二行：削除される行と追加された行の比較");
    const std::string altered = *win::Utf8ToCp932("第二行：削除された行と追加される行の比較");
    std::vector<Listed> lines;
    char buf[512];
    for (int i = 1; i <= 16379; ++i) {
        std::snprintf(buf, sizeof buf, "!DL %5d.      > %s value = compute(%d, item[%d]);", i,
                      i % 2 ? japanese.c_str() : "plain old text", i, i % 97);
        lines.push_back({win::LineKind::kDeleted, i, 0, buf});
    }
    for (int i = 1; i <= 16380; ++i) {
        std::snprintf(buf, sizeof buf, "!AD      %5d. > %s value = compute(%d, item[%d]);", i,
                      i % 2 ? altered.c_str() : "plain new text", i + 7, i % 89);
        lines.push_back({win::LineKind::kAdded, 0, i, buf});
    }
    return lines;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One round: a fresh window, the run written and added as the report does it, then drawn.
double Round(const std::vector<Listed>& lines, bool side_by_side) {
    auto backend = std::make_unique<win::windows::WindowsBackend>(nullptr);
    win::ScopedBackend scope(backend.get());
    backend->ConsoleOpen();
    win::windows::Console& console = backend->ConsoleWindow();
    auto* view = static_cast<::HWND>(console.View());
    if (console.SideBySide() != side_by_side) {
        BYTE state[256];
        ::GetKeyboardState(state);
        state[VK_CONTROL] = 0x80;
        ::SetKeyboardState(state);
        ::SendMessageW(view, WM_KEYDOWN, 'T', 0);
        state[VK_CONTROL] = 0;
        ::SetKeyboardState(state);
    }
    ::UpdateWindow(view);
    auto start = std::chrono::steady_clock::now();
    win::ListingRun* run = backend->ConsoleRunBegin("old.txt", "new.txt");
    for (const Listed& line : lines) {
        backend->ConsoleWrite(line.bytes + "\n", win::TextEncoding::kCp932);
        run->Add(line.kind, line.old_line, line.new_line, line.bytes, 18, win::TextEncoding::kCp932,
                 false);
    }
    run->End();
    backend->ConsoleRunEnd();
    backend->ConsoleWrite(std::string(77, '-') + "QIM\n\n", win::TextEncoding::kCp932);
    console.Flush();
    ::RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    // The rows in sight are the last ones: they are drawn with their marks.
    bool marked = false;
    for (int row = console.Rows() - 40; row < console.Rows(); ++row)
        for (int column = 0; column < console.Columns(); ++column)
            marked = marked || !console.Look(row, column).marks.empty();
    if (console.SideBySide() != side_by_side || console.Rows() < 16380 || !marked) {
        std::fprintf(stderr, "the listing was not shown whole, with its marks\n");
        std::exit(1);
    }
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    // The view's choice is kept in QIMW.INI: a folder of the bench's own.
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"qim-console-bench";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::SetEnvironmentVariableW(L"APPDATA", folder.c_str());
    ::DeleteFileW((folder + L"\\QIMW.INI").c_str());
    const std::vector<Listed> lines = LargestListing();
    std::vector<double> unified, side;
    Round(lines, false);  // warm up: fonts, classes, the code's pages
    for (int k = 0; k < 9; ++k) {
        unified.push_back(Round(lines, false));
        side.push_back(Round(lines, true));
    }
    std::printf("%zu listed lines, 16379 pairs marked where drawn\n", lines.size());
    std::printf("listing with marks   median %7.1f ms  (min %.1f, max %.1f)\n", Median(unified),
                *std::min_element(unified.begin(), unified.end()),
                *std::max_element(unified.begin(), unified.end()));
    std::printf("side by side         median %7.1f ms  (min %.1f, max %.1f)\n", Median(side),
                *std::min_element(side.begin(), side.end()),
                *std::max_element(side.begin(), side.end()));
    std::printf("side by side / listing: %.2f\n", Median(side) / Median(unified));
    ::DeleteFileW((folder + L"\\QIMW.INI").c_str());
    ::RemoveDirectoryW(folder.c_str());
    return 0;
}
