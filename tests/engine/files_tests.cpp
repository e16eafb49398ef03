// File access and memory blocks: every failure the user is asked about, and what Retry does.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "engine_files.h"
#include "engine_otable.h"
#include "engine_run.h"
#include "engine_test_support.h"
#include "win/backend.h"
#include "win/diag.h"
#include "win/win.h"

namespace {

using win::scripted::Fault;

// Every test here ends in EngineTest's checks for leftovers. A handle or block that a test obtains
// itself must therefore be given back before the test ends, while a handle left open by a failed
// call shows up there without an extra check.
class Files : public enginetest::EngineTest {
  protected:
    // The run the files are opened for; outside BeginFileTraits each open decides afresh.
    ::Run run;
};

// The first two requests fail, so the first answer, Retry, leads to a second refusal and a second
// box. Only the Cancel given to that one makes AllocBlock return null. Both boxes must be the
// same, down to their owner, the window active at the time.
TEST_F(Files, BlockRefusedAsksUntilCancel) {
    backend.FailBlockRequests(Fault::Nth(1, 2));
    backend.QueueAnswers({win::IDRETRY, win::IDCANCEL});
    EXPECT_EQ(AllocBlock(100), nullptr);
    ASSERT_EQ(backend.Boxes().size(), 2u);
    for (const auto& box : backend.Boxes()) {
        EXPECT_EQ(box.TextUtf8(),
                  "QIMW : メモリ不足です。他のアプリケーションを終了してメモリを開放してください");
        EXPECT_EQ(box.CaptionUtf8(), "メモリーエラー");
        EXPECT_EQ(box.type, win::MB_RETRYCANCEL | win::MB_ICONSTOP);
        EXPECT_EQ(box.owner, backend.active_window);
    }
}

// 70000 is more than 16 bits can hold: cut to 16 bits it would be 4464, and the bytes behind that
// would not belong to the block. The loop therefore checks the size granted after a retry as well
// as the zero filling.
TEST_F(Files, BlockRetriedIsZeroFilled) {
    backend.FailBlockRequests(Fault::Nth(1));
    backend.QueueAnswer(win::IDRETRY);
    auto* block = static_cast<unsigned char*>(AllocBlock(70000));
    ASSERT_NE(block, nullptr);
    for (int k = 0; k < 70000; ++k) ASSERT_EQ(block[k], 0);
    // The caller owns the block. Without this release TearDown would count one live block more
    // than SetUp did.
    win::GlobalFree(block);
}

// One error code that an open can report, and how the user hears of it. The buttons are both an
// expectation and an input: they decide whether the test queues an answer.
struct OpenCase {
    const char* name;
    win::WORD code;
    win::UINT buttons;
    const char* text;  // {name} stands for the file name
};

// googletest finds this by the type of its argument and prints a failed case by its name instead
// of dumping the struct's bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// Files already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in Test a second time.
class OpenFailures : public Files, public ::testing::WithParamInterface<OpenCase> {};

// The file exists and holds a line, so the scripted error is the only reason for the open to fail.
// That no handle stays behind is checked by TearDown through the count of open files.
TEST_P(OpenFailures, AreToldAndLeaveNoHandle) {
    const OpenCase& c = GetParam();
    std::string name = dir.Write("in.txt", "x\r\n");
    backend.FailOpens(Fault::Nth(1).Code(c.code));
    // Only a box with Retry and Cancel needs a scripted answer. Error 4 is told with a plain OK
    // box, and the open then fails without a choice.
    if (c.buttons == win::MB_RETRYCANCEL) backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(OpenInputFile(run, name.c_str(), 0), -1);
    ASSERT_EQ(backend.Boxes().size(), 1u);
    std::string text = c.text;
    // 6 is the length of "{name}". The texts for errors 4, 0x20 and 0x21 carry no name, so for
    // them find gives npos and the text is compared as it stands.
    if (auto at = text.find("{name}"); at != std::string::npos) text.replace(at, 6, name);
    EXPECT_EQ(backend.Boxes()[0].TextUtf8(), text);
    EXPECT_EQ(backend.Boxes()[0].CaptionUtf8(), "ファイルオープン");
    EXPECT_EQ(backend.Boxes()[0].type, c.buttons | win::MB_ICONSTOP);
}

// Error 2 here comes from the open itself, for a file that does exist, and its text says the file
// cannot be opened. A file that is missing from the start gets another text, as
// MissingAndEmptyFilesFailToOpen shows. Sharing and lock violations are told in the same words.
INSTANTIATE_TEST_SUITE_P(
    ByErrorCode, OpenFailures,
    ::testing::Values(OpenCase{"TooManyOpenFiles", 4, win::MB_OK,
                               "QIMW : これ以上ファイルをオープンすることが出来ません"},
                      OpenCase{"NotFoundWhenOpening", 2, win::MB_RETRYCANCEL,
                               "QIMW : ファイル({name})がオープン出来ません\n"
                               "そのようなファイルはありません"},
                      OpenCase{"AccessDenied", 5, win::MB_RETRYCANCEL,
                               "QIMW : ファイル({name})がオープン出来ません\n"
                               "アクセスが許可されていません"},
                      OpenCase{"SharingViolation", 0x20, win::MB_RETRYCANCEL,
                               "QIMW : ファイルが他で使用されています"},
                      OpenCase{"LockViolation", 0x21, win::MB_RETRYCANCEL,
                               "QIMW : ファイルが他で使用されています"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// Two faults and two Retry answers: the third attempt opens the file, and the user has seen
// exactly one box for each failed attempt.
TEST_F(Files, OpenRetriedSucceeds) {
    std::string name = dir.Write("in.txt", "x\r\n");
    backend.FailOpens(Fault::Nth(1, 2).Code(0x20));
    backend.QueueAnswers({win::IDRETRY, win::IDRETRY});
    int16_t file = OpenInputFile(run, name.c_str(), 0);
    ASSERT_NE(file, -1);
    EXPECT_EQ(backend.Boxes().size(), 2u);
    win::_lclose(file);
}

// Three names are refused before any scripted fault comes into play, each in its own way: the
// missing file and the folder with a box that gives the reason, the empty file silently. The
// silent refusal holds for the default settings; EmptyFileOpensWhenTheSettingsTakeItAsNoLines
// covers the other choice.
TEST_F(Files, MissingAndEmptyFilesFailToOpen) {
    std::string missing = dir.Name("missing.txt");
    EXPECT_EQ(OpenInputFile(run, missing.c_str(), 0), -1);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"ファイルオープン|QIMW : ファイル(" + missing +
                                       ")が見つかりません\nそのようなファイルはありません"});
    backend.ClearBoxes();
    std::string empty = dir.Write("empty.txt", "");
    EXPECT_EQ(OpenInputFile(run, empty.c_str(), 0), -1);
    EXPECT_TRUE(backend.Boxes().empty()) << "an empty file fails without a message";
    std::filesystem::create_directory(dir.Name("folder"));
    EXPECT_EQ(OpenInputFile(run, dir.Name("folder").c_str(), 0), -1);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"ファイルオープン|QIMW : ファイル(" + dir.Name("folder") +
                                       ")が見つかりません\nフォルダです"})
        << "a folder is no ordinary file";
}

TEST_F(Files, ExistenceTestTakesLongNamesWholeAndWildcards) {
    // 67 characters, as a derived backup name can have: longer than the 66 bytes the platform's
    // work buffer held.
    std::string base = dir.path().string() + "/";
    // The run of n's fills the name up to 67 characters: with a base of 30 it is 33 long, and 30 +
    // 33 + 4 = 67. The subtraction is unsigned, so the temporary folder's path with its slash must
    // not be longer than 63.
    std::string name = base + std::string(67 - base.size() - 4, 'n') + ".BAK";
    ASSERT_EQ(name.size(), 67u);
    // FileExists answers 0 for found and -1 for not found, so its result must not be used as a
    // truth value.
    EXPECT_EQ(FileExists(name.c_str()), -1);
    dir.Write(std::filesystem::path(name).filename().string(), "x");
    EXPECT_EQ(FileExists(name.c_str()), 0);
    // The first 66 characters end in ".BA", a name that no file has. A test that compared only the
    // beginning of a name would report it as found.
    EXPECT_EQ(FileExists(name.substr(0, 66).c_str()), -1) << "the name is tested whole";
    EXPECT_EQ(FileExists((base + "*.BAK").c_str()), 0);
    EXPECT_EQ(FileExists((base + "*.TXT").c_str()), -1);
}

// The first open is refused with error 5 and the retry succeeds. Creating must not touch the file
// of that name yet: a run given up later would otherwise have destroyed the earlier result.
TEST_F(Files, CreateReplacesAnExistingFileWhenKeptAndRetries) {
    std::string name = dir.Write("out.txt", "old contents");
    backend.FailOpens(Fault::Nth(1).Code(5));
    backend.QueueAnswer(win::IDRETRY);
    int16_t file = CreateResultFile(name.c_str());
    ASSERT_NE(file, -1);
    EXPECT_EQ(qimtest::ReadFile(name), "old contents") << "whole until the new one is kept";
    // The second argument says that the result is to be kept. Only now does the new file take the
    // name, and since nothing was written to it the name then holds an empty file.
    EXPECT_TRUE(CloseResultFile(file, true, name.c_str()));
    EXPECT_EQ(qimtest::ReadFile(name), "");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ファイル作成|QIMW : ファイル(" + name +
                                                ")が作成出来ません\nアクセスが許可されていません"});
}

// The fourth argument of ReadAt is the offset, and -1 means reading on from the current position.
// Three bytes from offset 4 are "456", which leaves the position at 7; the next three are "789",
// and at 10 the file is at its end.
TEST_F(Files, ReadRetryPositionsAgainAndCurrentPositionReadsOn) {
    std::string name = dir.Write("in.txt", "0123456789");
    int16_t file = OpenInputFile(run, name.c_str(), 0);
    ASSERT_NE(file, -1);
    char buffer[16] = {};
    backend.FailReads(Fault::Nth(1));
    backend.QueueAnswer(win::IDRETRY);
    EXPECT_EQ(ReadAt(file, buffer, 3, 4, "in"), 3);
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(ReadAt(file, buffer, 3, -1, "in"), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(ReadAt(file, buffer, 3, -1, "in"), 0) << "end of file";
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"ファイル読み込み|QIMW : ファイル(in)が読み込めません\n"
                                       "読み取り中にエラーが起きました"});

    // Cancel gives -1, which a caller must keep apart from the 0 that means end of file.
    backend.ClearBoxes();
    backend.FailReads(Fault::Nth(1));
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(ReadAt(file, buffer, 3, 0, "in"), -1);
    win::_lclose(file);
}

// The record starts at offset 7, behind "first\r\n". Each of the two short writes puts down 6 of
// its 8 bytes, so each retry has to go back to 7 first; writing on from 13 would leave pieces of
// the record in the file. The third record then follows at 15. The empty name passed to WriteAt is
// why the message shows empty brackets.
TEST_F(Files, ShortWriteRetriedFromWhereTheRecordBegan) {
    std::string name = dir.Name("out.txt");
    int16_t file = CreateResultFile(name.c_str());
    ASSERT_NE(file, -1);
    EXPECT_EQ(WriteAt(file, "first\r\n", 7, -1, ""), 0);
    backend.ShortWrites(Fault::Nth(1, 2).ShortBy(2));
    backend.QueueAnswers({win::IDRETRY, win::IDRETRY});
    EXPECT_EQ(WriteAt(file, "second\r\n", 8, -1, ""), 0);
    EXPECT_EQ(WriteAt(file, "third\r\n", 7, -1, ""), 0);
    win::_lclose(file);
    EXPECT_EQ(qimtest::ReadFile(name), "first\r\nsecond\r\nthird\r\n");
    EXPECT_EQ(Boxes(),
              std::vector<std::string>(2,
                                       "ファイル書き込み|QIMW : ファイル()に書き込み出来ません"
                                       "\nディスクがいっぱいです"));
}

// Five of the eight bytes reach the file before the user cancels. They are cut off again, so the
// file goes back from 12 bytes to the 7 of the first record.
TEST_F(Files, ShortWriteCancelledLeavesNoTornRecord) {
    std::string name = dir.Name("out.txt");
    int16_t file = CreateResultFile(name.c_str());
    ASSERT_NE(file, -1);
    EXPECT_EQ(WriteAt(file, "first\r\n", 7, -1, ""), 0);
    backend.ShortWrites(Fault::Nth(1).ShortBy(3));
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(WriteAt(file, "second\r\n", 8, -1, ""), -1);
    win::_lclose(file);
    EXPECT_EQ(qimtest::ReadFile(name), "first\r\n");
}

// Records written in one piece: those the disk took whole are counted, one it took only part of
// is cut off again, and the file's position stands behind the last whole one, where the next
// record goes.
TEST_F(Files, RecordsWrittenInOnePieceKeepOnlyWholeOnes) {
    const std::string records = "one\r\ntwo\r\nthree\r\n";
    // Each entry is the offset just behind a record, counted from the start of the text, so the
    // last one is also the number of bytes to write. A write that is short by 8 takes 17 - 8 = 9
    // bytes: that reaches the end at 5 but not the one at 10, so one record is whole.
    const int32_t ends[] = {5, 10, 17};
    const struct {
        win::UINT short_by;  // 0: the write is whole
        int32_t whole;
        std::string kept;
    } cases[] = {
        {0, 3, records},
        {7, 2, "one\r\ntwo\r\n"},  // short exactly at a record's end
        {8, 1, "one\r\n"},         // torn in the second record, before its LF
        {17, 0, ""},               // nothing written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.short_by);
        std::string name = dir.Name("out.txt");
        int16_t file = CreateResultFile(name.c_str());
        ASSERT_NE(file, -1);
        backend.ClearFaults();
        if (c.short_by != 0) backend.ShortWrites(Fault::Nth(1).ShortBy(c.short_by));
        EXPECT_EQ(WriteRecords(file, records.data(), ends, 3), c.whole);
        // This small record shows where the position was left. After the write torn at 9 bytes it
        // must land at 5, directly behind "one\r\n".
        EXPECT_EQ(WriteAt(file, "x\r\n", 3, -1, ""), 0);
        win::_lclose(file);
        EXPECT_EQ(qimtest::ReadFile(name), c.kept + "x\r\n");
    }
    EXPECT_TRUE(Boxes().empty()) << "the records' writer asks nothing";
}

// A reader's hook runs before each read that may ask the user, ahead of the question; one that
// says no makes that read count as cancelled, with nothing read and nobody asked.
TEST_F(Files, ReaderCallsItsHookBeforeAReadThatMayAsk) {
    std::string name = dir.Write("in.txt", "a\r\nb\r\n");
    int16_t file = OpenInputFile(run, name.c_str(), 0);
    ASSERT_NE(file, -1);
    char window[kMaxLineSize];
    char line[kMaxLineSize];
    LineReader reader(run, file, "in", 250, window);
    // The hook is passed as a plain function pointer, so the lambda can capture nothing and
    // reaches its state through statics. They outlive the test, which is why the list is cleared
    // before use.
    static std::vector<std::size_t> boxes_at_call;
    static bool go_on;
    static const win::scripted::ScriptedBackend* seen;
    boxes_at_call.clear();
    seen = &backend;
    static int context;
    reader.CallBeforeAsking(
        [](void* given) {
            EXPECT_EQ(given, &context);
            boxes_at_call.push_back(seen->Boxes().size());
            return go_on;
        },
        &context);
    go_on = true;
    backend.FailReads(Fault::Nth(1));
    backend.QueueAnswer(win::IDRETRY);
    int32_t offset = 0;
    ASSERT_TRUE(reader.Next(line, &offset));
    EXPECT_EQ(std::string(line), "a");
    // One entry also means one call: the repeated read after Retry belongs to the same question
    // and does not run the hook again.
    EXPECT_EQ(boxes_at_call, std::vector<std::size_t>{0}) << "the hook runs before the question";
    go_on = false;
    const long reads = backend.Reads();
    EXPECT_FALSE(reader.Next(line, &offset));
    EXPECT_EQ(backend.Reads(), reads) << "nothing is read";
    // The offset still stands behind "a\r\n", where the first call left it, so a refused read does
    // not pass over the second line.
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(Boxes().size(), 1u);
    win::_lclose(file);
}

// Only the X gets written, at offset 1, before the user cancels. The file is longer than the place
// written to, so cutting it back to where the write began would lose "cdef", which was there
// before.
TEST_F(Files, WriteAtAnOffsetOverwritesInPlace) {
    std::string name = dir.Name("out.txt");
    int16_t file = CreateResultFile(name.c_str());
    ASSERT_NE(file, -1);
    EXPECT_EQ(WriteAt(file, "abcdef", 6, -1, ""), 0);
    backend.ShortWrites(Fault::Nth(1));
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(WriteAt(file, "XY", 2, 1, ""), -1);
    win::_lclose(file);
    EXPECT_EQ(qimtest::ReadFile(name), "aXcdef") << "only a torn end of the file is cut off";
}

// What an opened file is taken as: its line end by the mode alone, whatever bytes it holds, its
// encoding by its bytes unless the settings name one.
TEST_F(Files, OpenTakesTheLineEndFromTheModeAndTheEncodingFromTheWholeFile) {
    using win::TextEncoding;
    // A multi-byte sequence far behind the first read window still counts; a CR there does not.
    const std::string far(70000, 'a');
    // An empty encoding means that the settings name none and the bytes decide. Plain ASCII then
    // counts as code page 932, and so does 0x95 0x5C, because 0x95 cannot begin a UTF-8 sequence.
    // The last two rows show that a named encoding wins even over bytes that contradict it.
    const struct {
        const char* name;
        std::string bytes;
        LineEndMode mode;
        std::optional<TextEncoding> encoding;
        LineEnd line_end;
        TextEncoding shown;
    } cases[] = {
        {"lf alone", "a\nb\n", LineEndMode::kAuto, {}, LineEnd::kLf, TextEncoding::kCp932},
        {"cr far behind",
         "a\nb\n" + far + "\r",
         LineEndMode::kAuto,
         {},
         LineEnd::kLf,
         TextEncoding::kCp932},
        {"no line end", "abc", LineEndMode::kAuto, {}, LineEnd::kLf, TextEncoding::kCp932},
        {"lone lf in crlf",
         "a\r\nb\nc\r\n",
         LineEndMode::kAuto,
         {},
         LineEnd::kLf,
         TextEncoding::kCp932},
        {"lf under cr", "a\nb\n", LineEndMode::kCr, {}, LineEnd::kCr, TextEncoding::kCp932},
        {"crlf under lf", "a\r\n", LineEndMode::kLf, {}, LineEnd::kLf, TextEncoding::kCp932},
        {"utf-8 far behind",
         far + "\xE8\xA1\xA8\n",
         LineEndMode::kAuto,
         {},
         LineEnd::kLf,
         TextEncoding::kUtf8},
        {"shift-jis", "\x95\x5C\r\n", LineEndMode::kAuto, {}, LineEnd::kLf, TextEncoding::kCp932},
        {"utf-8 named cp932", "\xE8\xA1\xA8\n", LineEndMode::kAuto, TextEncoding::kCp932,
         LineEnd::kLf, TextEncoding::kCp932},
        {"shift-jis named utf-8", "\x95\x5C\r\n", LineEndMode::kCr, TextEncoding::kUtf8,
         LineEnd::kCr, TextEncoding::kUtf8},
    };
    for (const auto& c : cases) {
        std::string name = dir.Write("in.txt", c.bytes);
        SetRunSettings(RunSettings{c.mode, c.encoding, false});
        int16_t file = OpenInputFile(run, name.c_str(), 0);
        // The settings are put back before the first assertion, so a failed open cannot pass them
        // on to other tests. The checks below still see the old choice, since an open file keeps
        // the traits decided when it was opened.
        SetRunSettings(RunSettings{});
        ASSERT_NE(file, -1) << c.name;
        EXPECT_EQ(TraitsOf(run, file).line_end, c.line_end) << c.name;
        EXPECT_EQ(TraitsOf(run, file).encoding, c.shown) << c.name;
        win::_lclose(file);
    }
    // Tests that script the first read to fail rely on this: a read made while opening would use
    // up the fault before ReadAt or a LineReader got to it.
    EXPECT_EQ(backend.Reads(), 0) << "deciding reads nothing that a read fault would hit";
}

// Within a run every open of a file gets what the first decided, and a file that another version
// replaced meanwhile is refused, as is one changed in place while it is open.
TEST_F(Files, WithinARunEveryOpenOfAFileGetsTheVersionTheFirstFound) {
    using win::TextEncoding;
    std::string name = dir.Write("in.txt", "\xE8\xA1\xA8\n");  // UTF-8
    // From here to EndFileTraits the run remembers what it found for each file. The first handle
    // is closed at once to show that the memory belongs to the run and not to the handle.
    BeginFileTraits(run);
    int16_t first = OpenInputFile(run, name.c_str(), 0);
    win::_lclose(first);
    int16_t same = OpenInputFile(run, name.c_str(), 0);
    EXPECT_EQ(TraitsOf(run, same).encoding, TextEncoding::kUtf8);
    EXPECT_TRUE(InputUnchanged(run, same, name.c_str()));
    win::_lclose(same);
    EXPECT_TRUE(backend.Boxes().empty());
    const std::string changed =
        "ファイル読み込み|QIMW : ファイル(" + name + ")が比較中に変更されました";
    // Both versions are 4 bytes long, so the change has to be noticed by something other than the
    // size.
    dir.Write("in.txt", "\x95\x5C\r\n");  // code page 932
    EXPECT_EQ(OpenInputFile(run, name.c_str(), 0), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{changed});
    EXPECT_EQ(win::diag::OpenFileCount(), 0);
    EndFileTraits(run);

    // A new run starts without the old one's findings and accepts the version that was refused a
    // moment ago.
    BeginFileTraits(run);
    int16_t open = OpenInputFile(run, name.c_str(), 0);
    ASSERT_NE(open, -1);
    {
        // The file grows from 4 to 7 bytes behind the engine's back while its handle stays open.
        // Only InputUnchanged, called with that handle, can notice this, as no further open takes
        // place.
        std::FILE* f = std::fopen(name.c_str(), "ab");
        std::fputs("c\r\n", f);
        std::fclose(f);
    }
    // The earlier refusal gave the same text, so without clearing the list would hold two boxes.
    backend.ClearBoxes();
    EXPECT_FALSE(InputUnchanged(run, open, name.c_str())) << "grown while open";
    EXPECT_EQ(Boxes(), std::vector<std::string>{changed});
    win::_lclose(open);
    EndFileTraits(run);
    int16_t after = OpenInputFile(run, name.c_str(), 0);
    EXPECT_EQ(TraitsOf(run, after).encoding, TextEncoding::kCp932)
        << "outside a run each open decides";
    win::_lclose(after);
}

// With the third setting on, an empty file opens like others and simply has no lines: the first
// ReadNextLine returns false, and no box is shown.
TEST_F(Files, EmptyFileOpensWhenTheSettingsTakeItAsNoLines) {
    std::string empty = dir.Write("empty.txt", "");
    SetRunSettings(RunSettings{LineEndMode::kAuto, {}, true});
    int16_t file = OpenInputFile(run, empty.c_str(), 0);
    SetRunSettings(RunSettings{});
    ASSERT_NE(file, -1);
    char window[kMaxLineSize], line[kMaxLineSize];
    int32_t offset = 0;
    EXPECT_FALSE(ReadNextLine(run, file, empty.c_str(), 250, window, line, &offset));
    win::_lclose(file);
    EXPECT_TRUE(backend.Boxes().empty());
}

// A question box that could not be shown answers 0: every Retry/Cancel loop takes it as Cancel
// instead of asking for ever.
TEST_F(Files, UnansweredQuestionEndsEveryRetryLoop) {
    std::string in = dir.Write("in.txt", "abc\r\n");
    std::string out = dir.Name("out.txt");
    // Each operation is armed to fail 1000 times but gets a single answer. A loop that took 0 for
    // Retry would ask again, and the count of boxes below would show it.
    const struct {
        const char* name;
        std::function<void()> arm;
        std::function<bool()> fails;  // runs the operation; true when it failed
    } loops[] = {
        {"block", [&] { backend.FailBlockRequests(Fault::Nth(1, 1000)); },
         [] { return AllocBlock(16) == nullptr; }},
        {"open", [&] { backend.FailOpens(Fault::Nth(1, 1000).Code(5)); },
         [&] { return OpenInputFile(run, in.c_str(), 0) == -1; }},
        {"create", [&] { backend.FailOpens(Fault::Nth(1, 1000).Code(5)); },
         [&] { return CreateResultFile(out.c_str()) == -1; }},
        {"read", [&] { backend.FailReads(Fault::Nth(1, 1000)); },
         [&] {
             // The fault is armed already, but it hits reads only and opening makes none, so the
             // file opens and ReadAt meets the first failure.
             int16_t file = OpenInputFile(run, in.c_str(), 0);
             char buffer[8];
             bool failed = ReadAt(file, buffer, 4, 0, "") == -1;
             win::_lclose(file);
             return failed;
         }},
        {"write", [&] { backend.ShortWrites(Fault::Nth(1, 1000)); },
         [&] {
             int16_t file = CreateResultFile(out.c_str());
             bool failed = WriteAt(file, "abcd", 4, -1, "") == -1;
             win::_lclose(file);
             return failed;
         }},
    };
    for (const auto& loop : loops) {
        backend.ClearBoxes();
        loop.arm();
        backend.QueueAnswer(0);
        EXPECT_TRUE(loop.fails()) << loop.name;
        // Needed before the next operation: the refused opens of "create" would otherwise also
        // stop "read" from opening its file.
        backend.ClearFaults();
        EXPECT_EQ(backend.Boxes().size(), 1u) << loop.name;
    }
}

// A backend that shows no box; one would fail the test.
class PlainBackend final : public win::Backend {
  public:
    // The failure is recorded without ending the test, and Cancel is returned so that a retry loop
    // behind the box comes to an end.
    int MessageBox(win::HWND, win::LPCSTR text, win::LPCSTR, win::UINT) override {
        ADD_FAILURE() << "unexpected box: " << text;
        return win::IDCANCEL;
    }
};

// Files of text, blanks and every stop byte, with runs long enough to be cut after line_size - 1
// bytes and to span many sixteen-byte chunks.
std::string RandomFile(std::mt19937& random) {
    // The order matters, because RandomFile draws from the front of this array: the first four are
    // text and blanks, the first six add two more text bytes, and the last four can stop a line.
    // Those four enter a file only through the single byte behind each run or the CR LF added
    // after it.
    const char bytes[] = {'a', 'b', ' ', '\t', '\x81', '\x7f', '\r', '\n', '\x1a', '\0'};
    std::string file;
    const int pieces = 1 + static_cast<int>(random() % 60);
    for (int p = 0; p < pieces; ++p) {
        const int kind = static_cast<int>(random() % 8);
        // One kind in eight gives runs of up to 299 bytes, longer than the 249 that fit a line of
        // size 250; the others stay below 24.
        const std::size_t run = kind == 0 ? random() % 300 : random() % 24;
        for (std::size_t k = 0; k < run; ++k)
            file += kind == 1 ? ' ' : bytes[random() % (kind == 2 ? 4 : 6)];
        file += bytes[random() % 10];
        if (random() % 3 == 0) file += "\r\n";
    }
    return file;
}

struct CutLines {
    std::vector<std::string> lines;  // each line's text and, behind it, its offset and length
    int16_t counted = 0;
    // Comparing two results compares each text, offset and length as well as the count, so one
    // ASSERT_EQ covers both ways of reading.
    bool operator==(const CutLines&) const = default;
};

// The file goes through two passes on one handle, first line by line and then by CountLines, which
// has to find all lines although the reader has already gone to the end. Each call uses its own
// Run, so nothing decided for one way of reading reaches the other.
CutLines CutFile(const std::string& name, int16_t line_size) {
    ::Run run;
    CutLines cut;
    char window[kMaxLineSize];
    char line[kMaxLineSize];
    int16_t file = OpenInputFile(run, name.c_str(), 0);
    LineReader reader(run, file, name.c_str(), line_size, window);
    int32_t offset = 0;
    // No line has a length of -1, so a reader that failed to report one would be caught by the
    // comparison with strlen.
    int16_t length = -1;
    while (reader.Next(line, &offset, &length)) {
        EXPECT_EQ(length, static_cast<int16_t>(std::strlen(line)));
        // Next has already moved the offset on, so "a\r\n" at the start of a file is recorded as
        // "a|3|1". The inner brackets are needed: they build a std::string first, since two
        // character pointers cannot be added.
        cut.lines.push_back(line + ("|" + std::to_string(offset) + "|" + std::to_string(length)));
    }
    cut.counted = CountLines(run, file, name.c_str(), line_size);
    win::_lclose(file);
    return cut;
}

// Lines cut where a file's bytes stand in memory are the lines read into a window line by line:
// the same texts, lengths and offsets, and the same count, in both modes and for both line ends.
TEST_F(Files, LinesCutInPlaceAreTheLinesReadThroughAWindow) {
    // The fixed seed gives the same files in each run, so a round number from a failure is enough
    // to find the case again.
    std::mt19937 random(11);
    const std::string name = dir.Name("in.txt");
    for (int round = 0; round < 300; ++round) {
        // Some files span several of the pieces a file is held in memory by.
        std::string file = RandomFile(random);
        while (round % 60 == 0 && file.size() < 100000) file += RandomFile(random);
        // Even rounds end in a text byte, so their last line has no line end; odd rounds end
        // however RandomFile left them.
        dir.Write("in.txt", file + (round % 2 ? "" : "z"));
        const auto line_ends = round % 3 ? LineEndMode::kCr : LineEndMode::kLf;
        SetRunSettings(RunSettings{line_ends, {}, true});
        S_FLAG = static_cast<uint16_t>(round % 2);
        // A line holds one byte less than its size: size 2 cuts after every single text byte,
        // while 256 allows 255, as much as a whole read window. The sizes near that limit test
        // lines whose line end no longer fits the window with them.
        for (int16_t line_size : {250, 2, 17, 252, 253, 256}) {
            const CutLines through_window = CutFile(name, line_size);
            CutLines in_place;
            {
                // On the host's own Env, files are read where their bytes stand in memory.
                PlainBackend plain;
                // Both scopes end with this block, before the results are compared, so the next
                // pass through the window runs on the scripted backend again.
                win::ScopedBackend scope(&plain);
                win::ScopedEnv host(&win::HostEnv());
                in_place = CutFile(name, line_size);
            }
            SCOPED_TRACE(testing::Message() << "round " << round << ", line size " << line_size);
            ASSERT_EQ(in_place, through_window);
            // The count is an int16_t and stops at 32767, while the list of lines goes on. The
            // large files cut at size 2 can pass that number.
            ASSERT_EQ(through_window.counted,
                      std::min<std::size_t>(through_window.lines.size(), INT16_MAX));
        }
    }
    // Settings and mode are program-wide, so both go back to their defaults once the rounds are
    // done.
    SetRunSettings(RunSettings{});
    S_FLAG = 1;
}

}  // namespace
