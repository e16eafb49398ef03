// The platform core: memory, files, profile strings, text conversion and program start.
#include <sys/stat.h>
#ifndef _WIN32
#include <iconv.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "test_support.h"
#include "win/backend.h"
#include "win/diag.h"
#include "win/text.h"
#include "win/win.h"

using qimtest::ScriptedTest;
using qimtest::TempDir;
using win::scripted::Fault;

namespace {

// ---- memory -------------------------------------------------------------------------------------

using GlobalMemory = ScriptedTest;

TEST_F(GlobalMemory, BlocksAreZeroFilledAndGrowZeroFilled) {
    auto* p = static_cast<unsigned char*>(win::GlobalAlloc(win::GHND, 100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xAB, 100);
    p = static_cast<unsigned char*>(
        win::GlobalReAlloc(p, 5000, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0xAB);
    for (int i = 100; i < 5000; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(win::GlobalSize(p), 5000u);
    EXPECT_EQ(win::GlobalFree(p), nullptr);
}

// Small blocks are handed out again after they were freed: whatever a block held before, asked
// for zero-filled it comes zero-filled, at its new size and as it grows, and it counts as live.
TEST_F(GlobalMemory, SmallBlocksFreedAndAskedForAgainComeZeroFilled) {
    const std::size_t before = win::diag::LiveGlobalBlocks();
    for (win::DWORD size : {1u, 8u, 16u, 17u, 100u, 256u}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char*> used;
        for (int i = 0; i < 40; ++i) {
            auto* p = static_cast<unsigned char*>(win::GlobalAlloc(win::GMEM_MOVEABLE, 256));
            ASSERT_NE(p, nullptr);
            std::memset(p, 0xAB, 256);
            used.push_back(p);
        }
        for (unsigned char* p : used) win::GlobalFree(p);
        for (int i = 0; i < 40; ++i) {
            auto* p = static_cast<unsigned char*>(win::GlobalAlloc(win::GHND, size));
            ASSERT_NE(p, nullptr);
            for (win::DWORD k = 0; k < size; ++k) ASSERT_EQ(p[k], 0) << k;
            EXPECT_EQ(win::GlobalSize(p), size);
            std::memset(p, 0xCD, size);
            p = static_cast<unsigned char*>(
                win::GlobalReAlloc(p, size + 300, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT));
            ASSERT_NE(p, nullptr);
            for (win::DWORD k = size; k < size + 300; ++k) ASSERT_EQ(p[k], 0) << k;
            EXPECT_EQ(p[size - 1], 0xCD);
            used[static_cast<std::size_t>(i)] = p;
        }
        EXPECT_EQ(win::diag::LiveGlobalBlocks(), before + 40);
        for (unsigned char* p : used) EXPECT_EQ(win::GlobalFree(p), nullptr);
        EXPECT_EQ(win::diag::LiveGlobalBlocks(), before);
    }
}

// Grown a few bytes at a time, a block keeps its bytes, answers the size asked for and comes
// zero-filled where it grows, also over bytes it held before it shrank.
TEST_F(GlobalMemory, BlockGrownByLittleStepsKeepsItsBytesAndSize) {
    auto* p = static_cast<unsigned char*>(win::GlobalAlloc(win::GHND, 8));
    ASSERT_NE(p, nullptr);
    int moves = 0;
    for (win::DWORD size = 16; size <= 8 * 16383; size += 8) {
        auto* q = static_cast<unsigned char*>(
            win::GlobalReAlloc(p, size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT));
        ASSERT_NE(q, nullptr);
        moves += q != p;
        p = q;
        ASSERT_EQ(win::GlobalSize(p), size);
        for (win::DWORD i = size - 8; i < size; ++i) ASSERT_EQ(p[i], 0) << size;
        std::memset(p + size - 8, static_cast<int>(size / 8 % 251), 8);
    }
    EXPECT_LT(moves, 100) << "growth by a few bytes must not copy the block each time";
    for (win::DWORD i = 8; i < 8 * 16383; ++i) ASSERT_EQ(p[i], (i / 8 + 1) % 251) << i;
    p = static_cast<unsigned char*>(win::GlobalReAlloc(p, 80000, win::GMEM_MOVEABLE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(win::GlobalSize(p), 80000u);
    p = static_cast<unsigned char*>(
        win::GlobalReAlloc(p, 100000, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT));
    ASSERT_NE(p, nullptr);
    for (win::DWORD i = 80000; i < 100000; ++i) ASSERT_EQ(p[i], 0) << "stale byte " << i;
    EXPECT_EQ(p[79999], (79999 / 8 + 1) % 251);
    EXPECT_EQ(win::GlobalFree(p), nullptr);
}

TEST_F(GlobalMemory, FixedBlockDoesNotGrowButShrinks) {
    void* p = win::GlobalAlloc(win::GMEM_FIXED, 64);
#ifdef _WIN32
    // The system grows a fixed block where there is room behind it, and only there.
    void* grown = win::GlobalReAlloc(p, 128, 0);
    EXPECT_TRUE(grown == nullptr || grown == p);
#else
    EXPECT_EQ(win::GlobalReAlloc(p, 128, 0), nullptr);
#endif
    void* q = win::GlobalReAlloc(p, 32, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(win::GlobalSize(q), 32u);
    win::GlobalFree(q);
}

TEST_F(GlobalMemory, NthRequestFailsAndLiveCountFollows) {
    std::size_t before = win::diag::LiveGlobalBlocks();
    backend.FailBlockRequests(Fault::Nth(2, 2));
    void* a = win::GlobalAlloc(win::GHND, 10);
    void* b = win::GlobalAlloc(win::GHND, 10);
    void* grown = win::GlobalReAlloc(a, 20, win::GMEM_MOVEABLE);
    void* c = win::GlobalAlloc(win::GHND, 10);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(grown, nullptr);  // reallocations count as block requests too
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(backend.InjectedFaults(), 2);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), before + 2);
    win::GlobalFree(a);
    win::GlobalFree(c);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), before);
}

// Scratch memory from the process heap: zero-filled when asked, counted while it lives, and
// refused in turn with the global blocks, as one more block request.
TEST_F(GlobalMemory, HeapBlocksAreRefusedAsBlockRequestsAndCounted) {
    const win::HANDLE heap = win::GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(win::GetProcessHeap(), heap);
    const std::size_t before = win::diag::LiveHeapBlocks();
    auto* zeroed = static_cast<unsigned char*>(win::HeapAlloc(heap, win::HEAP_ZERO_MEMORY, 5000));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(std::count(zeroed, zeroed + 5000, 0), 5000);
    auto* plain = static_cast<char*>(win::HeapAlloc(heap, 0, 0));
    EXPECT_NE(plain, nullptr) << "a block of no bytes is still a block";
    EXPECT_EQ(win::diag::LiveHeapBlocks(), before + 2);

    const long requests = backend.BlockRequests();
    backend.FailBlockRequests(Fault::Nth(2));
    void* first = win::HeapAlloc(heap, 0, 64);
    void* refused = win::HeapAlloc(heap, 0, 64);
    void* block = win::GlobalAlloc(win::GHND, 16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(backend.InjectedFaults(), 1);
    EXPECT_EQ(backend.BlockRequests() - requests, 3);

    for (void* p : {static_cast<void*>(zeroed), static_cast<void*>(plain), first, refused})
        EXPECT_TRUE(win::HeapFree(heap, 0, p));
    win::GlobalFree(block);
    EXPECT_EQ(win::diag::LiveHeapBlocks(), before);
}

// ---- message boxes ------------------------------------------------------------------------------

using MessageBoxes = ScriptedTest;

TEST_F(MessageBoxes, ScriptedBoxesAreRecordedAndAnswered) {
    backend.QueueAnswer(win::IDRETRY);
    EXPECT_EQ(
        win::MessageBox(win::GetActiveWindow(), "t1", "c1", win::MB_RETRYCANCEL | win::MB_ICONSTOP),
        win::IDRETRY);
    EXPECT_EQ(win::MessageBox(win::GetFocus(), "t2", nullptr, win::MB_OK | win::MB_ICONSTOP),
              win::IDOK);
    ASSERT_EQ(backend.Boxes().size(), 2u);
    EXPECT_EQ(backend.Boxes()[0].owner, backend.active_window);
    EXPECT_EQ(backend.Boxes()[1].owner, backend.focus_window);
    EXPECT_TRUE(backend.Boxes()[1].caption_null);
    EXPECT_EQ(backend.Boxes()[0].Buttons(), win::MB_RETRYCANCEL);
    EXPECT_EQ(backend.Boxes()[0].Icon(), win::MB_ICONSTOP);
}

TEST_F(MessageBoxes, QuestionWithoutQueuedAnswerIsUnexpectedAndCancelled) {
    EXPECT_EQ(win::MessageBox(nullptr, "q", "c", win::MB_RETRYCANCEL), win::IDCANCEL);
    EXPECT_EQ(backend.UnexpectedBoxes(), 1);
    backend.ClearBoxes();
}

// Sets the character type locale for the scope; false when this machine does not have it.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_CTYPE, old_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string old_;
    bool ok_;
};

TEST(TerminalMessageBox, PrintsCaptionAndTextInTheLocaleAndCancelsWithoutTerminal) {
    if (::isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
    int answer = 0;
    std::string err, raw;
    {
        win::ScopedBackend terminal(nullptr);
        {
            ScopedLocale utf8("C.UTF-8");
            ASSERT_TRUE(utf8.ok());
            testing::internal::CaptureStderr();
            answer = win::MessageBox(nullptr, "QIMW : ファイル()が読み込めません",
                                     "ファイル読み込み", win::MB_RETRYCANCEL);
            win::MessageBox(nullptr, "plain", nullptr, win::MB_OK);
            err = testing::internal::GetCapturedStderr();
        }
        // Under the C locale the program's own bytes go out as they are.
        testing::internal::CaptureStderr();
        win::MessageBox(nullptr, "表", nullptr, win::MB_OK);
        raw = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(answer, win::IDCANCEL);
    EXPECT_EQ(err.substr(0, err.find('\n')), "ファイル読み込み: QIMW : ファイル()が読み込めません");
    EXPECT_NE(err.find("\nplain\n"), std::string::npos);
    EXPECT_EQ(raw, "表\n");
}

// ---- paths --------------------------------------------------------------------------------------

TEST(Paths, FolderAndNameSplitAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/src/main.txt", "/src", "main.txt"},
        {"/r.dat", "/", "r.dat"},
        {"r.dat", "", "r.dat"},
        {"a/b/", "a/b", ""},
        {"//x", "/", "x"},
        {"", "", ""},
#ifdef _WIN32
        {"C:\\proj.v1\\new.txt", "C:\\proj.v1", "new.txt"},
        {"C:/src\\main.c", "C:/src", "main.c"},
        // Names are UTF-8: 丁 (E4 B8 81) ends in what code page 932 takes for a lead byte.
        {"D:\\丁\\丁.txt", "D:\\丁", "丁.txt"},
#else
        {"a\\b", "", "a\\b"},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(win::NameOf(c.path), c.name) << c.path;
    }
}

// ---- text ---------------------------------------------------------------------------------------

TEST(Cp932Text, RoundTripsAndMarksBadBytes) {
    EXPECT_EQ(qimtest::Cp932("表"), "\x95\x5C");
    EXPECT_EQ(qimtest::Cp932("ﾌｧｲﾙ"), "\xCC\xA7\xB2\xD9");
    EXPECT_EQ(win::Cp932ToUtf8("\x95\x5C"
                               "a\\"),
              "表a\\");
    bool ok = true;
    EXPECT_EQ(win::Cp932ToUtf8("a\xFD"
                               "b\x81",
                               &ok),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(win::Utf8ToCp932("\xF0\x9F\x98\x80").has_value());  // an emoji has no form
}

#ifndef _WIN32  // on Windows the converter is the system's MultiByteToWideChar itself
// The converter's own reading, byte by byte: what it converts is taken, a byte it refuses (or a
// lead byte left at the end) becomes U+FFFD and the reading goes on behind it.
std::string IconvReading(std::string_view cp932) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out;
    const char* in = cp932.data();
    std::size_t left = cp932.size();
    while (left > 0) {
        char buf[64];
        char* o = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(cd, const_cast<char**>(&in), &left, &o, &room);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out += "\xEF\xBF\xBD";
            ++in;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

// Every one- and two-byte text, and runs of random bytes, read exactly as the converter reads them.
TEST(Cp932Text, DecodesAsTheConverterDoes) {
    for (int a = 0; a < 256; ++a) {
        std::string one(1, static_cast<char>(a));
        ASSERT_EQ(win::Cp932ToUtf8(one), IconvReading(one)) << a;
        for (int b = 0; b < 256; ++b) {
            std::string two = one + static_cast<char>(b);
            ASSERT_EQ(win::Cp932ToUtf8(two), IconvReading(two)) << a << " " << b;
        }
    }
    std::uint32_t seed = 12345;
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        for (int k = 0; k < 40; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += static_cast<char>(seed >> 24);
        }
        ASSERT_EQ(win::Cp932ToUtf8(text), IconvReading(text)) << n;
    }
}
#endif

TEST(TextEncoding, Utf8OnlyWhenValidWithAMultiByteSequenceOrAMark) {
    using win::TextEncoding;
    const struct {
        const char* name;
        std::string bytes;
        TextEncoding expected;
    } cases[] = {
        {"empty", "", TextEncoding::kCp932},
        {"ascii", "plain text\r\n", TextEncoding::kCp932},
        {"utf-8", "caf\xC3\xA9 \xE8\xA1\xA8\n", TextEncoding::kUtf8},
        {"four bytes", "\xF0\x9F\x98\x80", TextEncoding::kUtf8},
        {"shift-jis", "\x95\x5C\x8E\xA6\r\n", TextEncoding::kCp932},
        // ｱ in code page 932 alone is no UTF-8.
        {"half-width kana", "\xB1", TextEncoding::kCp932},
        {"sequence cut at the end", "\xE8\xA1\xA8\xE8\xA1", TextEncoding::kCp932},
        {"overlong", "\xC0\xAF\xE8\xA1\xA8", TextEncoding::kCp932},
        {"surrogate", "\xED\xA0\x80", TextEncoding::kCp932},
        {"above U+10FFFF", "\xF4\x90\x80\x80", TextEncoding::kCp932},
        {"mark alone", "\xEF\xBB\xBF", TextEncoding::kUtf8},
        {"mark, then code page 932", "\xEF\xBB\xBF\x95\x5C", TextEncoding::kUtf8},
        {"mark not at the start", "a\xEF\xBB\xBF\x95\x5C", TextEncoding::kCp932},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::DetectTextEncoding(c.bytes), c.expected) << c.name;
        // Fed in pieces of every size, the decision is the same.
        for (std::size_t piece = 1; piece <= 3; ++piece) {
            win::TextEncodingDetector detector;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                detector.Feed(std::string_view(c.bytes).substr(at, piece));
            EXPECT_EQ(detector.Result(), c.expected) << c.name << ", pieces of " << piece;
        }
    }
    // Long ASCII runs around a sequence, as the fast path reads them.
    std::string text = std::string(37, 'a') + "\xC3\xA9" + std::string(70, 'b');
    EXPECT_EQ(win::DetectTextEncoding(text), TextEncoding::kUtf8);
    text[60] = '\xFF';
    EXPECT_EQ(win::DetectTextEncoding(text), TextEncoding::kCp932);
}

TEST(TextEncoding, DecodingMarksWhatDoesNotDecode) {
    using win::TextEncoding;
    EXPECT_EQ(win::DecodeToUtf8("\x95\x5C", TextEncoding::kCp932), "表");
    EXPECT_EQ(win::DecodeToUtf8("\xE8\xA1\xA8", TextEncoding::kUtf8), "表");
    // A cut sequence is one U+FFFD; a byte that starts nothing is one each.
    EXPECT_EQ(win::DecodeToUtf8("a\xE8\xA1"
                                "b\xFF\x80"
                                "c",
                                TextEncoding::kUtf8),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD"
              "c");
    EXPECT_EQ(win::DecodeToUtf8("\xED\xA0\x80", TextEncoding::kUtf8),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(win::DecodeToUtf8("\xE8\xA1", TextEncoding::kUtf8), "\xEF\xBF\xBD");
}

// Text that comes in pieces waits at a character cut short, and only there.
TEST(TextEncoding, WholeCharactersStopBeforeACharacterCutShort) {
    using win::TextEncoding;
    const struct {
        const char* text;
        TextEncoding encoding;
        std::size_t whole;
    } cases[] = {
        {"a\x95", TextEncoding::kCp932, 1},         // a lead byte alone
        {"a\x95\x5C", TextEncoding::kCp932, 3},     // 表
        {"\x95\x5C\x95", TextEncoding::kCp932, 2},  // the second byte of a pair is no lead
        {"\xB1\x81", TextEncoding::kCp932, 1},      // ｱ, then a lead byte
        {"a\xE9\x87", TextEncoding::kUtf8, 1},
        {"\xE9\x87\x9D", TextEncoding::kUtf8, 3},
        {"a\xF0\x9F\x98", TextEncoding::kUtf8, 1},
        {"a\x80", TextEncoding::kUtf8, 2},  // a stray continuation waits for nothing
        {"", TextEncoding::kUtf8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::WholeCharacters(c.text, c.encoding), c.whole) << c.text;
}

TEST(TextEncoding, TerminalTextFollowsTheLocale) {
    using win::TextEncoding;
    {
        ScopedLocale c("C");
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(win::ToLocaleText("\x95\x5C", TextEncoding::kCp932), "\x95\x5C");
        EXPECT_EQ(win::ToLocaleText("\xE8\xA1", TextEncoding::kUtf8), "\xE8\xA1");
    }
#ifdef _WIN32  // the system's run-time library has code page locales, not UTF-8 ones
    {
        ScopedLocale japanese(".932");
        ASSERT_TRUE(japanese.ok());
        EXPECT_EQ(win::ToLocaleText("\x95\x5C", TextEncoding::kCp932), "\x95\x5C");
        EXPECT_EQ(win::ToLocaleText("\xE8\xA1\xA8\xF0\x9F\x98\x80", TextEncoding::kUtf8),
                  "\x95\x5C?");
    }
#else
    {
        ScopedLocale utf8("C.UTF-8");
        ASSERT_TRUE(utf8.ok());
        EXPECT_EQ(win::ToLocaleText("\x95\x5C", TextEncoding::kCp932), "表");
        EXPECT_EQ(win::ToLocaleText("a\\~\x1a\x7f b", TextEncoding::kCp932), "a\\~\x1a\x7f b");
        EXPECT_EQ(win::ToLocaleText("\xE8\xA1\xA8\xFF", TextEncoding::kUtf8), "表\xEF\xBF\xBD");
    }
#endif
}

// ---- files --------------------------------------------------------------------------------------

class Files : public ScriptedTest {
  protected:
    TempDir dir;
};

TEST_F(Files, OpenErrorsMapToDosCodes) {
    win::OFSTRUCT of;
    struct Case {
        std::string name;
        win::WORD code;
        win::UINT style;
    } cases[] = {
        {dir.Name("missing.txt"), 2, win::OF_READ},
#ifdef _WIN32
        // The system's OpenFile searches for a file to read and reports any miss as not found.
        {dir.Name("nofolder/x.txt"), 2, win::OF_READ},
#else
        {dir.Name("nofolder/x.txt"), 3, win::OF_READ},
#endif
        {dir.Name("nofolder/x.txt"), 3, win::OF_CREATE},
        {dir.path().string(), 5, win::OF_READ},
        {dir.path().string(), 5, win::OF_CREATE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::OpenFile(c.name.c_str(), &of, c.style), win::HFILE_ERROR) << c.name;
        EXPECT_EQ(of.nErrCode, c.code) << c.name;
    }
    EXPECT_EQ(win::diag::OpenFileCount(), 0);
}

#ifndef _WIN32  // Windows has no FIFO in its file system
TEST_F(Files, FifoIsRefusedWithoutBlocking) {
    std::string fifo = dir.Name("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    win::OFSTRUCT of;
    EXPECT_EQ(win::OpenFile(fifo.c_str(), &of, win::OF_READ), win::HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 5);
    win::ffblk f;
    EXPECT_EQ(win::findfirst(fifo.c_str(), &f, 0), -1);
}
#endif

TEST_F(Files, InjectedOpenFaultHitsOnlyMatchingNames) {
    std::string a = dir.Write("a.txt", "x"), b = dir.Write("b.txt", "y");
    backend.FailOpens(Fault::Nth(1).Code(0x20).Named("b.txt"));
    win::OFSTRUCT of;
    win::HFILE ha = win::OpenFile(a.c_str(), &of, win::OF_READ);
    EXPECT_NE(ha, win::HFILE_ERROR);
    EXPECT_EQ(win::OpenFile(b.c_str(), &of, win::OF_READ), win::HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 0x20);
    win::HFILE hb = win::OpenFile(b.c_str(), &of, win::OF_READ);
    EXPECT_NE(hb, win::HFILE_ERROR);
    EXPECT_EQ(win::diag::OpenFileCount(), 2);
    win::_lclose(ha);
    win::_lclose(hb);
    EXPECT_EQ(win::diag::OpenFileCount(), 0);
}

TEST_F(Files, PositionedReadsSeeExactlyTheFileBytes) {
    std::string content;
    for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>((i * 7919) % 251));
    std::string name = dir.Write("big.bin", content);
    win::OFSTRUCT of;
    win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_READ);
    ASSERT_GT(h, 0);
    EXPECT_EQ(win::filelength(h), 200000);
    char buf[300];
    for (long off : {0L, 65500L, 65536L, 1L, 131000L, 199900L, 199999L}) {
        ASSERT_EQ(win::_llseek(h, off, 0), off);
        win::UINT n = win::_lread(h, buf, 255);
        win::UINT expect = static_cast<win::UINT>(std::min<long>(255, 200000 - off));
        ASSERT_EQ(n, expect) << off;
        ASSERT_EQ(std::string(buf, n), content.substr(off, n)) << off;
    }
    // Sequential reads continue where the last one ended.
    win::_llseek(h, 100, 0);
    win::_lread(h, buf, 10);
    win::_lread(h, buf + 10, 10);
    EXPECT_EQ(std::string(buf, 20), content.substr(100, 20));
    win::_llseek(h, 200000, 0);
    EXPECT_EQ(win::_lread(h, buf, 255), 0u);
    win::_lclose(h);

    // A file that grew between its opening and its first read is read to its new end.
    h = win::OpenFile(name.c_str(), &of, win::OF_READ);
    ASSERT_GT(h, 0);
    content += std::string(70000, 'g');
    dir.Write("big.bin", content);
    win::_llseek(h, 269900, 0);
    EXPECT_EQ(win::_lread(h, buf, 255), 100u);
    EXPECT_EQ(std::string(buf, 100), std::string(100, 'g'));
    EXPECT_EQ(win::_lread(h, buf, 255), 0u);
    win::_lclose(h);
}

#ifndef _WIN32  // the Windows layer hands out no bytes in place: every read there copies
// Bytes handed out where they stand are the bytes a positioned read gives, across the pieces the
// file is cached in, with the NUL behind its end; only for a file opened for reading alone, and
// not where the Env declines reads in place.
TEST_F(Files, InPlaceReadsSeeExactlyTheFileBytesAndItsEnd) {
    std::string content;
    for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>(1 + (i * 7919) % 250));
    std::string name = dir.Write("big.bin", content);
    win::OFSTRUCT of;
    win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_READ);
    ASSERT_GT(h, 0);
    win::UINT got = 0;
    EXPECT_EQ(win::ReadInPlace(h, 0, 255, &got), nullptr) << "an Env that declines them";
    {
        win::ScopedEnv host(&win::HostEnv());
        for (long off : {0L, 65000L, 65281L, 65536L, 1L, 131000L, 199745L, 199900L, 199999L,
                         200000L, 250000L, 3L}) {
            const char* bytes = win::ReadInPlace(h, off, 255, &got);
            ASSERT_NE(bytes, nullptr) << off;
            const long left = std::max(0L, 200000 - off);
            if (left >= 255) {
                ASSERT_GE(got, 255u) << off;
                ASSERT_LE(static_cast<long>(got), left) << off;
            } else {
                ASSERT_EQ(static_cast<long>(got), left) << off;
                EXPECT_EQ(bytes[got], '\0') << "the NUL behind the end, at " << off;
            }
            const std::size_t from = static_cast<std::size_t>(std::min(off, 200000L));
            ASSERT_EQ(std::string(bytes, got), content.substr(from, got)) << off;
        }
        win::HFILE w = win::OpenFile(name.c_str(), &of, win::OF_READWRITE);
        ASSERT_GT(w, 0);
        EXPECT_EQ(win::ReadInPlace(w, 0, 255, &got), nullptr) << "a file that may be written";
        win::_lclose(w);
    }
    win::_lclose(h);
}

// A read in place that fails is the same read as the caller's _lread that follows it at that
// offset: that one fails too, and the one after it reads. Both for a fault of the read call
// itself and for one of the positioned read beneath the window, which no further read in place
// at that offset makes again.
TEST(InPlaceReads, FailedReadInPlaceFailsTheCallersOwnReadOnce) {
    TempDir dir;
    std::string content(100000, 'x');
    for (std::size_t i = 0; i < content.size(); i += 7) content[i] = 'y';
    const std::string name = dir.Write("in.txt", content);
    const struct {
        const char* name;
        void (*arm)(win::scripted::ScriptedBackend&);
    } cases[] = {
        {"read call", [](win::scripted::ScriptedBackend& b) { b.FailReads(Fault::Nth(2)); }},
        {"disk read", [](win::scripted::ScriptedBackend& b) { b.FailDiskReads(Fault::Nth(2)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win::scripted::ScopedScriptedBackend backend(/*in_place=*/true);
        win::OFSTRUCT of;
        const win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_READ);
        ASSERT_GT(h, 0);
        ASSERT_TRUE(win::ReadsInPlace(h));
        c.arm(backend);
        win::UINT got = 0;
        const char* first = win::ReadInPlace(h, 0, 255, &got);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first, 255), content.substr(0, 255));
        // Behind the first window: a read of its own, which fails.
        const long far = 90000;
        EXPECT_EQ(win::ReadInPlace(h, far, 255, &got), nullptr);
        const long disk_reads = backend.DiskReads();
        EXPECT_EQ(win::ReadInPlace(h, far, 255, &got), nullptr) << "still failed there";
        EXPECT_EQ(backend.DiskReads(), disk_reads) << "and not read again";
        char buf[255];
        ASSERT_EQ(win::_llseek(h, far, win::SEEK_ORIGIN_BEGIN), far);
        EXPECT_EQ(win::_lread(h, buf, sizeof buf), static_cast<win::UINT>(win::HFILE_ERROR));
        EXPECT_EQ(win::LastReadError(), win::DOSERR_READ_FAULT);
        EXPECT_EQ(backend.InjectedFaults(), 1);
        ASSERT_EQ(win::_llseek(h, far, win::SEEK_ORIGIN_BEGIN), far);
        ASSERT_EQ(win::_lread(h, buf, sizeof buf), sizeof buf) << "the retry reads";
        EXPECT_EQ(std::string(buf, sizeof buf), content.substr(far, sizeof buf));
        const char* again = win::ReadInPlace(h, far, 255, &got);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::string(again, 255), content.substr(far, 255));
        win::_lclose(h);
    }
}
#endif

TEST_F(Files, ReadFaultAndShortWriteAreInjected) {
    std::string name = dir.Name("out.txt");
    win::OFSTRUCT of;
    win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_CREATE);
    ASSERT_GT(h, 0);
    backend.ShortWrites(Fault::Nth(2).ShortBy(3));
    EXPECT_EQ(win::_lwrite(h, "hello\r\n", 7), 7u);
    EXPECT_EQ(win::_lwrite(h, "world\r\n", 7), 4u);  // a real torn write: four bytes reach the file
    EXPECT_EQ(win::_llseek(h, 7, 0), 7);
    EXPECT_EQ(win::_lwrite(h, "world\r\n", 7), 7u);
    backend.FailReads(Fault::Nth(1));
    win::_llseek(h, 0, 0);
    char buf[32];
    EXPECT_EQ(win::_lread(h, buf, 14), static_cast<win::UINT>(win::HFILE_ERROR));
    EXPECT_EQ(win::_lread(h, buf, 14), 14u);
    EXPECT_EQ(std::string(buf, 14), "hello\r\nworld\r\n");
    EXPECT_EQ(win::chsize(h, 7), 0);  // a torn tail can be cut off again
    win::_lclose(h);
    EXPECT_EQ(qimtest::ReadFile(name), "hello\r\n");
}

TEST_F(Files, WritesReachTheFileInOrderAndAreSeenByReadsAndLength) {
    std::string name = dir.Name("w.txt");
    win::OFSTRUCT of;
    win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_CREATE);
    std::string expect;
    for (int i = 0; i < 20000; ++i) {
        std::string rec = "record " + std::to_string(i) + "\r\n";
        ASSERT_EQ(win::_lwrite(h, rec.data(), static_cast<win::UINT>(rec.size())), rec.size());
        expect += rec;
    }
    EXPECT_EQ(win::filelength(h), static_cast<long>(expect.size()));
    win::_llseek(h, 7, 0);
    ASSERT_EQ(win::_lwrite(h, "X", 1), 1u);  // overwrite inside what was written
    expect[7] = 'X';
    char buf[16];
    win::_llseek(h, 0, 0);
    ASSERT_EQ(win::_lread(h, buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), expect.substr(0, 10));
    EXPECT_EQ(win::_lclose(h), 0);
    EXPECT_EQ(qimtest::ReadFile(name), expect);
#ifndef _WIN32
    // Space reserved for writing is given back at close.
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_LE(st.st_blocks * 512, static_cast<long>(expect.size()) + 64 * 1024);
#endif
}

// Writes 100-byte records into a new file until one does not fit. That write reports the
// shortfall itself, and the file holds exactly the bytes reported written; their number comes back.
long WriteUntilTheDiskIsFull(const std::string& name) {
    win::OFSTRUCT of;
    win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_CREATE);
    EXPECT_GT(h, 0);
    std::string rec(100, 'r');
    long written = 0;
    win::UINT last = 0;
    for (int i = 0; i < 100000; ++i) {
        last = win::_lwrite(h, rec.data(), 100);
        if (last != 100) break;
        written += 100;
    }
    EXPECT_NE(last, 100u) << "the disk never ran full";
    if (last != static_cast<win::UINT>(win::HFILE_ERROR)) written += last;
    win::_lclose(h);
    EXPECT_EQ(static_cast<long>(qimtest::ReadFile(name).size()), written);
    return written;
}

// The disk runs full when a reservation finds no room: the bytes collected in reserved space are
// written out and the write that did not fit says so. (On Windows every write goes to the system,
// which reports a full disk itself: there is no reservation.)
#ifndef _WIN32
TEST_F(Files, FullDiskIsReportedByTheWriteThatDidNotFit) {
    backend.FailReservations(Fault::Nth(2, 1000000), /*full_disk=*/true);
    long written = WriteUntilTheDiskIsFull(dir.Name("out.txt"));
    EXPECT_GT(written, 100000) << "the first reservation held many writes";
    EXPECT_GE(backend.Reservations(), 2);
}
#endif

TEST_F(Files, FullRealDiskIsReportedByTheWriteThatDidNotFit) {
    std::filesystem::create_directory(dir.path() / "disk");
    qimtest::ScopedTmpfs disk(dir.path() / "disk", "16k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    EXPECT_GE(WriteUntilTheDiskIsFull(dir.Name("disk/out.txt")), 8000)
        << "most of the disk was used before it ran full";
}

// A huge write goes to the file at once, behind the collected small writes before it, and takes
// the disk space of its bytes and no more, so that nothing is left to give back at close. On a
// full disk it says how much of it fitted, and the file holds exactly that.
TEST_F(Files, HugeWriteGoesStraightIntoExactlyItsOwnSpace) {
    std::string name = dir.Name("h.txt");
    win::OFSTRUCT of;
    win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_CREATE);
    ASSERT_GT(h, 0);
    ASSERT_EQ(win::_lwrite(h, "head\r\n", 6), 6u);
    const std::string body(300000, 'b');
    ASSERT_EQ(win::_hwrite(h, body.data(), static_cast<long>(body.size())),
              static_cast<long>(body.size()));
    EXPECT_EQ(qimtest::ReadFile(name), "head\r\n" + body) << "in the file before it is closed";
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_LE(st.st_blocks * 512, (static_cast<long>(body.size()) + 6 + 4095) / 4096 * 4096)
        << "nothing reserved behind the end before the file is closed";
#endif
    EXPECT_EQ(win::_lclose(h), 0);

    std::filesystem::create_directory(dir.path() / "disk");
    qimtest::ScopedTmpfs disk(dir.path() / "disk", "16k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    std::string full = dir.Name("disk/out.txt");
    h = win::OpenFile(full.c_str(), &of, win::OF_CREATE);
    ASSERT_GT(h, 0);
    const long written = win::_hwrite(h, body.data(), 40000);
    EXPECT_GE(written, 8000) << "most of the disk was used before it ran full";
    EXPECT_LT(written, 40000);
    EXPECT_EQ(win::_hwrite(h, "x", 1), win::HFILE_ERROR) << "nothing more fits";
    win::_lclose(h);
    EXPECT_EQ(static_cast<long>(qimtest::ReadFile(full).size()), written);
}

TEST_F(Files, CreateTruncatesAndErrorModeIsKept) {
    std::string name = dir.Write("r.txt", "old contents");
    win::OFSTRUCT of;
    EXPECT_EQ(win::SetErrorMode(1), 0u);
    win::HFILE h = win::OpenFile(name.c_str(), &of, win::OF_CREATE);
    EXPECT_EQ(win::diag::CurrentErrorMode(), 1u);
    EXPECT_EQ(win::SetErrorMode(0), 1u);
    win::_lclose(h);
    EXPECT_EQ(qimtest::ReadFile(name), "");
}

TEST_F(Files, SameFileThroughAnyPathOrLink) {
    std::string a = dir.Write("a.txt", "x");
    std::string b = dir.Write("b.txt", "x");
    std::filesystem::create_directory(dir.Name("sub"));
    std::error_code no_links;  // Wine's file system makes no symbolic links
    std::filesystem::create_symlink(a, dir.Name("link.txt"), no_links);
    std::filesystem::create_hard_link(a, dir.Name("hard.txt"));
    std::string japanese = dir.Write("表.txt", "x");
    EXPECT_TRUE(win::IsSameFile(a.c_str(), a.c_str()));
    EXPECT_TRUE(win::IsSameFile(a.c_str(), dir.Name("sub/../a.txt").c_str()));
    if (!no_links) {
        EXPECT_TRUE(win::IsSameFile(dir.Name("link.txt").c_str(), a.c_str()));
    }
    EXPECT_TRUE(win::IsSameFile(dir.Name("hard.txt").c_str(), a.c_str()));
    // Names are code page 932.
    EXPECT_TRUE(win::IsSameFile(japanese.c_str(), dir.Name("sub/../表.txt").c_str()));
    EXPECT_FALSE(win::IsSameFile(a.c_str(), b.c_str())) << "equal contents are not one file";
    EXPECT_FALSE(win::IsSameFile(a.c_str(), dir.Name("missing.txt").c_str()));
    EXPECT_FALSE(win::IsSameFile(dir.Name("missing.txt").c_str(), dir.Name("missing.txt").c_str()));
}

TEST_F(Files, FindFirstSeesOrdinaryFilesAndPatterns) {
    dir.Write("main.cpp", "x");
    std::filesystem::create_directory(dir.path() / "sub.d");
    win::ffblk f;
    EXPECT_EQ(win::findfirst(dir.Name("main.cpp").c_str(), &f, 0), 0);
    EXPECT_STREQ(f.ff_name, "main.cpp");
    EXPECT_EQ(win::findfirst(dir.Name("*.cpp").c_str(), &f, 0), 0);
    EXPECT_EQ(win::findfirst(dir.Name("*.*").c_str(), &f, 0), 0);
    EXPECT_EQ(win::findfirst(dir.Name("*.d").c_str(), &f, 0), -1);  // folders do not count
    EXPECT_EQ(win::findfirst(dir.Name("sub.d").c_str(), &f, 0), -1);
    EXPECT_EQ(win::findfirst(dir.Name("*.h").c_str(), &f, 0), -1);
}

// ---- profile ------------------------------------------------------------------------------------
// The Windows build keeps its profile with the system's own calls, whose file format differs;
// tests/windows pins it.
#ifndef _WIN32

class Profile : public ScriptedTest {
  protected:
    std::string Get(const char* sec, const char* key, const char* def = "?", int size = 64) {
        char buf[128];
        win::GetPrivateProfileString(sec, key, def, buf, size, "QIMW.INI");
        return buf;
    }
    void SetUp() override { win::RegisterProfileFolder("qimw"); }
    std::string Path() { return win::ProfilePath("QIMW.INI"); }
    TempDir dir;
    qimtest::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
};

TEST_F(Profile, WritesKeepOrderAndReadsIgnoreLetterCase) {
    EXPECT_EQ(Path(), (dir.path() / "qimw/QIMW.INI").string());
    EXPECT_EQ(Get("FILEINFO", "FNOLD0", "dflt"), "dflt");  // no file yet
    EXPECT_TRUE(win::WritePrivateProfileString("FILEINFO", "FNOLD0", "a.txt", "QIMW.INI"));
    EXPECT_TRUE(win::WritePrivateProfileString("FILEINFO", "FNOLD1", "", "QIMW.INI"));
    EXPECT_TRUE(win::WritePrivateProfileString("OPTIONINFO", "PA_FLAG", "1", "QIMW.INI"));
    EXPECT_TRUE(win::WritePrivateProfileString("fileinfo", "fnold0", "b.txt", "QIMW.INI"));
    EXPECT_TRUE(win::WritePrivateProfileString("FILEINFO", "FNNEW0", "n.txt", "QIMW.INI"));
    EXPECT_EQ(qimtest::ReadFile(Path()),
              "[FILEINFO]\nFNOLD0=b.txt\nFNOLD1=\nFNNEW0=n.txt\n\n[OPTIONINFO]\nPA_FLAG=1\n");
    EXPECT_EQ(Get("FileInfo", "FnOld0"), "b.txt");
    EXPECT_EQ(Get("FILEINFO", "FNOLD1"), "");
    EXPECT_EQ(Get("OPTIONINFO", "FNOLD0"), "?");
}

TEST_F(Profile, FilesLiveInTheFolderTheProgramRegisters) {
    win::RegisterProfileFolder("other");
    EXPECT_EQ(Path(), (dir.path() / "other/QIMW.INI").string());
    EXPECT_TRUE(win::WritePrivateProfileString("S", "K", "v", "QIMW.INI"));
    EXPECT_EQ(qimtest::ReadFile((dir.path() / "other/QIMW.INI").string()), "[S]\nK=v\n");
    win::RegisterProfileFolder("");
    EXPECT_EQ(Path(), (dir.path() / "QIMW.INI").string()) << "no folder registered";
    win::RegisterProfileFolder("qimw");
}

TEST_F(Profile, ValuesAreCutToTheBufferAndOddFilesAreRead) {
    std::filesystem::create_directories(dir.path() / "qimw");
    std::string long_value(10000, 'v');
    std::ofstream(Path(), std::ios::binary)
        << "garbage \x01\xFF line\r\n[OPTIONINFO]\r\n  EDITOR =  vi -R  \r\nEDITOR=second\r\n"
        << "LONG=" << long_value << "\r\n[OPTIONINFO]\r\nW_FLAG=1\r\nno equals sign\r\nE_FLAG=7";
    EXPECT_EQ(Get("OPTIONINFO", "EDITOR"), "vi -R");  // the first key of a name counts
    EXPECT_EQ(Get("OPTIONINFO", "LONG"), std::string(63, 'v'));
    EXPECT_EQ(Get("OPTIONINFO", "W_FLAG"), "?");  // and only the first section
    EXPECT_EQ(Get("OPTIONINFO", "E_FLAG"), "?");
    EXPECT_TRUE(win::WritePrivateProfileString("OPTIONINFO", "EDITOR", "emacs", "QIMW.INI"));
    EXPECT_EQ(Get("OPTIONINFO", "EDITOR"), "emacs");
    EXPECT_EQ(Get("OPTIONINFO", "LONG", "?", 128).size(), 127u);
}

// An earlier build wrote its profile in code page 932: such a file (not valid UTF-8) is read as
// that, and the next write makes the whole file UTF-8. A UTF-8 file keeps every name as it is.
TEST_F(Profile, EarlierCodePage932FileReadsWholeAndIsRewrittenAsUtf8) {
    std::filesystem::create_directories(dir.path() / "qimw");
    // 表 and ソ end in 0x5C, ｱ is a single byte.
    const std::string legacy =
        "[FILEINFO]\nFNOLD0=/データ/表ソ.txt\nFNNEW0=/ｱｲｳ/新.txt\n"
        "[OPTIONINFO]\nEDITOR=/opt/エディタ\n";
    std::ofstream(Path(), std::ios::binary) << qimtest::Cp932(legacy);
    EXPECT_EQ(Get("FILEINFO", "FNOLD0", "?", 128), "/データ/表ソ.txt");
    EXPECT_EQ(Get("FILEINFO", "FNNEW0", "?", 128), "/ｱｲｳ/新.txt");
    ASSERT_TRUE(win::WritePrivateProfileString("FILEINFO", "FNOUT0", "/r/〜.txt", "QIMW.INI"));
    EXPECT_EQ(qimtest::ReadFile(Path()),
              "[FILEINFO]\nFNOLD0=/データ/表ソ.txt\nFNNEW0=/ｱｲｳ/新.txt\nFNOUT0=/r/〜.txt\n"
              "[OPTIONINFO]\nEDITOR=/opt/エディタ\n");

    // Characters that code page 932 maps one way only, or has no form for.
    const char* const names[][2] = {
        {"FNOLD1", "x〜y−z～.txt"}, {"FNOLD2", "café 한국어 😀.txt"}, {"FNOLD3", "¢£¬‖.txt"}};
    for (const auto& [key, name] : names)
        ASSERT_TRUE(win::WritePrivateProfileString("FILEINFO", key, name, "QIMW.INI"));
    // A name of the system's that is not UTF-8 cannot be held by the file: it is stored empty,
    // and the file stays UTF-8 for the others.
    EXPECT_FALSE(win::WritePrivateProfileString("FILEINFO", "FNNEW0", "/a\xFF.txt", "QIMW.INI"));
    for (const auto& [key, name] : names) EXPECT_EQ(Get("FILEINFO", key, "?", 128), name);
    EXPECT_EQ(Get("FILEINFO", "FNNEW0", "?", 128), "");
    EXPECT_EQ(Get("OPTIONINFO", "EDITOR", "?", 128), "/opt/エディタ");
    EXPECT_TRUE(win::IsValidUtf8(qimtest::ReadFile(Path())));
}

TEST_F(Profile, TextsThatWouldAddLinesAreRefused) {
    ASSERT_TRUE(win::WritePrivateProfileString("OPTIONINFO", "EDITOR", "vi", "QIMW.INI"));
    std::string before = qimtest::ReadFile(Path());
    EXPECT_FALSE(win::WritePrivateProfileString("OPTIONINFO", "EDITOR", "vi\n[FILEINFO]\nFNOLD0=x",
                                                "QIMW.INI"));
    EXPECT_FALSE(win::WritePrivateProfileString("OPTIONINFO", "EDITOR", "vi\r", "QIMW.INI"));
    EXPECT_FALSE(win::WritePrivateProfileString("OPTIONINFO", "A=B", "1", "QIMW.INI"));
    EXPECT_FALSE(win::WritePrivateProfileString("X]Y", "K", "1", "QIMW.INI"));
    EXPECT_EQ(qimtest::ReadFile(Path()), before);
    EXPECT_TRUE(win::WritePrivateProfileString("OPTIONINFO", "EDITOR", "a=b [c]", "QIMW.INI"));
    EXPECT_EQ(Get("OPTIONINFO", "EDITOR"), "a=b [c]");
}

TEST_F(Profile, ProfileThatIsAFolderGivesDefaultsAndIsNotTouched) {
    std::filesystem::create_directories(std::filesystem::path(Path()));
    EXPECT_EQ(Get("OPTIONINFO", "PA_FLAG", "0"), "0");
    EXPECT_FALSE(win::WritePrivateProfileString("OPTIONINFO", "PA_FLAG", "1", "QIMW.INI"));
    EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

TEST_F(Profile, FailedWriteLeavesThePreviousFileWhole) {
    ASSERT_TRUE(win::WritePrivateProfileString("S", "K", "first", "QIMW.INI"));
    // A disk without room for the new file, and a folder that takes no new file (which root
    // writes into all the same).
    backend.FailReservations(Fault::Nth(1));
    EXPECT_FALSE(win::WritePrivateProfileString("S", "K", "second", "QIMW.INI"));
    EXPECT_EQ(backend.InjectedFaults(), 1);
    EXPECT_EQ(qimtest::ReadFile(Path()), "[S]\nK=first\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "qimw"), {}), 1)
        << "no temporary file is left behind";
}

// The profile is written as a result file is, as an ordinary user (qimuser, when the tests run as
// root): through a link, never over a file the user may not write, in place in a folder the user
// may not write in, keeping its permissions and its other links; each failure keeps its reason,
// and nothing but the profile is left in its folder.
TEST_F(Profile, WrittenWhereAndAsAResultIsWritten) {
    namespace fs = std::filesystem;
    const passwd* user = ::geteuid() == 0 ? ::getpwnam("qimuser") : nullptr;
    if (::geteuid() == 0 && user == nullptr) GTEST_SKIP() << "root without the user qimuser";
    const fs::path folder = dir.path() / "qimw";
    fs::create_directories(folder);
    const auto cases = [&] {
        const auto write = [](const char* value) {
            return win::WritePrivateProfileString("S", "K", value, "QIMW.INI") != 0;
        };
        const auto only = [&](std::vector<std::string> leaves) {
            std::vector<std::string> found;
            for (const auto& e : fs::directory_iterator(folder))
                found.push_back(e.path().filename().string());
            std::sort(found.begin(), found.end());
            std::sort(leaves.begin(), leaves.end());
            EXPECT_EQ(found, leaves);
        };
        // Through a link to where it points; the link stays.
        qimtest::WriteProfileFile((folder / "real.ini").string(), "[S]\nK=first\n");
        fs::create_symlink("real.ini", Path());
        EXPECT_TRUE(write("linked"));
        EXPECT_TRUE(fs::is_symlink(Path()));
        EXPECT_EQ(qimtest::ReadFile((folder / "real.ini").string()), "[S]\nK=linked\n");
        EXPECT_EQ(win::LastProfileError(), 0);
        only({"QIMW.INI", "real.ini"});
        fs::remove(Path());
        fs::remove(folder / "real.ini");
        // Permissions and other links kept.
        qimtest::WriteProfileFile(Path(), "[S]\nK=first\n");
        fs::permissions(Path(),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        EXPECT_TRUE(write("kept"));
        EXPECT_EQ(fs::status(Path()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        fs::create_hard_link(Path(), folder / "other.ini");
        EXPECT_TRUE(write("linked twice"));
        EXPECT_EQ(fs::hard_link_count(Path()), 2u);
        EXPECT_EQ(qimtest::ReadFile((folder / "other.ini").string()), "[S]\nK=linked twice\n");
        fs::remove(folder / "other.ini");
        // A read-only profile is not rewritten.
        fs::permissions(Path(), fs::perms::owner_read | fs::perms::group_read);
        EXPECT_FALSE(write("refused"));
        EXPECT_EQ(win::LastProfileError(), win::DOSERR_ACCESS_DENIED);
        EXPECT_EQ(qimtest::ReadFile(Path()), "[S]\nK=linked twice\n");
        only({"QIMW.INI"});
        // A folder the user may not write in: the profile is written in place.
        fs::permissions(Path(), fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(write("in place"));
        EXPECT_EQ(qimtest::ReadFile(Path()), "[S]\nK=in place\n");
        fs::permissions(folder, fs::perms::owner_all);
        // A folder in the profile's place.
        fs::remove(Path());
        fs::create_directory(Path());
        EXPECT_FALSE(write("folder"));
        EXPECT_EQ(win::LastProfileError(), win::DOSERR_IS_FOLDER);
        fs::remove(Path());
    };
    if (user == nullptr) return cases();
    // As the ordinary user, in a child process: the folder becomes the user's first.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        ASSERT_EQ(::chown(e.path().c_str(), user->pw_uid, user->pw_gid), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), user->pw_uid, user->pw_gid), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0) ::_exit(3);
        cases();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cases failed as qimuser";
}

#endif

// The profile's lock keeps every other writer out until it is let go, another thread as another
// program; the holder's own writes go through.
TEST(ProfileLockTest, KeepsOtherWritersOutUntilLetGo) {
    TempDir dir;
    const std::string file = dir.Name("lock.ini");
    auto value = [&] {
        char buf[64];
        win::GetPrivateProfileString("S", "K", "", buf, 64, file.c_str());
        return std::string(buf);
    };
    auto lock = std::make_unique<win::ProfileLock>(file.c_str());
    ASSERT_TRUE(win::WritePrivateProfileString("S", "K", "holder", file.c_str()));
    std::atomic<bool> written{false};
    std::thread other([&] {
        win::WritePrivateProfileString("S", "K", "other", file.c_str());
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written) << "the other write came in while the lock was held";
    EXPECT_EQ(value(), "holder");
    lock.reset();
    other.join();
    EXPECT_EQ(value(), "other");
}

// ---- program start ------------------------------------------------------------------------------

TEST(ProgramStart, CommandLineSplitsAtBlanksAndTakesAQuotedProgramWhole) {
    using Words = std::vector<std::string>;
    const std::pair<const char*, Words> cases[] = {
        {"  vi\t-R  x;y $(z) ", {"vi", "-R", "x;y", "$(z)"}},
        {"   ", {}},
        {" \"/opt/my editor/bin/ed\" -R", {"/opt/my editor/bin/ed", "-R"}},
        {"\"C:\\Program Files\\ed.exe\"", {"C:\\Program Files\\ed.exe"}},
        // Only the first word: quotes further on, or without their pair, are plain characters.
        {"ed \"a b\"", {"ed", "\"a", "b\""}},
        {"\"my ed -R", {"\"my", "ed", "-R"}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(win::SplitCommandLine(line), words) << line;
}

#ifndef _WIN32
TEST(ProgramStart, FileNameReachesTheProgramAsOneArgumentWithoutAShell) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "my editor");
    std::string script =
        dir.Write("my editor/editor.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n");
    ::chmod(script.c_str(), 0755);
    std::string odd = dir.Name("a b;$(touch pwned)'\".txt");
    std::string cmd = "\"" + script + "\" -R";
    EXPECT_GT(win::WinExecFile(cmd.c_str(), odd.c_str(), win::SW_SHOWNORMAL), 31u);
    std::string args;
    for (int i = 0; i < 200 && args.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        args = qimtest::ReadFile(script + ".args");
    }
    EXPECT_EQ(args, "2\n-R\n" + odd + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_EQ(win::WinExec(dir.Name("no-such-editor").c_str(), win::SW_SHOWNORMAL), 2u);
}
#endif

}  // namespace
