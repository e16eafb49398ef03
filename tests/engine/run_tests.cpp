// Whole comparison runs: every way a run can fail, and what it leaves behind.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "engine_test_support.h"
#include "win/win.h"

namespace {

using enginetest::CrLf;
using win::scripted::Fault;

const std::string kOld = CrLf({"red", "green", "blue", "grey"});
const std::string kNew = CrLf({"red", "pink", "blue", "grey", "gold"});
const std::string kListing = CrLf({
    "             1. > red",
    "!DL     2.      > green",
    "!AD          2. > pink",
    "             3. > blue",
    "             4. > grey",
    "!AD          5. > gold",
});

std::string NumberedLines(int count) {
    std::string text;
    for (int k = 1; k <= count; ++k) text += "line " + std::to_string(k) + "\r\n";
    return text;
}

class Run : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        old_name = dir.Write("old.txt", kOld);
        new_name = dir.Write("new.txt", kNew);
        result_name = dir.Name("result.txt");
    }
    int16_t Compare(int16_t line_size = 250) {
        return RunComparison(old_name.c_str(), new_name.c_str(), result_name.c_str(), line_size);
    }
    // Box texts with the file names written as {old}, {new} and {result}.
    std::vector<std::string> NamedBoxes() const {
        std::vector<std::string> out = Boxes();
        for (auto& box : out) {
            for (auto [name, mark] :
                 {std::pair{old_name, "{old}"}, {new_name, "{new}"}, {result_name, "{result}"}}) {
                for (auto at = box.find(name); at != std::string::npos; at = box.find(name)) {
                    box.replace(at, name.size(), mark);
                }
            }
        }
        return out;
    }
    std::string Result() const {
        return std::filesystem::exists(result_name) ? qimtest::ReadFile(result_name) : "<none>";
    }

    std::string old_name, new_name, result_name;
};

// What a case may arrange before its run.
struct Arrangement {
    win::scripted::ScriptedBackend& backend;
    const qimtest::TempDir& dir;
    const std::string& old_name;
    const std::string& new_name;
};

struct FailureCase {
    const char* name;
    std::function<void(Arrangement&)> arrange;
    int16_t line_size;
    int16_t result;
    std::vector<std::string> boxes;
    std::string listing;  // the result file afterwards; "<none>" when there is none
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public Run, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ShowTheirMessagesAndLeaveNothingBehind) {
    const FailureCase& c = GetParam();
    S_FLAG = 0;
    Arrangement arrangement{backend, dir, old_name, new_name};
    c.arrange(arrangement);
    const std::string old_before = qimtest::ReadFile(old_name);
    const std::string new_before = qimtest::ReadFile(new_name);
    EXPECT_EQ(Compare(c.line_size), c.result);
    EXPECT_EQ(NamedBoxes(), c.boxes);
    for (const auto& box : backend.Boxes()) {
        EXPECT_EQ(box.Icon(), win::MB_ICONSTOP);
        EXPECT_EQ(box.owner, backend.active_window);
    }
    EXPECT_EQ(Result(), c.listing);
    EXPECT_EQ(S_FLAG, c.result == 0 ? 1 : 0) << "only a run that reached the report sets S_FLAG";
    EXPECT_EQ(qimtest::ReadFile(old_name), old_before);
    EXPECT_EQ(qimtest::ReadFile(new_name), new_before);
    ExpectNothingLeft();
}

const std::string kNotFoundNew =
    "ファイルオープン|QIMW : ファイル({new})が見つかりません\nそのようなファイルはありません";
const std::string kNotFoundOld =
    "ファイルオープン|QIMW : ファイル({old})が見つかりません\nそのようなファイルはありません";
const std::string kNewTooLong =
    "|テーブルサイズが大きすぎます\nファイル({new})は16381行以上あります(上限16380行)";
const std::string kOldTooLong =
    "|テーブルサイズが大きすぎます\nファイル({old})は16380行以上あります(上限16379行)";
const std::string kNewStage = "|新ファイル読み込みエラー";
const std::string kOldStage = "|Ｏテーブル作成エラー";
const std::string kReadFailed =
    "ファイル読み込み|QIMW : ファイル({new})が読み込めません\n読み取り中にエラーが起きました";
const std::string kWriteFailed =
    "ファイル書き込み|QIMW : ファイル({result})に書き込み出来ません\nディスクがいっぱいです";

// Reads of the worked example before the report: the new file's 5 lines and its end, the old
// file's 4 lines and its end when counting, and its 4 lines again when looking them up.
constexpr long kReadsBeforeReport = 6 + 5 + 4;

INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(
        FailureCase{"LineBufferAbove256",
                    [](Arrangement&) {},
                    257,
                    -1,
                    {"|バッファーサイズオーバー"},
                    "<none>"},
        FailureCase{"LineBufferOf256Accepted", [](Arrangement&) {}, 256, 0, {}, kListing},
        FailureCase{"MissingNewFile",
                    [](Arrangement& r) { std::filesystem::remove(r.new_name); },
                    250,
                    -1,
                    {kNotFoundNew, kNewStage},
                    "<none>"},
        FailureCase{"MissingOldFile",
                    [](Arrangement& r) { std::filesystem::remove(r.old_name); },
                    250,
                    -1,
                    {kNotFoundOld, kOldStage},
                    "<none>"},
        FailureCase{"EmptyNewFile",
                    [](Arrangement& r) { r.dir.Write("new.txt", ""); },
                    250,
                    -1,
                    {kNewStage},
                    "<none>"},
        FailureCase{"EmptyOldFile",
                    [](Arrangement& r) { r.dir.Write("old.txt", ""); },
                    250,
                    -1,
                    {kOldStage},
                    "<none>"},
        FailureCase{"NewFileUnopenable",
                    [](Arrangement& r) {
                        r.backend.FailOpens(Fault::Nth(1).Code(5).Named("new.txt"));
                        r.backend.QueueAnswer(win::IDCANCEL);
                    },
                    250,
                    -1,
                    {"ファイルオープン|QIMW : ファイル({new})がオープン出来ません\n"
                     "アクセスが許可されていません",
                     kNewStage},
                    "<none>"},
        FailureCase{"OldFileInUse",
                    [](Arrangement& r) {
                        r.backend.FailOpens(Fault::Nth(1).Code(0x20).Named("old.txt"));
                        r.backend.QueueAnswer(win::IDCANCEL);
                    },
                    250,
                    -1,
                    {"ファイルオープン|QIMW : ファイルが他で使用されています", kOldStage},
                    "<none>"},
        FailureCase{"NewFileOf16381Lines",
                    [](Arrangement& r) { r.dir.Write("new.txt", NumberedLines(16381)); },
                    250,
                    -1,
                    {kNewTooLong, kNewStage},
                    "<none>"},
        FailureCase{"OldFileOf16380Lines",
                    [](Arrangement& r) { r.dir.Write("old.txt", NumberedLines(16380)); },
                    250,
                    -1,
                    {kOldTooLong, kOldStage},
                    "<none>"},
        // 65546 lines would count as 10 in a 16-bit counter that wraps.
        FailureCase{"OldFileWhoseCountWouldWrap",
                    [](Arrangement& r) { r.dir.Write("old.txt", std::string(65546, '\x1a')); },
                    250,
                    -1,
                    {kOldTooLong, kOldStage},
                    "<none>"},
        FailureCase{"CreateCancelled",
                    [](Arrangement& r) {
                        r.backend.FailOpens(Fault::Nth(1).Code(5).Named("result.txt"));
                        r.backend.QueueAnswer(win::IDCANCEL);
                    },
                    250,
                    0,
                    {"ファイル作成|QIMW : "
                     "ファイル({result})が作成出来ません\nアクセスが許可されていません"},
                    "<none>"},
        FailureCase{
            "CreateWithTooManyOpenFiles",
            [](Arrangement& r) { r.backend.FailOpens(Fault::Nth(1).Code(4).Named("result.txt")); },
            250,
            0,
            {"ファイル作成|QIMW : これ以上ファイルをオープンすることが出来ません"},
            "<none>"},
        FailureCase{"CreateRetried",
                    [](Arrangement& r) {
                        r.backend.FailOpens(Fault::Nth(1).Code(5).Named("result.txt"));
                        r.backend.QueueAnswer(win::IDRETRY);
                    },
                    250,
                    0,
                    {"ファイル作成|QIMW : "
                     "ファイル({result})が作成出来ません\nアクセスが許可されていません"},
                    kListing},
        // The first read of the new file fails, and a cancelled failure fails the run: no result
        // file is made.
        FailureCase{"ReadOfNewFileCancelled",
                    [](Arrangement& r) {
                        r.backend.FailReads(Fault::Nth(1));
                        r.backend.QueueAnswer(win::IDCANCEL);
                    },
                    250,
                    0,
                    {kReadFailed},
                    "<none>"},
        FailureCase{"ReadInReportRetried",
                    [](Arrangement& r) {
                        r.backend.FailReads(Fault::Nth(kReadsBeforeReport + 1));
                        r.backend.QueueAnswer(win::IDRETRY);
                    },
                    250,
                    0,
                    {kReadFailed},
                    kListing},
        // The report's first read (new line 1) is cancelled: the run has failed.
        FailureCase{"ReadInReportCancelled",
                    [](Arrangement& r) {
                        r.backend.FailReads(Fault::Nth(kReadsBeforeReport + 1));
                        r.backend.QueueAnswer(win::IDCANCEL);
                    },
                    250,
                    0,
                    {kReadFailed},
                    "<none>"},
        // The second line comes up short and is cancelled: the walk stops, and the result file
        // is not made.
        FailureCase{"WriteCancelled",
                    [](Arrangement& r) {
                        r.backend.ShortWrites(Fault::Nth(2).ShortBy(3));
                        r.backend.QueueAnswer(win::IDCANCEL);
                    },
                    250,
                    0,
                    {kWriteFailed},
                    "<none>"},
        FailureCase{"WriteRetriedIsNotDoubled",
                    [](Arrangement& r) {
                        r.backend.ShortWrites(Fault::Nth(2).ShortBy(3));
                        r.backend.QueueAnswer(win::IDRETRY);
                    },
                    250,
                    0,
                    {kWriteFailed},
                    kListing}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Run, LimitsThemselvesAreAccepted) {
    dir.Write("old.txt", NumberedLines(16379));
    dir.Write("new.txt", NumberedLines(16380));
    W_FLAG = 0;
    ASSERT_EQ(Compare(), 0);
    EXPECT_TRUE(backend.Boxes().empty());
    EXPECT_TRUE(
        Result().ends_with("         16379. > line 16379\r\n!AD      16380. > line 16380\r\n"));
}

// A file is refused as soon as its lines pass the limit: a long tail behind them (here 64 MiB of
// a sparse file, a NUL every byte, each a line) is never read.
TEST_F(Run, TooLongFileIsRefusedWithoutReadingTheRest) {
    for (const bool old_side : {true, false}) {
        SCOPED_TRACE(old_side ? "old" : "new");
        const std::string& name = old_side ? old_name : new_name;
        dir.Write(old_side ? "old.txt" : "new.txt", NumberedLines(16379));
        std::filesystem::resize_file(name, 64 * 1024 * 1024);
        backend.ClearBoxes();
        const long reads = backend.Reads();
        EXPECT_EQ(Compare(), -1);
        EXPECT_EQ(NamedBoxes(), (std::vector<std::string>{old_side ? kOldTooLong : kNewTooLong,
                                                          old_side ? kOldStage : kNewStage}));
        EXPECT_LT(backend.Reads() - reads, 2 * 16400) << "read on past the limit";
        dir.Write(old_side ? "old.txt" : "new.txt", old_side ? kOld : kNew);
    }
}

TEST_F(Run, ResultNamingAnInputIsRefusedBeforeAnythingIsEmptied) {
    std::filesystem::create_hard_link(new_name, dir.Name("hard.txt"));
    std::vector<std::string> names{old_name, new_name, dir.Name("hard.txt"),
                                   dir.path().string() + "/./old.txt"};
    std::error_code no_links;  // Wine's file system makes no symbolic links
    std::filesystem::create_symlink(old_name, dir.Name("link.txt"), no_links);
    if (!no_links) names.push_back(dir.Name("link.txt"));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        backend.ClearBoxes();
        backend.ClearConsole();
        W_FLAG = 1;
        EXPECT_EQ(RunComparison(old_name.c_str(), new_name.c_str(), name.c_str(), 250), 0);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"ファイル作成|QIMW : ファイル(" + name +
                                                    ")は入力ファイルと同じです。"
                                                    "別の結果ファイル名を指定してください"});
        EXPECT_EQ(backend.Console(), "") << "nothing is listed";
        EXPECT_EQ(qimtest::ReadFile(old_name), kOld);
        EXPECT_EQ(qimtest::ReadFile(new_name), kNew);
        ExpectNothingLeft();
    }
}

TEST_F(Run, ConsoleOpensBeforeTheReportOpensAFile) {
    W_FLAG = 1;
    // The old file's second open is the report's.
    backend.FailOpens(Fault::Nth(2).Code(5).Named("old.txt"));
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(Compare(), 0);
    EXPECT_EQ(NamedBoxes(), std::vector<std::string>{
                                "ファイルオープン|QIMW : ファイル({old})がオープン出来ません\n"
                                "アクセスが許可されていません"});
    EXPECT_EQ(backend.ConsoleOpens(), 1);
    EXPECT_EQ(backend.Console(), "") << "nothing listed, not even the closing rule";
    EXPECT_EQ(Result(), "<none>");
}

TEST_F(Run, CancelledWriteStillClosesTheConsoleListing) {
    W_FLAG = 1;
    backend.ShortWrites(Fault::Nth(1));
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(Compare(), 0);
    EXPECT_EQ(
        backend.Console(),
        "             1. > red\n"
        "-----------------------------------------------------------------------------QIM\n\n");
    EXPECT_EQ(Result(), "<none>") << "a failed run makes no result file";
}

TEST_F(Run, WithoutResultOrConsoleBothFilesAreStillReadThrough) {
    W_FLAG = 0;
    long reads_before = backend.Reads();
    EXPECT_EQ(RunComparison(old_name.c_str(), new_name.c_str(), "", 250), 0);
    EXPECT_EQ(backend.ConsoleOpens(), 0);
    EXPECT_EQ(backend.Console(), "");
    // Every line of both files once more: 4 old and 5 new.
    EXPECT_EQ(backend.Reads() - reads_before, kReadsBeforeReport + 9);
    // The fixture checks that each switch off was paired with one back on.
    EXPECT_GT(backend.PromptsSwitchedOff(), 0) << "file operations switch the prompts off";
}

// A backend that answers every question through answer, over an Env that injects no faults.
// Plain, that is the host's own, as users run, and the report collects its result-file lines to
// write them at once; otherwise files are read into a window and the report writes its lines one
// by one. The console is kept whole, and in runs of one encoding.
class AnsweringBackend final : public win::Backend {
  public:
    AnsweringBackend(bool plain, std::function<int()> answer)
        : env(plain ? &win::HostEnv() : &window_reads_), answer_(std::move(answer)) {}
    int MessageBox(win::HWND, win::LPCSTR text, win::LPCSTR, win::UINT) override {
        boxes.emplace_back(text);
        return answer_();
    }
    void ConsoleWrite(std::string_view text, win::TextEncoding encoding) override {
        console.append(text);
        if (runs.empty() || runs.back().second != encoding) runs.emplace_back("", encoding);
        runs.back().first.append(text);
    }
    std::vector<std::string> boxes;
    std::string console;
    std::vector<std::pair<std::string, win::TextEncoding>> runs;

  private:
    win::scripted::FaultEnv window_reads_;

  public:
    win::Env* const env;

  private:
    std::function<int()> answer_;
};

// A listing long enough for four-digit numbers comes out the same collected as line by line,
// in the result file and on the console.
TEST_F(Run, CollectedListingIsTheListingWrittenLineByLine) {
    std::string old_text, new_text;
    for (int k = 1; k <= 1500; ++k) {
        old_text += "line " + std::to_string(k) + "\r\n";
        if (k % 9 != 0) new_text += "line " + std::to_string(k) + "\r\n";
        if (k % 13 == 0) new_text += "added " + std::to_string(k) + "\r\n";
    }
    dir.Write("old.txt", old_text);
    dir.Write("new.txt", new_text);
    W_FLAG = 1;
    std::string result[2], console[2];
    for (const bool plain : {false, true}) {
        AnsweringBackend backend(plain, [] { return win::IDCANCEL; });
        {
            win::ScopedBackend scope(&backend);
            win::ScopedEnv env(backend.env);
            ASSERT_EQ(Compare(), 0);
        }
        EXPECT_TRUE(backend.boxes.empty());
        result[plain] = Result();
        console[plain] = backend.console;
    }
    EXPECT_EQ(result[1], result[0]);
    EXPECT_EQ(console[1], console[0]);
    EXPECT_NE(result[0].find("\r\n!DL  1008.      > line 1008\r\n"), std::string::npos);
}

// A disk that runs full in the middle of the listing: the report that collects its lines and
// writes them at once stops at the very line that did not fit, as the report that writes line by
// line does, with the same message, the same console and the same result file; after Retry, with
// room made meanwhile, both go on to the end.
TEST_F(Run, FullDiskStopsTheCollectedListingWhereItStopsTheWrittenOne) {
    std::filesystem::create_directory(dir.path() / "disk");
    qimtest::ScopedTmpfs disk(dir.path() / "disk", "64k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    std::string old_text, new_text;
    for (int k = 1; k <= 1500; ++k) {
        old_text += "old line " + std::to_string(k) + "\r\n";
        new_text += (k % 7 ? "old line " : "new line ") + std::to_string(k) + "\r\n";
    }
    dir.Write("old.txt", old_text);
    dir.Write("new.txt", new_text);
    const std::string filler = dir.Name("disk/filler");
    result_name = dir.Name("disk/result.txt");
    W_FLAG = 1;
    for (const bool retry : {false, true}) {
        struct Seen {
            std::vector<std::string> boxes;
            std::string console, result;
        } seen[2];
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::string(retry ? "retry" : "cancel") + (plain ? ", collected" : ""));
            dir.Write("disk/filler", std::string(40 * 1024, 'f'));
            AnsweringBackend full(plain, [&] {
                if (!retry) return win::IDCANCEL;
                std::filesystem::remove(filler);
                return win::IDRETRY;
            });
            {
                win::ScopedBackend scope(&full);
                win::ScopedEnv env(full.env);
                ASSERT_EQ(Compare(), 0);
            }
            seen[plain] = {full.boxes, full.console, Result()};
            EXPECT_EQ(full.boxes.size(), 1u);
            EXPECT_TRUE(full.console.ends_with("QIM\n\n"));
            std::filesystem::remove(filler);
            std::filesystem::remove(result_name);
        }
        EXPECT_EQ(seen[1].boxes, seen[0].boxes);
        EXPECT_EQ(seen[1].console, seen[0].console);
        EXPECT_EQ(seen[1].result, seen[0].result);
        if (retry) {
            EXPECT_GT(seen[0].result.size(), 30000u) << "the listing fits the disk after Retry";
            EXPECT_TRUE(seen[0].result.ends_with("\r\n")) << "whole lines only";
        } else {
            EXPECT_EQ(seen[0].result, "<none>") << "a cancelled run makes no result file";
        }
    }
}

// Each console line is shown in the encoding of the file it comes from: deleted lines the old
// file's, added and unchanged lines the new file's; the closing rule is plain ASCII.
TEST_F(Run, ListingLinesCarryTheEncodingOfTheirFile) {
    using win::TextEncoding;
    dir.Write("old.txt", "same\r\n\x95\x5C\r\n");              // code page 932, CR LF
    dir.Write("new.txt", "same\n\xE8\xA1\xA8\xE7\xA4\xBA\n");  // UTF-8, LF
    W_FLAG = 1;
    for (std::optional<TextEncoding> named :
         {std::optional<TextEncoding>(), std::optional(TextEncoding::kCp932)}) {
        backend.ClearConsole();
        SetRunSettings(RunSettings{LineEndMode::kAuto, named, false});
        ASSERT_EQ(Compare(), 0);
        SetRunSettings(RunSettings{});
        std::vector<std::pair<std::string, TextEncoding>> pieces;
        for (const auto& piece : backend.ConsolePieces())
            pieces.emplace_back(piece.text, piece.encoding);
        const TextEncoding new_shown = named.value_or(TextEncoding::kUtf8);
        const std::vector<std::pair<std::string, TextEncoding>> expected = {
            {"             1. > same\n", new_shown},
            {"!DL     2.      > \x95\x5C\n", TextEncoding::kCp932},
            {"!AD          2. > \xE8\xA1\xA8\xE7\xA4\xBA\n", new_shown},
            {std::string(77, '-') + "QIM\n\n", TextEncoding::kCp932},
        };
        EXPECT_EQ(pieces, expected);
    }
    EXPECT_EQ(Result(),
              "             1. > same\r\n!DL     2.      > \x95\x5C\r\n"
              "!AD          2. > \xE8\xA1\xA8\xE7\xA4\xBA\r\n")
        << "the result file keeps the bytes of both files";
}

// The same where the report collects its lines (plain hooks): runs of lines of one encoding may
// come as one piece, but every line keeps the encoding of its file.
TEST_F(Run, CollectedListingLinesCarryTheEncodingOfTheirFile) {
    using win::TextEncoding;
    dir.Write("old.txt", "same\r\n\x95\x5C\r\n");              // code page 932, CR LF
    dir.Write("new.txt", "same\n\xE8\xA1\xA8\xE7\xA4\xBA\n");  // UTF-8, LF
    W_FLAG = 1;
    AnsweringBackend plain(true, [] { return win::IDCANCEL; });
    {
        win::ScopedBackend scope(&plain);
        win::ScopedEnv env(plain.env);
        ASSERT_EQ(Compare(), 0);
    }
    const std::vector<std::pair<std::string, TextEncoding>> expected = {
        {"             1. > same\n", TextEncoding::kUtf8},
        {"!DL     2.      > \x95\x5C\n", TextEncoding::kCp932},
        {"!AD          2. > \xE8\xA1\xA8\xE7\xA4\xBA\n", TextEncoding::kUtf8},
        {std::string(77, '-') + "QIM\n\n", TextEncoding::kCp932},
    };
    EXPECT_EQ(plain.runs, expected);
    EXPECT_TRUE(plain.boxes.empty());
}

// What a front end learns of a run: failed, or listed with or without changes. A run during
// which the user was shown anything counts as failed, even when a retry mended the trouble.
TEST_F(Run, OutcomeTellsFailureAndChanges) {
    const struct {
        const char* name;
        std::string old_text, new_text;
        std::function<void(win::scripted::ScriptedBackend&)> arm;
        int16_t result;
        RunOutcome outcome;
    } cases[] = {
        {"same", "a\r\n", "a\r\n", nullptr, 0, RunOutcome::kNoChanges},
        {"changed", kOld, kNew, nullptr, 0, RunOutcome::kChanges},
        {"empty new file", kOld, "", nullptr, -1, RunOutcome::kFailed},
        {"read retried", "a\r\n", "a\r\n",
         [](auto& b) {
             b.FailReads(Fault::Nth(1));
             b.QueueAnswer(win::IDRETRY);
         },
         0, RunOutcome::kFailed},
        {"write cancelled", kOld, kNew,
         [](auto& b) {
             b.ShortWrites(Fault::Nth(2));
             b.QueueAnswer(win::IDCANCEL);
         },
         0, RunOutcome::kFailed},
    };
    for (const auto& c : cases) {
        dir.Write("old.txt", c.old_text);
        dir.Write("new.txt", c.new_text);
        backend.ClearFaults();
        if (c.arm) c.arm(backend);
        EXPECT_EQ(Compare(), c.result) << c.name;
        EXPECT_EQ(LastRunOutcome(), c.outcome) << c.name;
    }
}

// Answers every question Cancel, however many come.
class CancellingBackend : public win::scripted::ScopedScriptedBackend {
  public:
    int MessageBox(win::HWND owner, win::LPCSTR text, win::LPCSTR caption,
                   win::UINT type) override {
        if ((type & win::MB_TYPEMASK) != win::MB_OK) QueueAnswer(win::IDCANCEL);
        return ScopedScriptedBackend::MessageBox(owner, text, caption, type);
    }
};

// Every block request of the run refused in turn: each stage backs out with its own message and
// leaves nothing behind, and one that fails inside the matching fails the run without a message
// of the run's own. A refused scratch array is no failure: the stage that asked goes the plain way
// and the listing is the same.
TEST(RunOutOfMemory, EveryStageBacksOut) {
    const std::set<std::string> kStages = {"新ファイル読み込みエラー", "Ｓテーブル作成エラー",
                                           "Ｏテーブル作成エラー"};
    qimtest::TempDir dir;
    std::string old_name = dir.Write("old.txt", kOld);
    std::string new_name = dir.Write("new.txt", kNew);
    std::string result_name = dir.Name("result.txt");
    std::set<std::string> stage_messages;
    bool silent_failure = false;
    int plain_runs = 0;
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        ReleaseLibraryState();
        const std::size_t blocks = win::diag::LiveGlobalBlocks();
        const std::size_t heap_blocks = win::diag::LiveHeapBlocks();
        ASSERT_TRUE(RestartLibrary());
        const int lists = LmLiveListCount();
        CancellingBackend backend;
        backend.FailBlockRequests(Fault::Nth(nth));
        PA_FLAG = 1;
        S_FLAG = 1;
        W_FLAG = 0;
        std::filesystem::remove(result_name);
        int16_t result =
            RunComparison(old_name.c_str(), new_name.c_str(), result_name.c_str(), 250);
        EXPECT_EQ(LmLiveListCount(), lists);
        ReleaseLibraryState();
        EXPECT_EQ(win::diag::LiveGlobalBlocks(), blocks);
        EXPECT_EQ(win::diag::LiveHeapBlocks(), heap_blocks);
        EXPECT_EQ(win::diag::OpenFileCount(), 0);
        EXPECT_EQ(win::diag::CurrentErrorMode(), 0u);
        if (backend.InjectedFaults() == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(qimtest::ReadFile(result_name), kListing);
            break;
        }
        if (backend.Boxes().empty()) {
            ++plain_runs;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(qimtest::ReadFile(result_name), kListing);
            ASSERT_LT(nth, 200);
            continue;
        }
        ASSERT_EQ(result, -1) << "the report allocates nothing, so every refusal is before it";
        EXPECT_FALSE(std::filesystem::exists(result_name));
        const auto& boxes = backend.Boxes();
        ASSERT_FALSE(boxes.empty());
        const std::string last = boxes.back().TextUtf8();
        if (kStages.count(last)) {
            stage_messages.insert(last);
        } else {
            silent_failure = true;
        }
        ASSERT_LT(nth, 200);
    }
    EXPECT_TRUE(RestartLibrary());
    EXPECT_EQ(stage_messages, kStages);
    EXPECT_TRUE(silent_failure) << "no refusal reached the matching";
    // At least the classes' and the matching's scratch arrays.
    EXPECT_GE(plain_runs, 2);
}

// Lines that only blank compression, the 249-byte cut, a NUL or a repetition makes equal: a run
// whose scratch arrays are refused (each in turn) goes the plain ways and must list what the
// indexed ways list, with and without blank compression.
TEST(RunOutOfMemory, PlainWaysListWhatTheIndexedWaysList) {
    using namespace std::string_literals;
    const std::string cut(249, 'x');
    const struct {
        std::string old_text, new_text;
    } pairs[] = {
        {CrLf({"a", " a", "a ", "\ta", "b", "a", "  a  b", "a b"}),
         CrLf({" a", "a  b", "a", "b", "\t a", "a\tb", "a"})},
        {CrLf({cut + "1", cut + "2", "y", cut}), CrLf({cut, "y", cut + "3", cut + "1"})},
        {"p\0q\r\nr\r\np\0z\r\nr\r\n"s, "p\0w\r\nr\r\nr\r\np\r\n"s},
        {CrLf({"a", "b", "a", "b", "c", "a", "b", "a"}), CrLf({"b", "a", "b", "c", "c", "a", "a"})},
        {CrLf({"\x82\xa0 \x82", "\x82\x20x", " \x81\x40 "}),
         CrLf({"\x82\xa0 \x82", "\x82 x", "\x81\x40"})},
    };
    qimtest::TempDir dir;
    const std::string result_name = dir.Name("result.txt");
    for (const auto& pair : pairs) {
        const std::string old_name = dir.Write("old.txt", pair.old_text);
        const std::string new_name = dir.Write("new.txt", pair.new_text);
        for (int16_t compress : {0, 1}) {
            std::string indexed;
            int plain_runs = 0;
            for (long nth = 0;; ++nth) {
                SCOPED_TRACE(pair.new_text + " compressed " + std::to_string(compress == 0) +
                             " refusing " + std::to_string(nth));
                CancellingBackend backend;
                if (nth > 0) backend.FailBlockRequests(Fault::Nth(nth));
                PA_FLAG = 1;
                S_FLAG = compress;
                W_FLAG = 0;
                std::filesystem::remove(result_name);
                const int16_t result =
                    RunComparison(old_name.c_str(), new_name.c_str(), result_name.c_str(), 250);
                if (nth == 0) {
                    ASSERT_EQ(result, 0);
                    indexed = qimtest::ReadFile(result_name);
                    continue;
                }
                if (backend.InjectedFaults() == 0) break;
                ASSERT_LT(nth, 200);
                if (!backend.Boxes().empty()) continue;
                ++plain_runs;
                EXPECT_EQ(result, 0);
                EXPECT_EQ(qimtest::ReadFile(result_name), indexed);
            }
            EXPECT_GE(plain_runs, 2);
        }
    }
}

// Empty files taken as files without lines: every block request refused in turn still backs out
// cleanly, and undisturbed runs list every line of the other file.
TEST(RunOutOfMemory, EmptyFilesBackOutToo) {
    const struct {
        std::string old_text, new_text, listing;
    } pairs[] = {
        {"", "a\r\nb\r\n", "!AD          1. > a\r\n!AD          2. > b\r\n"},
        {"a\r\nb\r\n", "", "!DL     1.      > a\r\n!DL     2.      > b\r\n"},
        {"", "", ""},
    };
    qimtest::TempDir dir;
    std::string result_name = dir.Name("result.txt");
    SetRunSettings(RunSettings{LineEndMode::kAuto, {}, true});
    for (const auto& pair : pairs) {
        std::string old_name = dir.Write("old.txt", pair.old_text);
        std::string new_name = dir.Write("new.txt", pair.new_text);
        long faults = 0;
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE(pair.listing + " at " + std::to_string(nth));
            ReleaseLibraryState();
            const std::size_t blocks = win::diag::LiveGlobalBlocks();
            const std::size_t heap_blocks = win::diag::LiveHeapBlocks();
            ASSERT_TRUE(RestartLibrary());
            const int lists = LmLiveListCount();
            CancellingBackend backend;
            backend.FailBlockRequests(Fault::Nth(nth));
            PA_FLAG = 1;
            S_FLAG = 1;
            W_FLAG = 1;
            std::filesystem::remove(result_name);
            int16_t result =
                RunComparison(old_name.c_str(), new_name.c_str(), result_name.c_str(), 250);
            EXPECT_EQ(LmLiveListCount(), lists);
            ReleaseLibraryState();
            EXPECT_EQ(win::diag::LiveGlobalBlocks(), blocks);
            EXPECT_EQ(win::diag::LiveHeapBlocks(), heap_blocks);
            EXPECT_EQ(win::diag::OpenFileCount(), 0);
            EXPECT_EQ(win::diag::CurrentErrorMode(), 0u);
            const bool plain = backend.InjectedFaults() != 0 && backend.Boxes().empty();
            if (backend.InjectedFaults() == 0 || plain) {
                // A refused scratch array only makes its stage go the plain way.
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(backend.Boxes().empty());
                EXPECT_EQ(qimtest::ReadFile(result_name), pair.listing);
                EXPECT_EQ(backend.Console().substr(backend.Console().size() - 82),
                          std::string(77, '-') + "QIM\n\n");
                if (plain) continue;
                break;
            }
            ++faults;
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(std::filesystem::exists(result_name));
            ASSERT_LT(nth, 200);
        }
        EXPECT_GT(faults, 3);
    }
    SetRunSettings(RunSettings{});
    EXPECT_TRUE(RestartLibrary());
}

// The backup name changes only the last part of the name, whatever dots its folders hold.
TEST(BackupName, ReplacesFromTheFirstDotOfTheLastPart) {
    const std::pair<std::string, std::string> cases[] = {
        {"main.txt", "main.BAK"},
        {"/tmp/proj.v1/new.txt", "/tmp/proj.v1/new.BAK"},
        {"./new.txt", "./new.BAK"},
        {"../a.b/c.d/MAIN.TAR.GZ", "../a.b/c.d/MAIN.BAK"},
        {"/srv/v1.2/MAKEFILE", "/srv/v1.2/MAKEFILE.BAK"},
        {"MAKEFILE", "MAKEFILE.BAK"},
        {"a.", "a.BAK"},
        {"/x.y/.profile", "/x.y/.BAK"},
        {"dir.d/", "dir.d/"},
        {"", ""},
        {"/日本語.v1 フォルダ/旧 ファイル.txt", "/日本語.v1 フォルダ/旧 ファイル.BAK"},
#ifdef _WIN32
        {"C:\\proj.v1\\new.txt", "C:\\proj.v1\\new.BAK"},
        {"C:\\proj.v1\\", "C:\\proj.v1\\"},
#endif
    };
    for (const auto& [new_name, old_name] : cases) {
        EXPECT_EQ(BackupName(new_name), old_name) << new_name;
        EXPECT_LE(BackupName(new_name).size(), new_name.size() + kBackupNameGrowth);
    }
}

// One pair of double quotes around a whole name, blanks around it aside, goes; nothing else does.
TEST(UnquotedName, DropsOnePairAroundTheWholeName) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"/a b/c.txt\"", "/a b/c.txt"},
        {"  \"/a b/c.txt\"  ", "/a b/c.txt"},
        {"\"\"x\"\"", "\"x\""},
        {"\"\"", ""},
        {"  /a b/c.txt ", "  /a b/c.txt "},
        {"a\"b\".txt", "a\"b\".txt"},
        {"\"open.txt", "\"open.txt"},
        {"\"", "\""},
        {"\t\"x\"", "\t\"x\""},  // only the space is a blank
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(UnquotedName(text), name) << text;
}

}  // namespace
