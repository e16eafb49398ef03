// The run the report hands a console that shows runs from their lines: every listed line with its
// kind, numbers, text and encoding, in step with the console's text, whether the report writes
// its lines one by one or collects them.
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "win/listing.h"
#include "win/win.h"

namespace {

using enginetest::CrLf;
using win::LineKind;

// A console that keeps runs. At every piece of text it checks that the run holds exactly the
// lines of the text written before it; each run must end before the closing rule.
class RunKeeper final : public win::Backend {
  public:
    // plain: the host's disk, and the report collects its lines. Otherwise files are read into a
    // window and listed line by line, and writes: how many result-file writes succeed before the
    // disk is full.
    explicit RunKeeper(bool plain, int writes = 1 << 30) : disk(plain, writes) {}
    int MessageBox(win::HWND, win::LPCSTR, win::LPCSTR, win::UINT) override {
        ++boxes;
        return win::IDCANCEL;
    }
    void ConsoleWrite(std::string_view text, win::TextEncoding) override {
        if (open_) {
            EXPECT_EQ(Shown(*runs.back()), in_run_) << "the run lags behind or runs ahead";
            in_run_.append(text);
        }
    }
    win::ListingRun* ConsoleRunBegin(std::string_view old_name,
                                     std::string_view new_name) override {
        EXPECT_FALSE(open_);
        runs.push_back(
            std::make_unique<win::ListingRun>(std::string(old_name), std::string(new_name)));
        open_ = true;
        in_run_.clear();
        return runs.back().get();
    }
    void ConsoleRunEnd() override {
        EXPECT_TRUE(open_);
        EXPECT_TRUE(runs.back()->Ended());
        EXPECT_EQ(Shown(*runs.back()), in_run_);
        open_ = false;
    }
    // The console text of a run's lines, as the report printed them.
    static std::string Shown(const win::ListingRun& run) {
        std::string text;
        for (const auto& line : run.Lines()) text.append(run.Line(line)).append("\n");
        return text;
    }

    class Disk final : public win::EnvWrapper {
      public:
        Disk(bool plain, int writes) : EnvWrapper(win::HostEnv()), plain_(plain), writes_(writes) {}
        const char* ReadInPlace(win::HFILE file, win::LONG offset, win::UINT count,
                                win::UINT* got) override {
            return plain_ ? EnvWrapper::ReadInPlace(file, offset, count, got) : nullptr;
        }
        win::UINT DiskTakes(win::HFILE, win::UINT count) override {
            return plain_ || writes_-- > 0 ? count : 0;
        }

      private:
        const bool plain_;
        int writes_;
    };

    std::vector<std::unique_ptr<win::ListingRun>> runs;
    int boxes = 0;
    Disk disk;

  private:
    bool open_ = false;
    std::string in_run_;
};

// A line of the run as "kind old new text".
std::vector<std::string> Described(const win::ListingRun& run) {
    std::vector<std::string> out;
    for (const auto& line : run.Lines()) {
        const char* kind = line.kind == LineKind::kDeleted ? "D"
                           : line.kind == LineKind::kAdded ? "A"
                                                           : "U";
        out.push_back(std::string(kind) + (line.starts_hunk ? "* " : " ") +
                      std::to_string(line.old_line) + " " + std::to_string(line.new_line) + " " +
                      std::string(run.Text(line)));
    }
    return out;
}

class ListingRunTest : public enginetest::EngineTest {
  protected:
    int16_t Compare(RunKeeper& console, bool result_file) {
        win::ScopedBackend scope(&console);
        win::ScopedEnv env(&console.disk);
        const std::string result = result_file ? dir.Name("result.txt") : "";
        return RunComparison(old_name.c_str(), new_name.c_str(), result.c_str(), 250);
    }
    std::string old_name, new_name;
};

// Every listed line with its numbers in both files, whether the lines are collected (a result
// file on a backend without faults) or listed one by one; hunks as the walk's passes make them.
TEST_F(ListingRunTest, CarriesEveryListedLineWithItsNumbersAndHunk) {
    old_name = dir.Write("old.txt", CrLf({"red", "green", "blue", "grey", "white", "black"}));
    new_name = dir.Write("new.txt", CrLf({"red", "pink", "blue", "grey", "gold", "black"}));
    W_FLAG = 1;
    const std::vector<std::string> all = {
        "U 1 1 red",  "D* 2 0 green", "A 0 2 pink", "U 3 3 blue",
        "U 4 4 grey", "D* 5 0 white", "A 0 5 gold", "U 6 6 black",
    };
    const std::vector<std::string> differences = {"D* 2 0 green", "A 0 2 pink", "D* 5 0 white",
                                                  "A 0 5 gold"};
    for (const bool plain : {false, true}) {
        for (const bool result_file : {false, true}) {
            for (const uint16_t pa : {uint16_t{1}, uint16_t{0}}) {
                SCOPED_TRACE(std::string(plain ? "plain" : "hooks") +
                             (result_file ? ", result file" : "") + (pa ? "" : ", differences"));
                PA_FLAG = pa;
                RunKeeper console(plain);
                ASSERT_EQ(Compare(console, result_file), 0);
                ASSERT_EQ(console.runs.size(), 1u);
                const win::ListingRun& run = *console.runs[0];
                EXPECT_EQ(Described(run), pa ? all : differences);
                EXPECT_EQ(run.OldName(), old_name);
                EXPECT_EQ(run.NewName(), new_name);
                EXPECT_EQ(run.Deleted(), 2);
                EXPECT_EQ(run.Added(), 2);
                EXPECT_EQ(run.Hunks().size(), 2u);
            }
        }
    }
}

// Each line keeps its own file's encoding; identical files give a run without changes; with
// the console off no run is asked for.
TEST_F(ListingRunTest, LinesKeepTheirFilesEncodingAndIdenticalFilesHaveNoHunk) {
    old_name = dir.Write("old.txt", "same\r\n\x95\x5C\r\n");
    new_name = dir.Write("new.txt", "same\n\xE8\xA1\xA8\n");
    W_FLAG = 1;
    RunKeeper console(true);
    ASSERT_EQ(Compare(console, true), 0);
    const win::ListingRun& run = *console.runs.at(0);
    ASSERT_EQ(run.Size(), 3u);
    EXPECT_EQ(run[0].encoding, win::TextEncoding::kUtf8);
    EXPECT_EQ(run[1].encoding, win::TextEncoding::kCp932);
    EXPECT_EQ(run.Text(run[1]), "\x95\x5C");
    EXPECT_EQ(run[2].encoding, win::TextEncoding::kUtf8);

    new_name = dir.Write("copy.txt", "same\r\n\x95\x5C\r\n");
    PA_FLAG = 0;
    ASSERT_EQ(Compare(console, false), 0);
    ASSERT_EQ(console.runs.size(), 2u);
    EXPECT_EQ(console.runs[1]->Size(), 0u);
    EXPECT_TRUE(console.runs[1]->Hunks().empty());
    EXPECT_TRUE(console.runs[1]->Ended());

    W_FLAG = 0;
    ASSERT_EQ(Compare(console, true), 0);
    EXPECT_EQ(console.runs.size(), 2u) << "no console, no run";
}

// A write that fails and is cancelled stops the listing: the run holds the lines the console
// got, no more, and still ends before the closing rule.
TEST_F(ListingRunTest, StoppedListingEndsTheRunWhereTheConsoleStopped) {
    std::string old_text, new_text;
    for (int k = 1; k <= 40; ++k) {
        old_text += "line " + std::to_string(k) + "\r\n";
        new_text += (k % 4 ? "line " : "edit ") + std::to_string(k) + "\r\n";
    }
    old_name = dir.Write("old.txt", old_text);
    new_name = dir.Write("new.txt", new_text);
    W_FLAG = 1;
    RunKeeper console(false, 7);
    ASSERT_EQ(Compare(console, true), 0);
    EXPECT_EQ(console.boxes, 1);
    ASSERT_EQ(console.runs.size(), 1u);
    EXPECT_EQ(console.runs[0]->Size(), 8u) << "seven lines written, the eighth shown and refused";
}

}  // namespace
