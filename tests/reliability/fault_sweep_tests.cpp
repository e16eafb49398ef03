// Every failure injected in turn: the Nth block request, the Nth read, the Nth short write, and
// every open failure the program tells apart, each over a whole comparison run of two small files.
// After each run: nothing of the run is left behind, both inputs are untouched, the result file
// holds whole listing lines only, and with one Retry the listing is that of an undisturbed run.
// Each run is made twice: once with a result file of its own, which a failed run does not make,
// and once with a result that has another link, which is written in place, so that what the
// run wrote before it failed can be seen.
#include <algorithm>
#include <functional>
#include <set>

#include "engine.h"
#include "qimmem_testing.h"
#include "test_support.h"
#include "win/diag.h"
#include "win/win.h"

namespace {

using qimtest::Cp932;
using win::scripted::Fault;

// Answers every question by a fixed policy, so a sweep need not know how many will come.
class PolicyBackend : public win::scripted::ScopedScriptedBackend {
  public:
    // in_place: its Env serves reads in place, as the host's does for the programs.
    explicit PolicyBackend(bool in_place = false) : ScopedScriptedBackend(in_place) {}
    int answer = win::IDCANCEL;
    int MessageBox(win::HWND owner, win::LPCSTR text, win::LPCSTR caption,
                   win::UINT type) override {
        if ((type & win::MB_TYPEMASK) != win::MB_OK) QueueAnswer(answer);
        return ScopedScriptedBackend::MessageBox(owner, text, caption, type);
    }
};

// Everything a run obtains must be given back; the library's own blocks only grow.
std::size_t RunBlocks() { return win::diag::LiveGlobalBlocks() - LmOwnBlockCount(); }

const char kOld[] = "red\r\ngreen\r\nblue\r\ngrey\r\n";
const char kNew[] = "red\r\npink\r\nblue\r\ngrey\r\ngold\r\n";

struct Outcome {
    int16_t result = 0;
    std::vector<win::scripted::Box> boxes;
    std::string listing;  // the result file, or "<none>" when it does not exist
    std::string console;
    long injected = 0;
};

class FaultSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        old_name_ = dir_.Write("old.txt", kOld);
        new_name_ = dir_.Write("new.txt", kNew);
        result_name_ = dir_.Name("result.txt");
        baseline_ = RunOnce([](PolicyBackend&) {}, win::IDCANCEL, false);
        ASSERT_EQ(baseline_.result, 0);
        ASSERT_TRUE(baseline_.boxes.empty());
        ASSERT_EQ(baseline_.listing,
                  "             1. > red\r\n!DL     2.      > green\r\n!AD          2. > pink\r\n"
                  "             3. > blue\r\n             4. > grey\r\n!AD          5. > gold\r\n");
    }

    // The run both ways; the outcome of the one written in place. A run whose every box was
    // answered with Retry lists what an undisturbed run lists; any other run that showed a box
    // has failed and makes no result file of its own.
    Outcome Run(const std::function<void(PolicyBackend&)>& arm, int answer) {
        const Outcome own = RunOnce(arm, answer, false);
        const Outcome in_place = RunOnce(arm, answer, true);
        bool mended = answer == win::IDRETRY;
        for (const auto& box : own.boxes) mended &= box.Buttons() == win::MB_RETRYCANCEL;
        if (own.boxes.empty() || mended) {
            EXPECT_EQ(own.listing, own.result == 0 ? baseline_.listing : "<none>");
        } else {
            EXPECT_EQ(own.listing, "<none>") << "a failed run made its result file";
        }
        EXPECT_EQ(own.boxes.size(), in_place.boxes.size());
        return in_place;
    }

    // One run with the options of a full listing on both channels; checks what every run must
    // leave as it found it. in_place: the result is an empty file with a second link, and reads
    // as none when the run wrote nothing into it.
    Outcome RunOnce(const std::function<void(PolicyBackend&)>& arm, int answer, bool in_place) {
        const std::string link = dir_.Name("result.link");
        std::filesystem::remove(result_name_);
        std::filesystem::remove(link);
        if (in_place) {
            dir_.Write("result.txt", "");
            std::filesystem::create_hard_link(result_name_, link);
        }
        // Every run starts on a library fresh from its start, reserve block included.
        EXPECT_TRUE(RestartLibrary());
        int lists = LmLiveListCount();
        std::size_t blocks = RunBlocks();
        Outcome out;
        {
            PolicyBackend backend;
            backend.answer = answer;
            arm(backend);
            PA_FLAG = 1;
            S_FLAG = 1;
            W_FLAG = 1;
            out.result =
                RunComparison(old_name_.c_str(), new_name_.c_str(), result_name_.c_str(), 250);
            out.boxes = backend.Boxes();
            out.console = backend.Console();
            out.injected = backend.InjectedFaults();
            EXPECT_EQ(backend.PromptsSwitchedOn(), backend.PromptsSwitchedOff())
                << "a file operation did not pair its switching of critical-error prompts";
        }
        out.listing =
            std::filesystem::exists(result_name_) ? qimtest::ReadFile(result_name_) : "<none>";
        if (in_place) {
            EXPECT_EQ(qimtest::ReadFile(link), out.listing) << "the link was kept";
            std::filesystem::remove(link);
            if (out.listing.empty()) out.listing = "<none>";
        }
        EXPECT_EQ(LmLiveListCount(), lists) << "a list of the run was left in the library";
        EXPECT_EQ(RunBlocks(), blocks) << "a memory block of the run was not released";
        EXPECT_EQ(win::diag::OpenFileCount(), 0) << "a file handle was left open";
        EXPECT_EQ(win::diag::CurrentErrorMode(), 0u) << "critical-error prompts were left off";
        EXPECT_EQ(qimtest::ReadFile(old_name_), kOld);
        EXPECT_EQ(qimtest::ReadFile(new_name_), kNew);
        return out;
    }

    // The result file of a disturbed run holds whole lines of the undisturbed listing, in order,
    // none torn and none doubled.
    void ExpectWholeLines(const Outcome& o) {
        if (o.listing == "<none>") return;
        std::string rest = o.listing;
        std::string base = baseline_.listing;
        std::size_t pos = 0;
        while (!rest.empty()) {
            auto end = rest.find("\r\n");
            ASSERT_NE(end, std::string::npos) << "torn last line: " << rest;
            std::string line = rest.substr(0, end + 2);
            auto at = base.find(line, pos);
            ASSERT_NE(at, std::string::npos) << "line not of the listing, or doubled: " << line;
            pos = at + line.size();
            rest.erase(0, end + 2);
        }
    }

    // Every line of the result file is a whole listing line of one of the three kinds.
    static void ExpectWellFormed(const Outcome& o) {
        if (o.listing == "<none>") return;
        std::size_t pos = 0;
        while (pos < o.listing.size()) {
            auto end = o.listing.find("\r\n", pos);
            ASSERT_NE(end, std::string::npos) << "torn last line";
            std::string line = o.listing.substr(pos, end - pos);
            bool deleted = line.rfind("!DL ", 0) == 0 && line.compare(9, 9, ".      > ") == 0;
            bool other = (line.rfind("!AD      ", 0) == 0 || line.rfind("         ", 0) == 0) &&
                         line.compare(14, 4, ". > ") == 0;
            EXPECT_TRUE(deleted || other) << line;
            pos = end + 2;
        }
    }

    std::vector<std::string> Texts(const Outcome& o) {
        std::vector<std::string> t;
        for (const auto& b : o.boxes) t.push_back(b.TextUtf8());
        return t;
    }

    qimtest::TempDir dir_;
    std::string old_name_, new_name_, result_name_;
    Outcome baseline_;
};

const std::set<std::string> kStageMessages = {"新ファイル読み込みエラー", "Ｓテーブル作成エラー",
                                              "Ｏテーブル作成エラー"};
const std::string kLibraryQuestion =
    "Kestrin : メモリ不足です。他のアプリケーションを終了してメモリを開放してください";
const std::string kProgramQuestion =
    "QIMW : メモリ不足です。他のアプリケーションを終了してメモリを開放してください";

}  // namespace

namespace {

TEST_F(FaultSweep, EveryBlockRequestRefusedAndCancelled) {
    long runs = 0;
    for (long n = 1;; ++n) {
        Outcome o =
            Run([n](PolicyBackend& b) { b.FailBlockRequests(Fault::Nth(n)); }, win::IDCANCEL);
        if (o.injected == 0) break;
        ++runs;
        auto texts = Texts(o);
        // A refused block is either asked about or, for the library's own tables that cannot
        // grow, reported as short memory or not at all; the run adds at most its stage message.
        int stage = 0;
        for (const auto& t : texts) {
            bool known = t == kLibraryQuestion || t == kProgramQuestion ||
                         t == "Kestrin : メモリ不足です" || kStageMessages.count(t) > 0;
            EXPECT_TRUE(known) << n << ": " << t;
            stage += kStageMessages.count(t) > 0;
        }
        EXPECT_LE(stage, 1) << n;
        if (o.result == 0) {
            // Failing after the tables stood, the report still lists everything.
            EXPECT_EQ(o.listing, baseline_.listing) << n;
        } else {
            EXPECT_EQ(o.listing, "<none>") << n;
            EXPECT_EQ(o.console, "") << n;
        }
    }
    EXPECT_GT(runs, 10);
    RecordProperty("injected_faults", static_cast<int>(runs));
    std::printf("block request sweep (Cancel): %ld injected faults\n", runs);
}

TEST_F(FaultSweep, EveryBlockRequestRefusedOnceAndRetried) {
    long runs = 0, retried = 0;
    for (long n = 1;; ++n) {
        Outcome o =
            Run([n](PolicyBackend& b) { b.FailBlockRequests(Fault::Nth(n)); }, win::IDRETRY);
        if (o.injected == 0) break;
        ++runs;
        // A question answered Retry makes the run whole; a refusal that is not asked about (the
        // library's own tables, or a page table that cannot grow) still ends its stage.
        bool asked = false;
        for (const auto& b : o.boxes)
            asked |= b.TextUtf8() == kLibraryQuestion || b.TextUtf8() == kProgramQuestion;
        if (asked) {
            ++retried;
            EXPECT_EQ(o.result, 0) << n;
            EXPECT_EQ(o.boxes.size(), 1u) << n;
            EXPECT_EQ(o.listing, baseline_.listing) << n;
            EXPECT_EQ(o.console, baseline_.console) << n;
        } else {
            ExpectWholeLines(o);
        }
    }
    EXPECT_GT(runs, 10);
    // Most refusals are asked about; the rest are the library's own tables that cannot grow.
    EXPECT_GT(retried, runs / 2);
    std::printf("block request sweep (Retry once): %ld injected faults, %ld asked and retried\n",
                runs, retried);
}

TEST_F(FaultSweep, EveryReadFailsAndIsCancelledOrRetried) {
    for (int answer : {win::IDCANCEL, win::IDRETRY}) {
        long runs = 0;
        for (long n = 1;; ++n) {
            Outcome o = Run([n](PolicyBackend& b) { b.FailReads(Fault::Nth(n)); }, answer);
            if (o.injected == 0) break;
            ++runs;
            ASSERT_GE(o.boxes.size(), 1u) << n;
            EXPECT_EQ(o.boxes[0].CaptionUtf8(), "ファイル読み込み") << n;
            EXPECT_EQ(o.boxes[0].Buttons(), win::MB_RETRYCANCEL) << n;
            EXPECT_EQ(o.boxes[0].Icon(), win::MB_ICONSTOP) << n;
            if (answer == win::IDRETRY) {
                EXPECT_EQ(o.result, 0) << n;
                EXPECT_EQ(o.boxes.size(), 1u) << n;
                EXPECT_EQ(o.listing, baseline_.listing) << n;
                EXPECT_EQ(o.console, baseline_.console) << n;
            } else {
                // A cancelled read ends that step early and the walk goes on from the same place,
                // so later lines may be listed under other numbers; but every line is whole.
                ExpectWellFormed(o);
            }
        }
        EXPECT_GT(runs, 20);
        std::printf("read sweep (%s): %ld injected faults\n",
                    answer == win::IDRETRY ? "Retry once" : "Cancel", runs);
    }
}

TEST_F(FaultSweep, EveryResultWriteComesUpShort) {
    for (int answer : {win::IDCANCEL, win::IDRETRY}) {
        long runs = 0;
        for (long n = 1;; ++n) {
            Outcome o =
                Run([n](PolicyBackend& b) { b.ShortWrites(Fault::Nth(n).ShortBy(3)); }, answer);
            if (o.injected == 0) break;
            ++runs;
            EXPECT_EQ(o.result, 0) << n;
            ASSERT_EQ(o.boxes.size(), 1u) << n;
            EXPECT_EQ(o.boxes[0].TextUtf8(), "QIMW : ファイル(" + result_name_ +
                                                 ")に書き込み出来ません\nディスクがいっぱいです")
                << n;
            EXPECT_EQ(o.boxes[0].CaptionUtf8(), "ファイル書き込み") << n;
            if (answer == win::IDRETRY) {
                EXPECT_EQ(o.listing, baseline_.listing) << n;
                EXPECT_EQ(o.console, baseline_.console) << n;
            } else {
                // The walk stops at the cancelled line, and its torn bytes are cut off again:
                // the file holds exactly the lines before it.
                std::string expect;
                std::size_t at = 0;
                for (long i = 1; i < n; ++i) at = baseline_.listing.find("\r\n", at) + 2;
                expect = baseline_.listing.substr(0, at);
                EXPECT_EQ(o.listing, expect.empty() ? "<none>" : expect) << n;
                EXPECT_NE(o.console.find("QIM\n\n"), std::string::npos)
                    << "closing rule missing, " << n;
            }
        }
        EXPECT_EQ(runs, 6);
        std::printf("short write sweep (%s): %ld injected faults\n",
                    answer == win::IDRETRY ? "Retry once" : "Cancel", runs);
    }
}

struct OpenCase {
    const char* which;  // "old", "new" or "result"
    win::WORD code;
    std::vector<std::string> texts;  // the boxes, %s filled in with the name
    std::vector<std::string> captions;
    int16_t result;
};

TEST_F(FaultSweep, OpenFailuresOfEachKind) {
    const std::string o = "QIMW : ファイル(" + old_name_ + ")がオープン出来ません";
    const std::string n = "QIMW : ファイル(" + new_name_ + ")がオープン出来ません";
    const std::string r = "QIMW : ファイル(" + result_name_ + ")が作成出来ません";
    const std::string missing = "\nそのようなファイルはありません";
    const std::string denied = "\nアクセスが許可されていません";
    const std::string busy = "QIMW : ファイルが他で使用されています";
    const std::string many = "QIMW : これ以上ファイルをオープンすることが出来ません";
    const std::string open = "ファイルオープン", create = "ファイル作成";
    const OpenCase cases[] = {
        {"new", 2, {n + missing, "新ファイル読み込みエラー"}, {open, ""}, -1},
        {"new", 4, {many, "新ファイル読み込みエラー"}, {open, ""}, -1},
        {"new", 5, {n + denied, "新ファイル読み込みエラー"}, {open, ""}, -1},
        {"new", 0x20, {busy, "新ファイル読み込みエラー"}, {open, ""}, -1},
        {"old", 2, {o + missing, "Ｏテーブル作成エラー"}, {open, ""}, -1},
        {"old", 4, {many, "Ｏテーブル作成エラー"}, {open, ""}, -1},
        {"old", 5, {o + denied, "Ｏテーブル作成エラー"}, {open, ""}, -1},
        {"old", 0x21, {busy, "Ｏテーブル作成エラー"}, {open, ""}, -1},
        {"result", 2, {r + missing}, {create}, 0},
        {"result", 4, {many}, {create}, 0},
        {"result", 5, {r + denied}, {create}, 0},
        {"result", 0x20, {r}, {create}, 0},
    };
    for (const auto& c : cases) {
        std::string which = c.which;
        std::string name = which == "old" ? "old.txt" : which == "new" ? "new.txt" : "result.txt";
        for (int answer : {win::IDCANCEL, win::IDRETRY}) {
            SCOPED_TRACE(which + " " + std::to_string(c.code) +
                         (answer == win::IDRETRY ? " retry" : " cancel"));
            Outcome out =
                Run([&](PolicyBackend& b) { b.FailOpens(Fault::Nth(1).Code(c.code).Named(name)); },
                    answer);
            bool retryable = c.code != 4;
            if (answer == win::IDRETRY && retryable) {
                // One refusal, then the retry opens it: an undisturbed run behind one question.
                EXPECT_EQ(out.result, 0);
                ASSERT_EQ(out.boxes.size(), 1u);
                EXPECT_EQ(out.boxes[0].TextUtf8(), c.texts[0]);
                EXPECT_EQ(out.listing, baseline_.listing);
                continue;
            }
            EXPECT_EQ(out.result, c.result);
            EXPECT_EQ(Texts(out), c.texts);
            for (std::size_t i = 0; i < std::min(out.boxes.size(), c.captions.size()); ++i) {
                EXPECT_EQ(out.boxes[i].CaptionUtf8(), c.captions[i]);
                EXPECT_EQ(out.boxes[i].caption_null, c.captions[i].empty());
                EXPECT_EQ(out.boxes[i].Icon(), win::MB_ICONSTOP);
                EXPECT_EQ(out.boxes[i].owner, reinterpret_cast<win::HWND>(0x1000));
            }
            if (!out.boxes.empty()) {
                EXPECT_EQ(out.boxes[0].Buttons(), retryable ? win::MB_RETRYCANCEL : win::MB_OK);
            }
            EXPECT_EQ(out.listing, "<none>");
        }
    }
}

// The positioned reads beneath a file's window in memory fail in turn, the Nth for every N, over
// files of several windows each, once with the engine reading each line into a read window
// (_llseek and _lread) and once cutting the lines where they stand in memory (ReadInPlace, as the
// programs read): both ways meet the same reads, and each failure the same way, with the same
// boxes, the same result file and the same console.
TEST_F(FaultSweep, EveryDiskReadFailsAlikeOnBothReadPaths) {
    std::string old_text, new_text;
    for (int k = 1; k <= 3000; ++k) {
        old_text += "line " + std::to_string(k) + " of the file\r\n";
        new_text += (k % 50 ? "line " : "new line ") + std::to_string(k) + " of the file\r\n";
    }
    ASSERT_GT(old_text.size(), 65536u) << "every pass reads more than one window";
    const std::string old_name = dir_.Write("big-old.txt", old_text);
    const std::string new_name = dir_.Write("big-new.txt", new_text);
    const std::string result = dir_.Name("big-result.txt");
    struct Seen {
        int16_t result = 0;
        std::vector<std::string> boxes;
        std::string listing, console;
        long injected = 0, disk_reads = 0, reads = 0;
    };
    // Listings are long: a difference is shown by where it starts.
    auto same = [](const std::string& a, const std::string& b) -> ::testing::AssertionResult {
        if (a == b) return ::testing::AssertionSuccess();
        const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
        return ::testing::AssertionFailure()
               << "sizes " << a.size() << " and " << b.size() << ", from byte " << at << ": "
               << a.substr(at, 60) << " | " << b.substr(at, 60);
    };
    auto run = [&](bool in_place, long n, int answer) {
        std::filesystem::remove(result);
        Seen seen;
        {
            PolicyBackend backend(in_place);
            backend.answer = answer;
            if (n > 0) backend.FailDiskReads(Fault::Nth(n));
            PA_FLAG = 1;
            S_FLAG = 1;
            W_FLAG = 1;
            seen.result = RunComparison(old_name.c_str(), new_name.c_str(), result.c_str(), 250);
            for (const auto& box : backend.Boxes())
                seen.boxes.push_back(box.CaptionUtf8() + "|" + box.TextUtf8());
            seen.console = backend.Console();
            seen.injected = backend.InjectedFaults();
            seen.disk_reads = backend.DiskReads();
            seen.reads = backend.Reads();
            EXPECT_EQ(backend.PromptsSwitchedOn(), backend.PromptsSwitchedOff());
        }
        seen.listing = std::filesystem::exists(result) ? qimtest::ReadFile(result) : "<none>";
        EXPECT_EQ(win::diag::OpenFileCount(), 0) << "a file handle was left open";
        return seen;
    };

    const Seen window = run(false, 0, win::IDCANCEL), in_place = run(true, 0, win::IDCANCEL);
    ASSERT_EQ(window.result, 0);
    ASSERT_TRUE(window.boxes.empty());
    EXPECT_TRUE(same(in_place.listing, window.listing));
    EXPECT_TRUE(same(in_place.console, window.console));
    EXPECT_EQ(in_place.disk_reads, window.disk_reads);
    EXPECT_GE(window.disk_reads, 10) << "five passes over two windows each";
    // The two ways are not one: through the window every line is a read of its own.
    EXPECT_GT(window.reads, 10 * in_place.reads);

    for (int answer : {win::IDCANCEL, win::IDRETRY}) {
        long faults = 0;
        for (long n = 1;; ++n) {
            SCOPED_TRACE(testing::Message()
                         << "disk read " << n << (answer == win::IDRETRY ? ", retried" : ""));
            const Seen through_window = run(false, n, answer);
            const Seen where_they_stand = run(true, n, answer);
            ASSERT_EQ(where_they_stand.injected, through_window.injected);
            if (through_window.injected == 0) break;
            ++faults;
            ASSERT_FALSE(through_window.boxes.empty());
            EXPECT_EQ(through_window.boxes[0].substr(0, through_window.boxes[0].find('|')),
                      "ファイル読み込み");
            EXPECT_EQ(where_they_stand.boxes, through_window.boxes);
            EXPECT_EQ(where_they_stand.result, through_window.result);
            EXPECT_TRUE(same(where_they_stand.listing, through_window.listing));
            EXPECT_TRUE(same(where_they_stand.console, through_window.console));
            EXPECT_EQ(where_they_stand.disk_reads, through_window.disk_reads);
            if (answer == win::IDRETRY) {
                EXPECT_EQ(through_window.boxes.size(), 1u);
                EXPECT_TRUE(same(through_window.listing, window.listing));
            }
        }
        EXPECT_EQ(faults, window.disk_reads) << "every read beneath was failed once";
        std::printf("disk read sweep (%s): %ld injected faults on each read path\n",
                    answer == win::IDRETRY ? "Retry once" : "Cancel", faults);
    }
}

}  // namespace
