// The console window of qimw.exe on the system's own windows (under Wine in the Windows build):
// what each view shows read back row by row with its colours, the keys, hiding on close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "win/text.h"
#include "win/win.h"
#include "win/windows_backend.h"
#include "win/windows_console.h"

// clang-format off
#include <windows.h>
// clang-format on

#undef DialogBox
#undef GetPrivateProfileString

namespace {

using win::windows::Console;
using win::windows::ConsoleLook;

constexpr std::uint32_t kPlain = RGB(255, 255, 255);
constexpr std::uint32_t kDeleted = RGB(255, 222, 222);
constexpr std::uint32_t kAdded = RGB(222, 255, 222);
constexpr std::uint32_t kFiller = RGB(240, 240, 240);
constexpr std::uint32_t kRun = RGB(232, 232, 240);  // a run's header and summary
constexpr std::uint32_t kDeletedMark = RGB(0xFF, 0xB4, 0xB4);
constexpr std::uint32_t kAddedMark = RGB(0xB4, 0xF0, 0xB4);

std::string Cp932(const char* utf8) { return *win::Utf8ToCp932(utf8); }
std::wstring Wide(const char* utf8) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}
const std::string kRule = std::string(77, '-') + "QIM\n\n";

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// A key sent to a window with the modifier keys as the window will ask for them.
void Key(void* window, UINT key, bool control = false, bool shift = false, bool alt = false) {
    BYTE state[256];
    ::GetKeyboardState(state);
    state[VK_CONTROL] = control ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_MENU] = alt ? 0x80 : 0;
    ::SetKeyboardState(state);
    ::SendMessageW(static_cast<::HWND>(window), alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key,
                   alt ? LPARAM{1} << 29 : 0);
    state[VK_CONTROL] = state[VK_SHIFT] = state[VK_MENU] = 0;
    ::SetKeyboardState(state);
}

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test keeps its QIMW.INI in a folder of its own.
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"qim-console-" + std::to_wstring(::GetCurrentProcessId()) +
                  L"-" + std::to_wstring(++count_);
        ::CreateDirectoryW(folder_.c_str(), nullptr);
        ::SetEnvironmentVariableW(L"APPDATA", folder_.c_str());
        backend_ = std::make_unique<win::windows::WindowsBackend>(nullptr);
        scope_ = std::make_unique<win::ScopedBackend>(backend_.get());
    }
    void TearDown() override {
        scope_.reset();
        backend_.reset();
        made_.insert(made_.end(), {L"QIMW.INI", L"saved.txt"});
        for (const std::wstring& leaf : made_) ::DeleteFileW((folder_ + L"\\" + leaf).c_str());
        ::RemoveDirectoryW(folder_.c_str());
    }
    Console& TheConsole() { return backend_->ConsoleWindow(); }
    void Write(const std::string& text, win::TextEncoding encoding = win::TextEncoding::kCp932) {
        backend_->ConsoleWrite(text, encoding);
    }
    // A file of the folder, named as the layer names files (UTF-8).
    std::string Name(const char* leaf) const {
        std::wstring wide = WideName(leaf);
        int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<std::size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n - 1));
        return out;
    }
    std::wstring WideName(const char* leaf) const { return folder_ + L"\\" + Wide(leaf); }
    void File(const char* leaf, const std::string& bytes) {
        FILE* out = ::_wfopen((folder_ + L"\\" + Wide(leaf)).c_str(), L"wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        made_.push_back(Wide(leaf));
    }
    // One comparison run of two files of the folder, listed on the console.
    void Compare(const char* old_leaf, const char* new_leaf, bool all = true) {
        PA_FLAG = all ? 1 : 0;
        S_FLAG = 1;
        W_FLAG = 1;
        ASSERT_EQ(
            RunComparison(Name(old_leaf).c_str(), Name(new_leaf).c_str(), "", kLineBufferSize), 0);
    }
    // The rows' texts of one column.
    std::vector<std::wstring> Texts(int column) {
        std::vector<std::wstring> out;
        for (int row = 0; row < TheConsole().Rows(); ++row)
            out.push_back(TheConsole().Text(row, column));
        return out;
    }

  public:
    std::wstring folder_;
    std::vector<std::wstring> made_;
    static inline int count_ = 0;
    std::unique_ptr<win::windows::WindowsBackend> backend_;
    std::unique_ptr<win::ScopedBackend> scope_;
};

// A pair of code page 932 files with one line changed, as a run shows it: a header naming the
// two files, the lines on their colours with the changed characters marked, a summary before the
// closing rule. The listing's bytes stay as the report wrote them.
TEST_F(ConsoleTest, ARunReadsBackWithItsColoursMarksHeaderAndSummary) {
    File("old.txt", Cp932("same\r\n第二行：削除される行\r\ntail\r\n"));
    File("新.txt", Cp932("same\r\n第二行：追加された行\r\ntail\r\n"));
    File("u_old.txt", "値は 10 です\n");
    File("u_new.txt", "値は 12 です\n");
    Compare("old.txt", "新.txt");
    Compare("u_old.txt", "u_new.txt");
    Console& console = TheConsole();
    EXPECT_EQ(console.Columns(), 1);
    const std::wstring rule = std::wstring(77, L'-') + L"QIM";
    const std::vector<std::wstring> texts = {WideName("old.txt") + L" → " + WideName("新.txt"),
                                             L"             1. > same",
                                             Wide("!DL     2.      > 第二行：削除される行"),
                                             Wide("!AD          2. > 第二行：追加された行"),
                                             L"             3. > tail",
                                             Wide("削除 1 行・追加 1 行"),
                                             rule,
                                             L"",
                                             WideName("u_old.txt") + L" → " + WideName("u_new.txt"),
                                             Wide("!DL     1.      > 値は 10 です"),
                                             Wide("!AD          1. > 値は 12 です"),
                                             Wide("削除 1 行・追加 1 行"),
                                             rule,
                                             L""};
    EXPECT_EQ(Texts(0), texts);
    const std::vector<std::uint32_t> grounds = {kRun,   kPlain, kDeleted, kAdded, kPlain,
                                                kRun,   kPlain, kPlain,   kRun,   kDeleted,
                                                kAdded, kRun,   kPlain,   kPlain};
    for (int row = 0; row < console.Rows(); ++row)
        EXPECT_EQ(console.Look(row, 0).ground, grounds[static_cast<std::size_t>(row)]) << row;
    // 削除される / 追加された: 削除 and る, 追加 and た, in characters, not bytes.
    auto marks = [&](int row) {
        std::vector<std::vector<int>> out;
        for (const ConsoleLook::Range& r : console.Look(row, 0).marks)
            out.push_back({r.begin, r.end, static_cast<int>(r.ground)});
        return out;
    };
    const int d = static_cast<int>(kDeletedMark), a = static_cast<int>(kAddedMark);
    EXPECT_EQ(marks(2), (std::vector<std::vector<int>>{{22, 24, d}, {26, 27, d}}));
    EXPECT_EQ(marks(3), (std::vector<std::vector<int>>{{22, 24, a}, {26, 27, a}}));
    EXPECT_EQ(marks(9), (std::vector<std::vector<int>>{{22, 23, d}}));  // UTF-8: 0 of 10
    EXPECT_EQ(marks(10), (std::vector<std::vector<int>>{{22, 23, a}}));
    EXPECT_TRUE(marks(1).empty());
    // The header and the summary are the window's own: the listing is the report's bytes.
    EXPECT_EQ(console.Listing(), "             1. > same\n!DL     2.      > " +
                                     Cp932("第二行：削除される行") + "\n!AD          2. > " +
                                     Cp932("第二行：追加された行") + "\n             3. > tail\n" +
                                     kRule + "!DL     1.      > 値は 10 です\n" +
                                     "!AD          1. > 値は 12 です\n" + kRule);

    Key(console.View(), 'A', true);
    Key(console.View(), 'C', true);
    ASSERT_TRUE(::OpenClipboard(nullptr));
    auto* copied = static_cast<const wchar_t*>(::GlobalLock(::GetClipboardData(CF_UNICODETEXT)));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::wstring(copied).substr(0, texts[0].size() + 24),
              texts[0] + L"\r\n             1. > same");
    ::CloseClipboard();
}

// Deleted lines face the added lines that replace them, with filler where one side has no line
// and the marks on both sides; the choice of view is kept for the next start.
TEST_F(ConsoleTest, SideBySideFacesTheLinesAndIsKept) {
    File("old.txt", "same\r\nsize 10 cm\r\ngone\r\ntail\r\n");
    File("new.txt", "same\r\nsize 12 cm\r\ntail\r\nnew end\r\n");
    Compare("old.txt", "new.txt");
    Console& console = TheConsole();
    Key(console.View(), 'T', true);
    ASSERT_TRUE(console.SideBySide());
    EXPECT_EQ(console.Columns(), 2);
    const std::wstring rule = std::wstring(77, L'-') + L"QIM";
    EXPECT_EQ(Texts(0),
              (std::vector<std::wstring>{console.Text(0, 0), L"same", L"size 10 cm", L"gone",
                                         L"tail", L"", Wide("削除 2 行・追加 2 行"), rule, L""}));
    EXPECT_EQ(Texts(1), (std::vector<std::wstring>{L"", L"same", L"size 12 cm", L"", L"tail",
                                                   L"new end", L"", L"", L""}));
    const std::vector<std::pair<int, int>> numbers = {{0, 0}, {1, 1}, {2, 2}, {3, 0},
                                                      {4, 3}, {0, 4}, {0, 0}};
    for (int row = 0; row < 7; ++row) {
        auto [left, right] = numbers[static_cast<std::size_t>(row)];
        EXPECT_EQ(console.LineNumber(row, 0), left) << row;
        if (!console.Spans(row)) {
            EXPECT_EQ(console.LineNumber(row, 1), right) << row;
        }
    }
    EXPECT_TRUE(console.Spans(0));
    EXPECT_FALSE(console.Spans(2));
    EXPECT_EQ(console.Look(2, 0).ground, kDeleted);
    EXPECT_EQ(console.Look(2, 1).ground, kAdded);
    EXPECT_EQ(console.Look(3, 1).ground, kFiller);
    EXPECT_EQ(console.Look(5, 0).ground, kFiller);
    // The marks count from the text's start, which is the cell's start here.
    ASSERT_EQ(console.Look(2, 0).marks.size(), 1u);
    EXPECT_EQ(console.Look(2, 0).marks[0].begin, 6);
    EXPECT_EQ(console.Look(2, 0).marks[0].end, 7);
    EXPECT_EQ(console.Look(2, 1).marks[0].ground, kAddedMark);
    EXPECT_EQ(console.StatusText(1), L"左右に並べて表示");

    char kept[8] = "";
    win::GetPrivateProfileString("CONSOLE", "SIDE_BY_SIDE", "", kept, sizeof kept, "QIMW.INI");
    EXPECT_STREQ(kept, "1");
    // The next program starts side by side.
    scope_.reset();
    backend_ = std::make_unique<win::windows::WindowsBackend>(nullptr);
    scope_ = std::make_unique<win::ScopedBackend>(backend_.get());
    backend_->ConsoleOpen();
    EXPECT_TRUE(TheConsole().SideBySide());
    Key(TheConsole().View(), 'T', true);
    win::GetPrivateProfileString("CONSOLE", "SIDE_BY_SIDE", "", kept, sizeof kept, "QIMW.INI");
    EXPECT_STREQ(kept, "0");
}

// Identical files: only the header and 「相違なし」 before the closing rule.
TEST_F(ConsoleTest, IdenticalFilesAreSaidToBeSo) {
    File("a.txt", "one\r\ntwo\r\n");
    File("b.txt", "one\r\ntwo\r\n");
    Compare("a.txt", "b.txt", false);
    EXPECT_EQ(Texts(0),
              (std::vector<std::wstring>{WideName("a.txt") + L" → " + WideName("b.txt"),
                                         Wide("相違なし"), std::wstring(77, L'-') + L"QIM", L""}));
    EXPECT_EQ(TheConsole().StatusText(), L"変更 0 / 0");
}

// F8 and Shift+F8 (Alt+Down, Alt+Up) go from change to change across runs, in either view, the
// status bar counting; past the last there is nowhere to go.
TEST_F(ConsoleTest, F8GoesFromChangeToChangeAcrossRuns) {
    File("1.txt", "a\r\nline b\r\nc\r\n");
    File("2.txt", "a\r\nline B\r\nc\r\n");
    File("3.txt", "a\r\nline b\r\nc\r\nitem d\r\nitem e\r\nf\r\n");
    File("4.txt", "line b\r\nc\r\nitem D\r\nitem E\r\nX\r\nf\r\n");
    Compare("1.txt", "2.txt", false);  // one change
    Compare("3.txt", "4.txt", false);  // two: a gone; item d, item e for item D, item E, X
    Compare("2.txt", "1.txt", false);  // one
    Console& console = TheConsole();
    // Rows: 0 header, 1-2 change 1, 3 summary, 4 rule, 5 empty; 6 header, 7 change 2, 8-12
    // change 3, 13-15; 16 header, 17-18 change 4, 19-21.
    ASSERT_EQ(console.Rows(), 22);
    EXPECT_EQ(console.StatusText(), L"変更 0 / 4");
    // A new run puts the caret at its start: F8 goes to that run's first change.
    Key(console.View(), VK_F8);
    EXPECT_EQ(console.CaretRow(), 17);
    EXPECT_EQ(console.StatusText(), L"変更 4 / 4");
    Key(console.View(), VK_F8);
    EXPECT_EQ(console.CaretRow(), 17) << "no change after the last";
    const std::vector<std::pair<int, std::wstring>> back = {
        {8, L"変更 3 / 4"}, {7, L"変更 2 / 4"}, {1, L"変更 1 / 4"}};
    for (const auto& [row, said] : back) {
        Key(console.View(), VK_F8, false, true);
        EXPECT_EQ(console.CaretRow(), row);
        EXPECT_EQ(console.StatusText(), said);
    }
    Key(console.View(), VK_DOWN, false, false, true);
    EXPECT_EQ(console.CaretRow(), 7);
    // Side by side each change is at its own row: a change of one line for one takes one.
    Key(console.View(), 'T', true);
    EXPECT_EQ(console.CaretRow(), 6);
    EXPECT_EQ(console.Text(6, 0), L"a");
    Key(console.View(), VK_DOWN, false, false, true);
    EXPECT_EQ(console.CaretRow(), 7);
    EXPECT_EQ(console.Text(7, 0), L"item d");
    EXPECT_EQ(console.Text(7, 1), L"item D");
    EXPECT_EQ(console.Text(9, 0), L"") << "X faces nothing";
    EXPECT_EQ(console.Text(9, 1), L"X");
    EXPECT_EQ(console.StatusText(), L"変更 3 / 4");
    Key(console.View(), VK_DOWN, false, false, true);
    EXPECT_EQ(console.CaretRow(), 14);
    EXPECT_EQ(console.Text(14, 0), L"line B");
    EXPECT_EQ(console.Text(14, 1), L"line b");
    Key(console.View(), VK_UP, false, false, true);
    Key(console.View(), VK_UP, false, false, true);
    Key(console.View(), VK_UP, false, false, true);
    EXPECT_EQ(console.CaretRow(), 1);
    EXPECT_EQ(console.StatusText(), L"変更 1 / 4");
}

// Closed while the dialog runs, the console only hides, and the next listing shows it again
// with all it held, beside the dialog; once the dialog has ended, closing it ends the wait.
TEST_F(ConsoleTest, ClosedWhileTheDialogRunsItHidesUntilTheNextListing) {
    static ConsoleTest* test = nullptr;
    test = this;
    win::DialogTemplate tmpl{10,
                             10,
                             200,
                             120,
                             "QIM for Windows",
                             static_cast<win::DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU),
                             nullptr,
                             0};
    static bool checked = false;
    checked = false;
    auto proc = [](win::HWND dlg, win::UINT msg, win::WPARAM, win::LPARAM) -> win::INT_PTR {
        if (msg != WM_INITDIALOG) return 0;
        auto& backend = *test->backend_;
        backend.ConsoleOpen();
        backend.ConsoleWrite("!DL     1.      > first run\n" + kRule, win::TextEncoding::kCp932);
        Console& console = backend.ConsoleWindow();
        auto* frame = static_cast<::HWND>(console.Frame());
        EXPECT_TRUE(::IsWindowVisible(frame));
        EXPECT_NE(::GetActiveWindow(), frame) << "the console takes no focus";
        ::RECT d{}, c{}, both{};
        ::GetWindowRect(reinterpret_cast<::HWND>(dlg), &d);
        ::GetWindowRect(frame, &c);
        ::RECT work{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const bool room = work.right - d.right > c.right - c.left ||
                          work.bottom - d.bottom > c.bottom - c.top ||
                          d.left - work.left > c.right - c.left;
        if (room) {
            EXPECT_FALSE(::IntersectRect(&both, &d, &c)) << "beside the dialog, not over it";
        } else {
            EXPECT_TRUE(c.left >= work.left && c.right <= std::max(work.right, c.right - c.left));
        }
        ::SendMessageW(frame, WM_CLOSE, 0, 0);
        EXPECT_TRUE(::IsWindow(frame));
        EXPECT_FALSE(::IsWindowVisible(frame));
        EXPECT_FALSE(backend.ConsoleIsOpen());
        backend.ConsoleOpen();
        backend.ConsoleWrite("!AD          1. > second run\n" + kRule, win::TextEncoding::kCp932);
        EXPECT_TRUE(::IsWindowVisible(frame));
        EXPECT_EQ(console.Rows(), 6);
        EXPECT_EQ(console.Text(0, 0), L"!DL     1.      > first run");
        ::RECT again{};
        ::GetWindowRect(frame, &again);
        EXPECT_TRUE(::EqualRect(&again, &c)) << "shown again where it was";
        checked = true;
        win::EndDialog(dlg, 1);
        return 1;
    };
    EXPECT_EQ(backend_->DialogBox(nullptr, tmpl, nullptr, proc), 1);
    EXPECT_TRUE(checked);
    ASSERT_TRUE(backend_->ConsoleIsOpen());
    ::PostMessageW(static_cast<::HWND>(TheConsole().Frame()), WM_CLOSE, 0, 0);
    backend_->RunWhileConsoleOpen();
    EXPECT_FALSE(backend_->ConsoleIsOpen());
}

// Ctrl+F finds the text typed (Enter the next, round the end, Shift+Enter back), in either
// encoding, either case; text that is not there says so and leaves the selection.
TEST_F(ConsoleTest, FindGoesFromOneMatchToTheNext) {
    backend_->ConsoleOpen();
    Write("!DL     1.      > Needle one\n" + Cp932("             2. > 針") + "\n");
    Write("!AD          3. > \xE9\x87\x9D needle two\n", win::TextEncoding::kUtf8);
    Console& console = TheConsole();
    Key(console.View(), 'F', true);
    auto* field = static_cast<::HWND>(console.FindField());
    ASSERT_TRUE(::IsWindowVisible(field));
    ::SetWindowTextW(field, L"needle");
    EXPECT_EQ(console.SelectedText(), L"Needle");
    EXPECT_EQ(console.CaretRow(), 0);
    Key(field, VK_RETURN);
    EXPECT_EQ(console.CaretRow(), 2);
    EXPECT_EQ(console.SelectedText(), L"needle");
    Key(field, VK_RETURN);
    EXPECT_EQ(console.CaretRow(), 0);
    Key(field, VK_RETURN, false, true);
    EXPECT_EQ(console.CaretRow(), 2);
    ::SetWindowTextW(field, L"haystack");
    EXPECT_EQ(console.StatusText(2), L"見つかりません");
    EXPECT_EQ(console.SelectedText(), L"needle");
    // Typed, the text is found from the selection's start on: the next 針 is round the end.
    ::SetWindowTextW(field, Wide("針").c_str());
    EXPECT_EQ(console.CaretRow(), 1);
    Key(field, VK_RETURN);
    EXPECT_EQ(console.CaretRow(), 2);
    EXPECT_EQ(console.SelectedText(), Wide("針"));
    EXPECT_EQ(console.StatusText(2), L"");
    Key(field, VK_ESCAPE);
    EXPECT_FALSE(::IsWindowVisible(field));
}

// Save writes the listing's own bytes with CR LF line ends; a save that cannot be made says why
// and leaves nothing behind. Ctrl++ and Ctrl+- change the font's size.
TEST_F(ConsoleTest, SaveKeepsTheBytesAndZoomChangesTheSize) {
    backend_->ConsoleOpen();
    const std::string listing = "!DL     1.      > " + Cp932("表") + "\n" + kRule;
    Write(listing);
    Write("!AD          2. > \xE9\x87\x9D\n", win::TextEncoding::kUtf8);
    Console& console = TheConsole();
    const std::wstring name = folder_ + L"\\saved.txt";
    EXPECT_EQ(console.Save(name), L"");
    std::string saved;
    if (FILE* in = ::_wfopen(name.c_str(), L"rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) saved.append(buf, n);
        std::fclose(in);
    }
    EXPECT_EQ(saved, "!DL     1.      > " + Cp932("表") + "\r\n" + std::string(77, '-') +
                         "QIM\r\n\r\n!AD          2. > \xE9\x87\x9D\r\n");
    EXPECT_NE(console.Save(folder_ + L"\\missing\\saved.txt"), L"");

    const int height = console.LineHeight();
    Key(console.View(), VK_OEM_PLUS, true);
    Key(console.View(), VK_ADD, true);
    EXPECT_GT(console.LineHeight(), height);
    Key(console.View(), VK_OEM_MINUS, true);
    Key(console.View(), VK_SUBTRACT, true);
    EXPECT_EQ(console.LineHeight(), height);
}

TEST_F(ConsoleTest, AListingOfTheLargestInputsGoesInWhole) {
    backend_->ConsoleOpen();
    std::string line = "!DL 16379.      > " + Cp932("第二行：削除される行") + "\n";
    for (int i = 0; i < 33000; ++i) Write(line);
    Pump();
    EXPECT_EQ(TheConsole().Rows(), 33000);
    EXPECT_EQ(TheConsole().Text(32999, 0), Wide("!DL 16379.      > 第二行：削除される行"));
    EXPECT_GT(TheConsole().TopRow(), 32900) << "the newest lines in sight";
}

}  // namespace
