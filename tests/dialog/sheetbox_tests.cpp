// The main dialog's logic, driven through the scripted dialog manager with real comparison runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine.h"
#include "messages.h"
#include "qimw.h"
#include "qimw_resources.h"
#include "qimw_start.h"
#include "scripted_dialog.h"
#include "test_support.h"
#include "win/text.h"

#ifdef _WIN32
// The system's ANSI code page, which the system's profile calls read a file without a mark in.
extern "C" __declspec(dllimport) unsigned __stdcall GetACP();
#endif

namespace {

using namespace win;
using namespace qimw;
using Items = std::vector<std::string>;

// The longest name, as the boxes that refuse a longer one say it.
const std::string kLimit = std::to_string(kNameMax);
// The limit's unit as the boxes name it: bytes, or on Windows UTF-16 units.
const std::string kUnit = qimwtext::kNameUnit;

class SheetboxTest : public ::testing::Test {
  protected:
    // The folder the program registers for its settings.
    void SetUp() override { RegisterProfileFolder("qimw"); }
    void TearDown() override {
        EXPECT_EQ(dialog.UnexpectedBoxes(), 0)
            << "a message box appeared that the test did not expect";
        EXPECT_EQ(dialog.PendingAnswers(), 0u);
    }

    std::string ProfileName() const { return ProfilePath("QIMW.INI"); }
    void WriteProfile(const std::string& text) {
        std::filesystem::create_directories(config_.path() / "qimw");
        qimtest::WriteProfileFile(ProfileName(), text);
    }
    bool ProfileExists() const { return std::filesystem::exists(ProfileName()); }
    std::string Profile() const { return qimtest::ReadProfileFile(ProfileName()); }
    // The result-file history as the profile holds it, empty entries left out.
    static Items StoredResults() {
        Items names;
        for (int i = 0; i < 10; ++i) {
            char value[300];
            std::string key = "FNOUT" + std::to_string(i);
            GetPrivateProfileString("FILEINFO", key.c_str(), "", value, 300, "QIMW.INI");
            if (value[0] != '\0') names.push_back(value);
        }
        return names;
    }

    void Open() { EXPECT_EQ(dialog.Open(kDialog1, SHEETBOX), 0); }
    // Two files that differ in their second line, and the names of a result file.
    std::string Old() { return work.Write("old.txt", "one\r\nold two\r\nthree\r\n"); }
    std::string New() { return work.Write("new.txt", "one\r\nnew two\r\nthree\r\n"); }
    void SetBox(int id, bool checked) {
        if ((dialog.Item(id).check != 0) != checked) dialog.Click(id);
    }
    // Opens the dialog as qimw does when started with args.
    void OpenWith(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        StartRequest request;
        ASSERT_EQ(ParseCommandLine(args, request, out, err), std::nullopt) << err.str();
        SetStartRequest(std::move(request));
        Open();
    }
    void Fill(const std::string& old_name, const std::string& new_name,
              const std::string& result = "") {
        dialog.Type(IDC_OLDNAME, old_name);
        dialog.Type(IDC_NEWNAME, new_name);
        dialog.Type(IDC_RESULTNAME, result);
    }

    qimtest::TempDir work;
    qimtest::ScriptedDialog dialog;

  private:
    qimtest::TempDir config_;
    qimtest::ScopedEnv config_home_{qimtest::kConfigFolderVariable, config_.path().string()};
};

TEST_F(SheetboxTest, OpensWithEmptyFieldsAndDefaultBoxesWithoutProfile) {
    Open();
    for (int id : {IDC_OLDNAME, IDC_NEWNAME, IDC_RESULTNAME, IDC_EDITOR}) {
        EXPECT_EQ(dialog.Item(id).text, "") << id;
        EXPECT_TRUE(dialog.Item(id).items.empty()) << id;
        EXPECT_EQ(dialog.Item(id).limit, 0) << id << ": nothing typed or pasted is cut";
    }
    EXPECT_EQ(dialog.Item(IDC_DIFFONLY).check, 1);
    EXPECT_EQ(dialog.Item(IDC_COMPRESS).check, 1);
    EXPECT_EQ(dialog.Item(IDC_CONSOLE).check, 0);
    EXPECT_EQ(dialog.Item(IDC_EDITORBOX).check, 0);
    EXPECT_EQ(dialog.Item(IDC_BACKUP).check, 0);
    EXPECT_EQ(dialog.FocusedId(), 0) << "the dialog sets no focus of its own";
    EXPECT_FALSE(ProfileExists()) << "opening the dialog writes nothing";
}

// A file as the earlier build wrote it (names of up to 67 characters, the longest a derived one)
// reads as it did; names of up to the longest come back whole.
TEST_F(SheetboxTest, LoadsHistoriesClosedUpAndOptionsFromProfile) {
    std::string derived = "/a/" + std::string(60, 's') + ".BAK";
    ASSERT_EQ(derived.size(), 67u);
    std::string longest = "/" + std::string(kNameMax - 4, 'n') + "表";
    ASSERT_EQ(longest.size(), std::size_t{kNameMax});
    WriteProfile("[FILEINFO]\nFNOLD0=\nFNOLD3=/a/three.txt\nFNOLD7=" + derived +
                 "\nFNNEW9=" + longest +
                 "\nFNOUT1=/r/out.dat\n"
                 "[OPTIONINFO]\nPA_FLAG=1\nS_FLAG=1\nW_FLAG=1\nE_FLAG=1\nEDITOR=vi -R\nB_FLAG=1\n");
    Open();
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, (Items{"/a/three.txt", derived}));
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, "/a/three.txt");
    EXPECT_EQ(dialog.Item(IDC_NEWNAME).items, (Items{longest}));
    EXPECT_EQ(dialog.Item(IDC_NEWNAME).text, longest);
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, "/r/out.dat");
    EXPECT_EQ(dialog.Item(IDC_DIFFONLY).check, 0);
    EXPECT_EQ(dialog.Item(IDC_COMPRESS).check, 0);
    EXPECT_EQ(dialog.Item(IDC_CONSOLE).check, 1);
    EXPECT_EQ(dialog.Item(IDC_EDITORBOX).check, 1);
    EXPECT_EQ(dialog.Item(IDC_EDITOR).text, "vi -R");
    EXPECT_EQ(dialog.Item(IDC_BACKUP).check, 1);
}

TEST_F(SheetboxTest, OptionValuesCountAsDecimalNumbers) {
    struct Case {
        const char* value;  // nullptr: the key is missing
        int inverted_box;   // box 105 for PA_FLAG
        int plain_box;      // box 111 for W_FLAG
    };
    const Case cases[] = {
        {nullptr, 1, 0}, {"0", 1, 0},     {"abc", 1, 0},   {"1", 0, 1},  {"+1", 0, 1},
        {"7x", 0, 1},    {"65536", 1, 0}, {"65537", 0, 1}, {"-1", 0, 1}, {"-0", 1, 0},
    };
    for (const Case& c : cases) {
        std::string value = c.value ? c.value : "";
        WriteProfile(c.value ? "[OPTIONINFO]\nPA_FLAG=" + value + "\nW_FLAG=" + value + "\n" : "");
        Open();
        EXPECT_EQ(dialog.Item(IDC_DIFFONLY).check, c.inverted_box) << "PA_FLAG=" << value;
        EXPECT_EQ(dialog.Item(IDC_CONSOLE).check, c.plain_box) << "W_FLAG=" << value;
    }
}

// With the new field empty, Execute moves the old name to the front and stops at field 102: the
// history alone is exercised, no run starts.
TEST_F(SheetboxTest, MoveToFrontKeepsListAndHistoryAlike) {
    std::string ten = "[FILEINFO]\n";
    for (int i = 0; i < 10; ++i)
        ten += "FNOLD" + std::to_string(i) + "=n" + std::to_string(i) + "\n";
    struct Case {
        std::string profile;
        std::string name;
        Items list;
    };
    const Case cases[] = {
        {ten, "n4", {"n4", "n0", "n1", "n2", "n3", "n5", "n6", "n7", "n8", "n9"}},
        {ten, "n0", {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}},
        {ten, "n9", {"n9", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"}},
        {ten, "fresh", {"fresh", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"}},
        {ten, "N4", {"N4", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"}},
        {"[FILEINFO]\nFNOLD0=a\nFNOLD1=b\n", "fresh", {"fresh", "a", "b"}},
        {"[FILEINFO]\nFNOLD0=a\nFNOLD1=b\n", "b", {"b", "a"}},
        {"", "   lead", {"lead"}},
    };
    for (const Case& c : cases) {
        WriteProfile(c.profile);
        Open();
        dialog.Type(IDC_OLDNAME, c.name);
        dialog.Click(IDC_EXECUTE);
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, c.list) << c.name;
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, c.list[0]) << c.name;
        EXPECT_EQ(dialog.FocusedId(), IDC_NEWNAME) << c.name;
        // The in-memory history must match its list: a second move shows it.
        dialog.Type(IDC_OLDNAME, c.list.back());
        dialog.Click(IDC_EXECUTE);
        Items again = c.list;
        again.insert(again.begin(), again.back());
        again.pop_back();
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, again) << c.name;
    }
    EXPECT_TRUE(dialog.cursors.empty()) << "no run started";
}

TEST_F(SheetboxTest, ExecuteStopsAtTheFirstMissingField) {
    struct Case {
        const char* what;
        std::string old_name, new_name, result, editor;
        bool editor_box, backup;
        int focus;
        Items old_list, result_list;
    };
    const Case cases[] = {
        {"old empty", "", "n", "r", "e", false, false, IDC_OLDNAME, {}, {}},
        {"old blanks only", "   ", "n", "r", "e", false, false, IDC_OLDNAME, {}, {}},
        {"new empty", "o", "", "r", "e", false, false, IDC_NEWNAME, {"o"}, {}},
        {"new blanks only", "o", "  ", "r", "e", false, false, IDC_NEWNAME, {"o"}, {}},
        {"backup, new empty", "o", "", "r", "e", false, true, IDC_OLDNAME, {}, {}},
        {"editor box, result empty", "o", "n", " ", "e", true, false, IDC_RESULTNAME, {"o"}, {}},
        {"editor box, editor empty", "o", "n", "r", "  ", true, false, IDC_EDITOR, {"o"}, {"r"}},
    };
    for (const Case& c : cases) {
        Open();
        Fill(c.old_name, c.new_name, c.result);
        dialog.Type(IDC_EDITOR, c.editor);
        if (c.editor_box) dialog.Click(IDC_EDITORBOX);
        if (c.backup) dialog.Click(IDC_BACKUP);
        dialog.Click(IDC_EXECUTE);
        EXPECT_EQ(dialog.FocusedId(), c.focus) << c.what;
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, c.old_list) << c.what;
        EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, c.result_list) << c.what;
    }
    EXPECT_TRUE(dialog.cursors.empty()) << "no run started";
    EXPECT_TRUE(dialog.Boxes().empty());
    EXPECT_FALSE(ProfileExists());
}

TEST_F(SheetboxTest, EmptyResultWithoutEditorRunsWithoutResultFile) {
    Open();
    Fill(Old(), New(), "  ");
    dialog.Click(IDC_EXECUTE);
    EXPECT_TRUE(dialog.Item(IDC_RESULTNAME).items.empty());
    EXPECT_TRUE(ProfileExists()) << "the run succeeded, so the settings are stored";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 2)
        << "no result file besides the two inputs";
}

// Names on the command line fill only the fields they name: a result only when one is named, so
// that a remembered result is never written over for a pair it was not chosen for. --files is the
// desktop entry's form: at most two files, never a result; more are refused with a box and put
// nowhere.
TEST_F(SheetboxTest, NamesGivenAtTheStartFillOnlyWhatTheyName) {
    const std::string h_old = "/h/old.txt", h_new = "/h/new.txt", h_out = "/h/out.txt";
    const std::string a = work.Name("a.txt"), b = work.Name("b.txt"), c = work.Name("c.txt");
    const std::string three =
        "QIMW : 一度に比較できるのは二つのファイルです\n渡された 3 "
        "個のファイルはどの欄にも入れていません";
    struct Case {
        std::vector<std::string> args;
        std::string old_name, new_name, result;
        std::string box;  // empty: none
    };
    const Case cases[] = {
        {{}, h_old, h_new, h_out, ""},
        {{a}, a, h_new, "", ""},
        {{a, b}, a, b, "", ""},
        {{a, b, c}, a, b, c, ""},
        {{"/dev/null", b}, "/dev/null", b, "", ""},
        {{"--files"}, h_old, h_new, h_out, ""},
        {{"--files", a}, a, h_new, "", ""},
        {{"--files", a, b}, a, b, "", ""},
        {{"--files", a, b, c}, h_old, h_new, "", three},
        {{"--run", "--files", a, b, c}, h_old, h_new, "", three},
        {{"--files", a, b, c, work.Name("d.txt")},
         h_old,
         h_new,
         "",
         "QIMW : 一度に比較できるのは二つのファイルです\n渡された 4 "
         "個のファイルはどの欄にも入れていません"},
    };
    for (const Case& t : cases) {
        std::string what;
        for (const std::string& arg : t.args) what += " " + arg;
        dialog.ClearBoxes();
        WriteProfile("[FILEINFO]\nFNOLD0=" + h_old + "\nFNNEW0=" + h_new + "\nFNOUT0=" + h_out +
                     "\n");
        OpenWith(t.args);
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, t.old_name) << what;
        EXPECT_EQ(dialog.Item(IDC_NEWNAME).text, t.new_name) << what;
        EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, t.result) << what;
        EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{h_out}))
            << what << ": the history stays";
        if (t.box.empty()) {
            EXPECT_TRUE(dialog.Boxes().empty()) << what;
        } else {
            ASSERT_EQ(dialog.Boxes().size(), 1u) << what;
            EXPECT_EQ(dialog.Boxes()[0].TextUtf8(), t.box);
            EXPECT_EQ(dialog.Boxes()[0].CaptionUtf8(), "ファイルの指定");
            EXPECT_EQ(dialog.Boxes()[0].Icon(), MB_ICONSTOP);
            EXPECT_EQ(dialog.Boxes()[0].owner, dialog.Handle());
        }
        dialog.PressEscape();
    }
    EXPECT_TRUE(dialog.cursors.empty()) << "no run started";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 0)
        << "nothing was written";
}

#ifndef _WIN32
// The desktop entry as a file manager runs it: GLib's launcher, which GNOME's file managers use,
// expands its Exec line with the chosen files, and qimw takes what it is handed.
TEST_F(SheetboxTest, DesktopEntryHandsOverOnlyTheChosenFiles) {
    if (std::system("command -v gio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    std::filesystem::create_directories(work.path() / "bin");
    std::filesystem::create_symlink(QIM_ARGV_RECORDER, work.path() / "bin" / "qimw");
    const std::string record = work.Name("args");
    qimtest::ScopedEnv args_file("QIMTEST_ARGS_FILE", record);
    const std::string a = work.Write("a.txt", "one\r\n");
    const std::string b = work.Write("b c.txt", "two\r\n");
    const std::string c = work.Write("c.txt", "precious\r\n");
    struct Case {
        std::vector<std::string> chosen;
        std::string old_name, new_name;
        std::size_t boxes;
    };
    const Case cases[] = {{{a}, a, "", 0}, {{a, b}, a, b, 0}, {{a, b, c}, "", "", 1}};
    for (const Case& t : cases) {
        std::filesystem::remove(record);
        std::string command =
            "PATH='" + work.Name("bin") + "':\"$PATH\" gio launch '" + QIM_DESKTOP_ENTRY + "'";
        for (const std::string& name : t.chosen) command += " '" + name + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (int i = 0; i < 500 && qimtest::ReadFile(record).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string recorded = qimtest::ReadFile(record);
        std::vector<std::string> args;
        for (std::size_t at = 0, end; (end = recorded.find('\0', at)) != std::string::npos;
             at = end + 1)
            args.push_back(recorded.substr(at, end - at));
        std::vector<std::string> expected{"--files"};
        expected.insert(expected.end(), t.chosen.begin(), t.chosen.end());
        EXPECT_EQ(args, expected);

        dialog.ClearBoxes();
        dialog.ClearConsole();
        std::filesystem::remove(ProfileName());
        OpenWith(args);
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, t.old_name);
        EXPECT_EQ(dialog.Item(IDC_NEWNAME).text, t.new_name);
        EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, "");
        EXPECT_EQ(dialog.Boxes().size(), t.boxes);
        // Execute compares the two files and writes nothing; with three it has no pair.
        dialog.Click(IDC_EXECUTE);
        EXPECT_EQ(dialog.Console().find("!AD          1. > two\n") != std::string::npos,
                  t.chosen.size() == 2)
            << dialog.Console();
    }
    EXPECT_EQ(qimtest::ReadFile(c), "precious\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 5)
        << "the three files, the record and the folder of the stand-in for qimw";
}
#endif

// git difftool's qimw --run LOCAL REMOTE: the remembered result is left alone, the listing is
// shown in the console, and the result field, left empty, is empty at the next start too. Once a
// result is named again, it comes back.
TEST_F(SheetboxTest, RunWithoutAResultNameWritesNoRememberedResult) {
    const std::string precious = work.Write("precious.txt", "keep\r\n");
    WriteProfile("[FILEINFO]\nFNOUT0=" + precious + "\n");
    OpenWith({"--run", Old(), New()});
    EXPECT_TRUE(dialog.Boxes().empty());
    EXPECT_EQ(qimtest::ReadFile(precious), "keep\r\n");
    EXPECT_NE(dialog.Console().find("!AD          2. > new two\n"), std::string::npos)
        << dialog.Console();
    EXPECT_NE(Profile().find("R_FLAG=0\n"), std::string::npos) << Profile();
    dialog.PressEscape();

    Open();
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, "");
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{precious}));
    const std::string result = work.Name("result.txt");
    dialog.Type(IDC_RESULTNAME, result);
    dialog.Click(IDC_EXECUTE);
    EXPECT_NE(qimtest::ReadFile(result).find("!AD"), std::string::npos);
    Open();
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, result);
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{result, precious}));
    EXPECT_EQ(qimtest::ReadFile(precious), "keep\r\n");
}

// Execute always shows something: with the console off, no result file and so no editor, the
// console shows the listing, for that run only.
TEST_F(SheetboxTest, RunWithNothingElseToShowShowsTheConsole) {
    struct Case {
        const char* what;
        bool console_box;
        bool result;
        bool editor_box;
        bool console_shown;
    };
    const Case cases[] = {
        {"nothing else", false, false, false, true},
        {"console box", true, false, false, true},
        {"result file", false, true, false, false},
        {"result and editor", false, true, true, false},
    };
    for (const Case& c : cases) {
        dialog.ClearConsole();
        dialog.started_programs.clear();
        const int opens = dialog.ConsoleOpens();
        Open();
        Fill(Old(), New(), c.result ? work.Name("result.txt") : "");
        dialog.Type(IDC_EDITOR, "ed");
        SetBox(IDC_CONSOLE, c.console_box);
        SetBox(IDC_EDITORBOX, c.editor_box);
        dialog.Click(IDC_EXECUTE);
        EXPECT_TRUE(dialog.Boxes().empty()) << c.what;
        EXPECT_EQ(dialog.ConsoleOpens() > opens, c.console_shown) << c.what;
        EXPECT_EQ(dialog.Console().find("!DL     2.      > old two\n") != std::string::npos,
                  c.console_shown)
            << c.what;
        EXPECT_EQ(dialog.Item(IDC_CONSOLE).check, c.console_box ? 1 : 0) << c.what;
        EXPECT_NE(Profile().find(c.console_box ? "W_FLAG=1\n" : "W_FLAG=0\n"), std::string::npos)
            << c.what << ": the stored option is the box's";
        EXPECT_EQ(dialog.started_programs.size(), c.editor_box ? 1u : 0u) << c.what;
    }
}

// The dialog compares an empty file and the null device as files without lines, as qim does: git
// difftool hands /dev/null for the side of an added or removed file.
TEST_F(SheetboxTest, EmptyFilesCompareAsFilesWithoutLines) {
    const std::string empty = work.Write("empty.txt", "");
    const std::string text = work.Write("text.txt", "one\r\ntwo\r\n");
    struct Case {
        std::string old_name, new_name, listing;
    };
    const Case cases[] = {
        {empty, text, "!AD          1. > one\r\n!AD          2. > two\r\n"},
        {text, empty, "!DL     1.      > one\r\n!DL     2.      > two\r\n"},
        {empty, empty, ""},
        {"/dev/null", text, "!AD          1. > one\r\n!AD          2. > two\r\n"},
        {text, "/dev/null", "!DL     1.      > one\r\n!DL     2.      > two\r\n"},
#ifdef _WIN32
        {"NUL", text, "!AD          1. > one\r\n!AD          2. > two\r\n"},
        {text, "nul", "!DL     1.      > one\r\n!DL     2.      > two\r\n"},
#endif
    };
    for (const Case& c : cases) {
        const std::string result = work.Name("result.txt");
        std::filesystem::remove(ProfileName());
        Open();
        Fill(c.old_name, c.new_name, result);
        dialog.Click(IDC_EXECUTE);
        EXPECT_TRUE(dialog.Boxes().empty())
            << c.old_name << " " << c.new_name << ": " << dialog.BoxTextsUtf8()[0];
        EXPECT_EQ(qimtest::ReadFile(result), c.listing);
        EXPECT_TRUE(ProfileExists()) << "a run that succeeded stores its names";
        dialog.ClearBoxes();
    }
}

TEST_F(SheetboxTest, BackupOptionDerivesTheOldName) {
    std::filesystem::create_directories(work.path() / "v1.2");
    std::string dir = work.path().string() + "/";
    // A 64-character new name whose only '.' is its last character: the old name has 67.
    std::string long_new = dir + std::string(63 - dir.size(), 'L') + ".";
    ASSERT_EQ(long_new.size(), 64u);
    // A 64-character new name without '.': the old name has 68.
    std::string long_plain = dir + std::string(64 - dir.size(), 'P');
    struct Case {
        std::string new_name;
        std::string old_name;
    };
    const Case cases[] = {
        {dir + "main.txt", dir + "main.BAK"},     {dir + "v1.2/main.txt", dir + "v1.2/main.BAK"},
        {dir + "MAKEFILE", dir + "MAKEFILE.BAK"}, {long_new, long_new.substr(0, 63) + ".BAK"},
        {long_plain, long_plain + ".BAK"},
    };
    for (const Case& c : cases) {
        work.Write(c.new_name.substr(dir.size()), "same\r\nnew line\r\n");
        if (c.old_name != c.new_name)
            work.Write(c.old_name.substr(dir.size()), "same\r\nold line\r\n");
        std::string result = work.Name("result.txt");
        // A name already in the history, which the long one must leave whole.
        WriteProfile("[FILEINFO]\nFNOLD0=prev\n");
        Open();
        SetBox(IDC_BACKUP, true);
        // Leading blanks are skipped.
        Fill("ignored", "  " + c.new_name, result);
        dialog.Click(IDC_EXECUTE);
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, c.old_name);
        ASSERT_FALSE(dialog.Item(IDC_OLDNAME).items.empty());
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).items[0], c.old_name);
        std::string listing = qimtest::ReadFile(result);
        if (c.old_name != c.new_name) {
            EXPECT_NE(listing.find("> old line\r\n"), std::string::npos)
                << "the run read " << c.old_name;
        } else {
            EXPECT_EQ(listing.find("!"), std::string::npos) << listing;
        }
        EXPECT_NE(Profile().find("FNOLD0=" + c.old_name + "\nFNOLD1=prev\n"), std::string::npos)
            << Profile();
    }
    EXPECT_TRUE(dialog.Boxes().empty()) << dialog.BoxTextsUtf8()[0];
}

// Names of 200 characters, as paths under a home folder often are: typed, chosen and stored
// whole, back whole when the dialog opens again, and compared by Execute each time.
TEST_F(SheetboxTest, LongNamesAreHeldWholeFromTheFieldsToTheRunAndBack) {
    std::filesystem::path deep = work.path();
    while (deep.string().size() < 150) deep /= std::string(20, 'd');
    std::filesystem::create_directories(deep);
    auto long_name = [&](char fill) {
        std::string name = deep.string() + "/";
        return name + std::string(200 - name.size() - 4, fill) + ".txt";
    };
    std::string old_name = long_name('o'), new_name = long_name('n'), result = long_name('r');
    ASSERT_EQ(old_name.size(), 200u);
    const std::size_t inside = work.path().string().size() + 1;
    work.Write(old_name.substr(inside), "one\r\nold two\r\nthree\r\n");
    work.Write(new_name.substr(inside), "one\r\nnew two\r\nthree\r\n");
    const std::string listing =
        "             1. > one\r\n!DL     2.      > old two\r\n!AD          2. > new two\r\n"
        "             3. > three\r\n";

    Open();
    SetBox(IDC_DIFFONLY, false);
    dialog.Type(IDC_OLDNAME, old_name);
    dialog.file_answers = {new_name};
    dialog.Click(IDC_BROWSENEW);
    dialog.Type(IDC_RESULTNAME, result);
    dialog.Click(IDC_EXECUTE);
    EXPECT_TRUE(dialog.Boxes().empty());
    EXPECT_EQ(qimtest::ReadFile(result), listing);
    for (const std::string& key : {"FNOLD0=" + old_name, "FNNEW0=" + new_name, "FNOUT0=" + result})
        EXPECT_NE(Profile().find(key + "\n"), std::string::npos) << key;

    std::filesystem::remove(result);
    Open();
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, old_name);
    EXPECT_EQ(dialog.Item(IDC_NEWNAME).items, (Items{new_name}));
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, result);
    dialog.Click(IDC_EXECUTE);
    EXPECT_TRUE(dialog.Boxes().empty());
    EXPECT_EQ(qimtest::ReadFile(result), listing);
}

// A name longer than the limit, typed, pasted or derived from the new name, is refused whole:
// Execute shows a stop box, puts the focus where it came from and runs nothing.
TEST_F(SheetboxTest, NamesOverTheLimitAreRefusedWithAStopBox) {
    const std::string over(kNameMax + 1, 'x');
#ifdef _WIN32
    // One unit over the limit in characters of three bytes each: a read with no room for the last
    // one would fit.
    std::string straddling;
    for (int i = 0; i <= kNameMax; ++i) straddling += "表";
#else
    // A character of three bytes across the limit: a read that stopped inside it would fit.
    const std::string straddling = std::string(kNameMax - 1, 'x') + "表";
#endif
    const std::string dotted(kNameMax - 1, 'b');
    struct Case {
        int field;
        std::string text;
        bool backup;
        int focus;
        std::string box;
        Items old_list;
    };
    const Case cases[] = {
        {IDC_OLDNAME,
         over,
         false,
         IDC_OLDNAME,
         "QIMW : 旧ファイル名が長すぎます（" + kLimit + " " + kUnit + "まで）",
         {}},
        {IDC_NEWNAME,
         straddling,
         false,
         IDC_NEWNAME,
         "QIMW : 新ファイル名が長すぎます（" + kLimit + " " + kUnit + "まで）",
         {"o"}},
        {IDC_RESULTNAME,
         "\"" + std::string(kNameMax + 1, 'r') + "\"",
         false,
         IDC_RESULTNAME,
         "QIMW : 結果ファイル名が長すぎます（" + kLimit + " " + kUnit + "まで）",
         {"o"}},
        {IDC_EDITOR,
         over,
         false,
         IDC_EDITOR,
         "QIMW : エディタ名が長すぎます（" + kLimit + " " + kUnit + "まで）",
         {"o"}},
        // A new name of the longest whose first '.' is its last byte: its backup is 3 longer.
        {IDC_NEWNAME,
         dotted + ".",
         true,
         IDC_NEWNAME,
         "QIMW : バックアップファイル名(" + dotted + ".BAK)が長すぎます（" + kLimit + " " + kUnit +
             "まで）",
         {}},
    };
    for (const Case& c : cases) {
        dialog.ClearBoxes();
        Open();
        Fill("o", "n", "r");
        dialog.Type(IDC_EDITOR, "ed");
        SetBox(IDC_BACKUP, c.backup);
        dialog.Type(c.field, c.text);
        dialog.Click(IDC_EXECUTE);
        ASSERT_EQ(dialog.Boxes().size(), 1u) << c.box;
        const auto& box = dialog.Boxes()[0];
        EXPECT_EQ(box.TextUtf8(), c.box);
        EXPECT_EQ(box.CaptionUtf8(), "ファイル名エラー");
        EXPECT_EQ(box.Icon(), MB_ICONSTOP);
        EXPECT_EQ(box.owner, dialog.Handle());
        EXPECT_EQ(dialog.FocusedId(), c.focus) << c.box;
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, c.old_list) << c.box;
        EXPECT_EQ(dialog.Item(c.field).text, c.text) << "the field keeps what it held";
    }
    EXPECT_TRUE(dialog.cursors.empty()) << "no run started";
    EXPECT_FALSE(ProfileExists());
}

#ifdef _WIN32
// Windows limits names in UTF-16 units, not in the bytes of their UTF-8: a name of the longest in
// Japanese (three bytes a unit) or with emoji (four bytes, two units) is taken, one unit more is
// refused.
TEST_F(SheetboxTest, WindowsNamesAreCountedInUtf16Units) {
    auto repeated = [](const char* piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += piece;
        return text;
    };
    const struct {
        std::string name;
        bool taken;
    } cases[] = {
        {repeated("表", kNameMax), true},
        {"x" + repeated("😀", (kNameMax - 1) / 2), true},
        {repeated("😀", (kNameMax + 1) / 2), false},
        {repeated("〜", kNameMax + 1), false},
    };
    for (const auto& c : cases) {
        dialog.ClearBoxes();
        Open();
        Fill(c.name, New());
        dialog.Click(IDC_EXECUTE);
        // Taken, the name is not found: the run says so.
        ASSERT_FALSE(dialog.Boxes().empty());
        const bool refused = dialog.Boxes()[0].TextUtf8() ==
                             "QIMW : 旧ファイル名が長すぎます（" + kLimit + " " + kUnit + "まで）";
        EXPECT_EQ(refused, !c.taken) << dialog.Boxes()[0].TextUtf8();
        // A name taken goes to the front of its history before the run looks for the file.
        EXPECT_EQ(
            !dialog.Item(IDC_OLDNAME).items.empty() && dialog.Item(IDC_OLDNAME).items[0] == c.name,
            c.taken);
    }
}
#endif

// Values too long for a name are left out of the lists, not cut, and one box names their keys.
TEST_F(SheetboxTest, StoredNamesOverTheLimitAreLeftOutWithOneBox) {
    std::string longest(kNameMax, 'k');
    WriteProfile("[FILEINFO]\nFNOLD0=" + std::string(kNameMax + 1, 'x') +
                 "\nFNOLD1=/a\nFNOLD2=" + longest + "\nFNNEW4=" + std::string(3 * kNameMax, 'y') +
                 "\n[OPTIONINFO]\nEDITOR=" + std::string(kNameMax + 40, 'e') + "\n");
    Open();
    ASSERT_EQ(dialog.Boxes().size(), 1u);
    EXPECT_EQ(dialog.Boxes()[0].TextUtf8(), "QIMW : QIMW.INI の FNOLD0 FNNEW4 EDITOR は " + kLimit +
                                                " " + kUnit + "を超えるため読み込みませんでした");
    EXPECT_EQ(dialog.Boxes()[0].Icon(), MB_ICONSTOP);
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, (Items{"/a", longest}));
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, "/a");
    EXPECT_TRUE(dialog.Item(IDC_NEWNAME).items.empty());
    EXPECT_EQ(dialog.Item(IDC_EDITOR).text, "");
}

TEST_F(SheetboxTest, EnterWalksTheFocusAndNeverRuns) {
    Open();
    Fill(Old(), New());
    dialog.FocusOn(IDC_OLDNAME);
    std::vector<int> walk;
    for (int i = 0; i < 9; ++i) {
        dialog.PressEnter();
        walk.push_back(dialog.FocusedId());
    }
    EXPECT_EQ(walk,
              (std::vector<int>{IDC_NEWNAME, IDC_RESULTNAME, IDC_COMPRESS, IDC_DIFFONLY,
                                IDC_CONSOLE, IDC_EDITORBOX, IDC_EDITOR, IDC_OLDNAME, IDC_NEWNAME}));
    EXPECT_TRUE(dialog.cursors.empty());
    EXPECT_FALSE(ProfileExists());
}

std::string ExpectedProfile(const Items& old_list, const Items& new_list, const Items& result_list,
                            const std::string& options) {
    std::string text = "[FILEINFO]\n";
    const std::pair<const char*, const Items*> histories[] = {
        {"FNOLD", &old_list}, {"FNNEW", &new_list}, {"FNOUT", &result_list}};
    for (const auto& [key, list] : histories) {
        for (std::size_t i = 0; i < 10; ++i)
            text += key + std::to_string(i) + "=" + (i < list->size() ? (*list)[i] : "") + "\n";
    }
#ifdef _WIN32
    // The system's profile calls start a new section without a blank line, and keep a value
    // without its leading blanks.
    text += "[OPTIONINFO]\n";
    for (std::size_t at = 0; at < options.size();) {
        std::size_t end = options.find('\n', at);
        std::string line = options.substr(at, end - at);
        std::size_t eq = line.find('=');
        std::size_t value = line.find_first_not_of(' ', eq + 1);
        text +=
            line.substr(0, eq + 1) + (value == std::string::npos ? "" : line.substr(value)) + "\n";
        at = end == std::string::npos ? options.size() : end + 1;
    }
    return text;
#else
    return text + "\n[OPTIONINFO]\n" + options;
#endif
}

// Another dialog stores while this one is open: this one's store keeps the other's names, behind
// the names of its own runs since its last store, most recent first.
TEST_F(SheetboxTest, StoringMergesWithWhatAnotherDialogStoredMeanwhile) {
    const std::string a = work.Name("a"), b = work.Name("b"), x = work.Name("x"),
                      y = work.Name("y"), r = work.Name("r");
    auto other_stores = [&](const Items& names) {
        for (unsigned i = 0; i < 10; ++i) {
            std::string key = "FNOUT" + std::to_string(i);
            WritePrivateProfileString("FILEINFO", key.c_str(),
                                      i < names.size() ? names[i].c_str() : "", "QIMW.INI");
        }
    };
    WriteProfile("[FILEINFO]\nFNOUT0=" + a + "\nFNOUT1=" + b + "\n");
    Open();
    other_stores({x, a, b});
    Fill(Old(), New(), r);
    dialog.Click(IDC_EXECUTE);
    EXPECT_EQ(StoredResults(), (Items{r, x, a, b}));

    // A name this dialog loaded, used again after the other stored once more.
    other_stores({y, r, x, a, b});
    dialog.Type(IDC_RESULTNAME, b);
    dialog.Click(IDC_EXECUTE);
    EXPECT_EQ(StoredResults(), (Items{b, y, r, x, a}));

    // Ten names from the other: this dialog's two newest lead, the other's oldest two fall out.
    Items ten;
    for (int i = 0; i < 10; ++i) ten.push_back(work.Name("o" + std::to_string(i)));
    other_stores(ten);
    dialog.Type(IDC_RESULTNAME, x);
    dialog.Click(IDC_EXECUTE);
    dialog.Type(IDC_RESULTNAME, r);
    dialog.Click(IDC_EXECUTE);
    Items expected{r, x};
    expected.insert(expected.end(), ten.begin(), ten.begin() + 8);
    EXPECT_EQ(StoredResults(), expected);
    EXPECT_TRUE(dialog.Boxes().empty());
}

#ifndef _WIN32
// Two dialogs in two processes storing run after run at the same time: neither loses the names of
// its runs to the other's store (each reads and writes under the profile's lock).
TEST_F(SheetboxTest, TwoDialogsStoringAtOnceKeepEachOthersNames) {
    const std::string old_name = Old(), new_name = New();
    constexpr int kRuns = 25;
    auto runs = [&](char who) {
        Open();
        for (int i = 0; i < kRuns; ++i) {
            Fill(old_name, new_name, work.Name(std::string(1, who) + std::to_string(i)));
            dialog.Click(IDC_EXECUTE);
        }
        return dialog.Boxes().empty();
    };
    WriteProfile("");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(runs('c') ? 0 : 1);
    EXPECT_TRUE(runs('p'));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const Items names = StoredResults();
    // A name leaves the ten only when newer ones push it out: so each dialog's names there are its
    // latest runs, most recent first, without a gap. A store that came between another's read and
    // write would have lost that one's newest name.
    for (char who : {'c', 'p'}) {
        int expected = kRuns - 1;
        for (const std::string& name : names) {
            std::string leaf = name.substr(name.find_last_of('/') + 1);
            if (leaf.empty() || leaf[0] != who) continue;
            EXPECT_EQ(leaf, std::string(1, who) + std::to_string(expected)) << Profile();
            --expected;
        }
        EXPECT_LT(expected, kRuns - 1) << who << " has no name left: " << Profile();
    }
}
#endif

// After a store the drop-downs hold what the profile now holds: the names of this dialog's runs,
// then those another dialog stored meanwhile, each once; a name taken from them moves up.
TEST_F(SheetboxTest, StoreShowsTheNamesAnotherDialogStored) {
    const std::string old_name = Old(), new_name = New();
    const std::string mine1 = work.Name("mine 1.txt"), mine2 = work.Name("mine 2.txt");
    const std::string theirs = work.Name("theirs 〜.txt"), their_old = work.Name("their old.txt");
    Open();
    Fill(old_name, new_name, mine1);
    dialog.Click(IDC_EXECUTE);
    // Another dialog stores: its names in front of this one's.
    for (const auto& [key, value] : {std::pair{"FNOUT0", theirs},
                                     {"FNOUT1", mine1},
                                     {"FNOLD0", their_old},
                                     {"FNOLD1", old_name}})
        ASSERT_TRUE(WritePrivateProfileString("FILEINFO", key, value.c_str(), "QIMW.INI"));
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{mine1})) << "nothing read between stores";

    Fill(old_name, new_name, mine2);
    dialog.Click(IDC_EXECUTE);
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{mine2, theirs, mine1}));
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, (Items{old_name, their_old}));
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, mine2);
    EXPECT_EQ(StoredResults(), (Items{mine2, theirs, mine1}));

    Fill(old_name, new_name, theirs);
    dialog.Click(IDC_EXECUTE);
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{theirs, mine2, mine1}));
    EXPECT_EQ(StoredResults(), (Items{theirs, mine2, mine1}));
    EXPECT_TRUE(dialog.Boxes().empty());
}

#ifdef _WIN32
// A profile without the UTF-16 mark (made by hand, by an older build, or copied from elsewhere),
// which the system reads and writes in the ANSI code page: a store keeps the names that code page
// cannot hold, and the earlier names as the system read them; the profile is UTF-16 from then on.
// Run once more under a Japanese ANSI code page (QIM_ANSI_CODE_PAGE=932), as on a Japanese
// Windows, where the earlier name is Japanese.
TEST_F(SheetboxTest, ProfileWithoutTheUtf16MarkKeepsEveryNameStored) {
    const bool japanese = GetACP() == 932;
    if (const char* expected = std::getenv("QIM_ANSI_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(GetACP()), expected) << "the system's ANSI code page";
    }
    const std::string earlier = "C:\\日本語 フォルダ\\旧.txt";
    std::filesystem::create_directories(std::filesystem::path(ProfileName()).parent_path());
    std::ofstream(ProfileName(), std::ios::binary)
        << "[FILEINFO]\r\nFNOUT0=" << qimtest::Cp932(earlier) << "\r\n[OPTIONINFO]\r\nB_FLAG=0\r\n";
    // The earlier name as the system reads it: the same name under code page 932.
    const Items read_before = StoredResults();
    ASSERT_EQ(read_before.size(), 1u);
    if (japanese) {
        EXPECT_EQ(read_before[0], earlier);
    }

    const std::string result = work.Name("波〜ダッシュ café 😀.txt");
    Open();
    Fill(Old(), New(), result);
    dialog.Click(IDC_EXECUTE);
    EXPECT_TRUE(dialog.Boxes().empty());
    EXPECT_EQ(StoredResults(), (Items{result, read_before[0]}));
    EXPECT_EQ(qimtest::ReadFile(ProfileName()).substr(0, 2), "\xFF\xFE") << "UTF-16 from now on";
    Open();
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{result, read_before[0]}));
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, (Items{work.Name("old.txt")}));
}
#endif

TEST_F(SheetboxTest, StoresEverythingInOrderOnlyAfterASuccessfulRun) {
    std::string old_name = Old(), new_name = New(), missing = work.Name("missing.txt");
    std::string result = work.Name("result.txt");
    Open();
    Fill("  " + old_name, missing, result);
    dialog.Click(IDC_EXECUTE);
    EXPECT_EQ(dialog.Boxes().size(), 2u) << "not found, then the run's own message";
    EXPECT_FALSE(ProfileExists()) << "a failed run stores nothing";
    dialog.ClearBoxes();

    dialog.Type(IDC_NEWNAME, new_name);
    dialog.Click(IDC_DIFFONLY);  // all lines: PA_FLAG 1
    dialog.Click(IDC_CONSOLE);   // W_FLAG 1
    dialog.Type(IDC_EDITOR, "  vi");
    dialog.cursors.clear();
    dialog.Click(IDC_EXECUTE);
    EXPECT_TRUE(dialog.Boxes().empty());
    ASSERT_EQ(dialog.cursors.size(), 2u);
    EXPECT_EQ(dialog.cursors[0], LoadCursor(nullptr, IDC_WAIT));
    EXPECT_NE(dialog.cursors[1], dialog.cursors[0]) << "the cursor is put back";
    EXPECT_EQ(qimtest::ReadFile(result),
              "             1. > one\r\n"
              "!DL     2.      > old two\r\n"
              "!AD          2. > new two\r\n"
              "             3. > three\r\n");
    EXPECT_FALSE(dialog.Console().empty());
    // Box 106 is still checked: the stored S_FLAG is 0 although the run set the word to 1.
    EXPECT_EQ(Profile(),
              ExpectedProfile({old_name}, {new_name, missing}, {result},
                              "PA_FLAG=1\nS_FLAG=0\nW_FLAG=1\nE_FLAG=0\nEDITOR=  vi\nB_FLAG=0\n"
                              "R_FLAG=1\n"));
    EXPECT_EQ(S_FLAG, 0) << "storing sets the word from box 106 again";
    EXPECT_TRUE(dialog.started_programs.empty()) << "no editor without box 104";
}

// Settings files a user may have damaged: the dialog opens with what can be read, a run still
// stores, and a settings "file" that is a folder is left alone.
TEST_F(SheetboxTest, OddSettingsFilesOpenWithWhatCanBeRead) {
    std::string garbage = "\x01\xFF\x80[\x00]=\xFE\n\x7F";
    garbage += std::string(300, '\xFF');
    const struct Case {
        std::string text;
        const char* old_shown;  // entry 0 of the old-file history after loading
        int diff_only;          // box 105
        std::size_t boxes;      // refusals while loading
    } cases[] = {
        {garbage, "", 1, 0},
        {"[FILEINFO]\nFNOLD0=" + std::string(10000, 'x') + "\n", "", 1, 1},
        {"[FILEINFO]\nFNOLD0=/a\nFNOLD0=/b\n[FILEINFO]\nFNOLD1=/c\n[OPTIONINFO]\nPA_FLAG=1\n"
         "[OPTIONINFO]\nPA_FLAG=0\n",
         "/a", 0, 0},
        {"[FILEINFO]\r\nFNOLD0=/no/final/line/end", "/no/final/line/end", 1, 0},
    };
    for (const Case& c : cases) {
        WriteProfile(c.text);
        Open();
        EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, c.old_shown) << c.text.substr(0, 40);
        EXPECT_EQ(dialog.Item(IDC_DIFFONLY).check, c.diff_only) << c.text.substr(0, 40);
        EXPECT_EQ(dialog.Boxes().size(), c.boxes) << c.text.substr(0, 40);
        dialog.ClearBoxes();
        Fill(Old(), New());
        dialog.Click(IDC_EXECUTE);
        EXPECT_TRUE(dialog.Boxes().empty());
        char buf[64];
        GetPrivateProfileString("FILEINFO", "FNNEW0", "", buf, 64, "QIMW.INI");
        EXPECT_EQ(std::string(buf), work.Name("new.txt")) << "the run's settings were stored";
    }
    std::filesystem::remove(ProfileName());
    std::filesystem::create_directories(ProfileName());
    Open();
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, "");
    Fill(Old(), New());
    dialog.Click(IDC_EXECUTE);
    EXPECT_TRUE(dialog.Boxes().empty());
    EXPECT_TRUE(std::filesystem::is_directory(ProfileName()));
}

TEST_F(SheetboxTest, ExitEscAndCloseEndTheDialogStoringNothing) {
    const std::function<void(qimtest::ScriptedDialog&)> ways[] = {
        [](auto& d) { d.Click(IDCANCEL); },
        [](auto& d) { d.PressEscape(); },
        [](auto& d) { d.CloseFromSystemMenu(); },
    };
    for (const auto& end : ways) {
        Open();
        Fill(Old(), New());
        dialog.Click(IDC_CONSOLE);
        dialog.Click(IDC_EXECUTE);  // stops nowhere: the run also moves the names
        ASSERT_TRUE(ProfileExists());
        std::filesystem::remove(ProfileName());
        dialog.Type(IDC_OLDNAME, "changed");
        dialog.Click(IDC_COMPRESS);
        end(dialog);
        EXPECT_TRUE(dialog.Ended());
        EXPECT_EQ(dialog.Result(), IDCANCEL);
        EXPECT_FALSE(ProfileExists());
    }
}

TEST_F(SheetboxTest, PlainBoxesToggleOnClickedOnlyAndTheAutomaticOneByItself) {
    Open();
    for (int id : {IDC_COMPRESS, IDC_DIFFONLY, IDC_CONSOLE, IDC_EDITORBOX}) {
        int before = dialog.Item(id).check;
        dialog.Click(id);
        EXPECT_EQ(dialog.Item(id).check, !before) << id;
        SHEETBOX(dialog.Handle(), WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(0, 1));
        EXPECT_EQ(dialog.Item(id).check, !before) << id << ": only BN_CLICKED toggles";
    }
    dialog.Click(IDC_BACKUP);
    EXPECT_EQ(dialog.Item(IDC_BACKUP).check, 1) << "toggled once, by the platform";
}

TEST_F(SheetboxTest, BrowseButtonsFillTheirFieldFromTheChoosers) {
    Open();
    dialog.Click(IDC_BACKUP);
    Fill("  /src/main.cpp", "/new/x.h", "  /out/dir/r.dat");

    dialog.file_answers = {std::nullopt};
    dialog.Click(IDC_BROWSEOLD);
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, "  /src/main.cpp") << "a cancel changes nothing";
    EXPECT_EQ(dialog.Item(IDC_BACKUP).check, 1);

    std::string chosen = "/chosen/" + std::string(100, 'c') + ".txt";
    dialog.file_answers = {chosen, "/picked/new.txt", "/picked/out.dat"};
    dialog.Click(IDC_BROWSEOLD);
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).text, chosen) << "a long chosen name goes in whole";
    EXPECT_EQ(dialog.Item(IDC_BACKUP).check, 0)
        << "choosing an old file turns the backup option off";
    dialog.Click(IDC_BACKUP);
    dialog.Click(IDC_BROWSENEW);
    EXPECT_EQ(dialog.Item(IDC_NEWNAME).text, "/picked/new.txt");
    EXPECT_EQ(dialog.Item(IDC_BACKUP).check, 1);
    dialog.Click(IDC_BROWSERESULT);
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, "/picked/out.dat");
    EXPECT_TRUE(dialog.Item(IDC_OLDNAME).items.empty()) << "histories change only at Execute";

    SHEETBOX(dialog.Handle(), WM_COMMAND, IDC_BROWSEOLD, MAKELONG(0, 1));
    ASSERT_EQ(dialog.file_calls.size(), 4u) << "only BN_CLICKED opens a chooser";

    const qimtest::FileDialogCall& open = dialog.file_calls[1];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.struct_size, 72u);
    EXPECT_EQ(open.owner, dialog.Handle());
    EXPECT_EQ(open.title, "旧ファイル選択");
    EXPECT_EQ(open.flags, 0x182Cu);
    EXPECT_EQ(open.filter_index, 1u);
    EXPECT_EQ(open.file, "");
    EXPECT_EQ(open.max_file, DWORD{kChosenMax + 1}) << "room for a name the dialog refuses";
    EXPECT_EQ(open.initial_dir, "/src");
    EXPECT_EQ(open.hook, &GOFNHOOK);
    EXPECT_EQ(dialog.file_calls[2].title, "新ファイル選択");
    EXPECT_EQ(dialog.file_calls[2].initial_dir, "/new");
    EXPECT_EQ(dialog.file_calls[2].filters[0],
              std::make_pair(std::string("*.h"), std::string("*.h")));

    const qimtest::FileDialogCall& save = dialog.file_calls[3];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.struct_size, 72u);
    EXPECT_EQ(save.title, "出力ファイル入力");
    EXPECT_EQ(save.flags, 0x082Eu) << "an existing result is chosen only after a question";
    EXPECT_EQ(save.filter_index, 0u);
    EXPECT_EQ(save.file, "QIMOUT.DAT") << "offered whatever the field held";
    EXPECT_EQ(save.initial_dir, "/out/dir");
    EXPECT_EQ(save.filters,
              (std::vector<std::pair<std::string, std::string>>{
                  {"すべてのﾌｧｲﾙ (*.*)", "*.*"}, {"テキスト ファイル (*.txt)", "*.txt"}}));
    EXPECT_EQ(save.hook, &GOFNHOOK);

    // A chosen name over the limit gets the box a typed one gets, and the field stays as it was;
    // a quoted field is a name to start from like any other.
    dialog.Type(IDC_RESULTNAME, "  \"/quoted dir/r.dat\" ");
    dialog.file_answers = {"/" + std::string(kNameMax, 'z')};
    dialog.Click(IDC_BROWSERESULT);
    EXPECT_EQ(dialog.file_calls.back().initial_dir, "/quoted dir");
    ASSERT_EQ(dialog.Boxes().size(), 1u);
    EXPECT_EQ(dialog.Boxes()[0].TextUtf8(),
              "QIMW : 結果ファイル名が長すぎます（" + kLimit + " " + kUnit + "まで）");
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).text, "  \"/quoted dir/r.dat\" ");
}

// A profile that cannot be stored in (a folder in its place; a read-only one, which is not
// rewritten) says so once, when the dialog ends, with the reason, however many keys and runs
// failed to be stored.
TEST_F(SheetboxTest, ProfileThatCannotBeStoredSaysSoOnceAtTheEnd) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool read_only;  // else a folder in its place
        std::string reason;
        // A read-only profile in UTF-16 with its mark, else in the ANSI code page.
        bool marked = true;
    };
    std::vector<Case> cases = {{"a folder", false, "フォルダです"}};
#ifdef _WIN32
    cases.push_back({"read-only", true, "書き込みが禁止されています"});
    // Not made UTF-16 either.
    cases.push_back({"read-only, without the mark", true, "書き込みが禁止されています", false});
#else
    // Permissions do not stop root.
    if (::geteuid() != 0) cases.push_back({"read-only", true, "アクセスが許可されていません"});
#endif
    // Writable again at the end, whatever fails, so that its folder can be removed.
    struct Writable {
        ~Writable() { Restore(); }
        void Restore() const {
            std::error_code ec;
            fs::permissions(name, fs::perms::owner_write, fs::perm_options::add, ec);
        }
        std::string name;
    } writable{ProfileName()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.ClearBoxes();
        writable.Restore();  // the case before left it read-only
        fs::remove_all(ProfileName());
        if (c.read_only) {
            if (c.marked)
                WriteProfile("[FILEINFO]\nFNOLD0=earlier.txt\n");
            else
                std::ofstream(ProfileName(), std::ios::binary)
                    << "[FILEINFO]\r\nFNOLD0=earlier.txt\r\n";
            fs::permissions(
                ProfileName(),
                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        } else {
            fs::create_directories(fs::path(ProfileName()));
        }
        const std::string before = c.read_only ? qimtest::ReadFile(ProfileName()) : "";
        Open();
        Fill(Old(), New());
        dialog.Click(IDC_EXECUTE);
        dialog.Click(IDC_EXECUTE);
        EXPECT_TRUE(dialog.Boxes().empty()) << "nothing said while the dialog is open";
        dialog.Click(IDCANCEL);
        EXPECT_TRUE(dialog.Ended());
        ASSERT_EQ(dialog.Boxes().size(), 1u);
        EXPECT_EQ(dialog.Boxes()[0].TextUtf8(),
                  "QIMW : 設定ファイル(" + ProfileName() + ")に保存出来ませんでした\n" + c.reason);
        EXPECT_EQ(dialog.Boxes()[0].CaptionUtf8(), "設定ファイル");
        if (c.read_only) {
            EXPECT_EQ(qimtest::ReadFile(ProfileName()), before) << "not rewritten";
            EXPECT_EQ(fs::status(ProfileName()).permissions() & fs::perms::owner_write,
                      fs::perms::none)
                << "still read-only";
        } else {
            EXPECT_TRUE(fs::is_directory(ProfileName()));
        }

        dialog.ClearBoxes();
        Open();
        dialog.Click(IDCANCEL);
        EXPECT_TRUE(dialog.Boxes().empty()) << "a dialog that stored nothing says nothing";
    }
}

// A run whose result could not be written has failed: the names are not stored, the editor does
// not start and the console is not titled, on both platforms alike.
TEST_F(SheetboxTest, RunWhoseResultCannotBeWrittenStoresNothingAndStartsNoEditor) {
    const std::string folder = work.Name("a folder");
    std::filesystem::create_directory(folder);
    Open();
    Fill(Old(), New(), folder);
    dialog.Type(IDC_EDITOR, "myedit");
    SetBox(IDC_EDITORBOX, true);
    SetBox(IDC_CONSOLE, true);
    dialog.QueueAnswer(IDCANCEL);
    dialog.Click(IDC_EXECUTE);
    ASSERT_EQ(dialog.Boxes().size(), 1u);
    EXPECT_EQ(dialog.Boxes()[0].TextUtf8(),
              "QIMW : ファイル(" + folder + ")が作成出来ません\nフォルダです");
    EXPECT_TRUE(dialog.started_programs.empty()) << "no editor for a result never written";
    EXPECT_FALSE(ProfileExists()) << "the names of a failed run are not stored";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(SheetboxTest, EditorGetsTheResultNameAsOneArgument) {
#ifdef _WIN32  // a Windows name cannot hold a double quote
    std::string result = work.Name("a b;$(touch x)'&.txt");
#else
    std::string result = work.Name("a b;$(touch x)'\"&.txt");
#endif
    struct Case {
        bool editor_box;
        std::string new_name;
        bool started;
    };
    const Case cases[] = {
        {true, New(), true}, {false, New(), false}, {true, work.Name("none"), false}};
    for (const Case& c : cases) {
        dialog.started_programs.clear();
        dialog.ClearBoxes();
        Open();
        Fill(Old(), c.new_name, result);
        dialog.Type(IDC_EDITOR, "  myedit -n +1");
        SetBox(IDC_EDITORBOX, c.editor_box);
        dialog.Click(IDC_EXECUTE);
        if (c.started) {
            EXPECT_EQ(dialog.started_programs,
                      (std::vector<std::vector<std::string>>{{"myedit", "-n", "+1", result}}));
        } else {
            EXPECT_TRUE(dialog.started_programs.empty());
        }
    }
}

// Names pasted in double quotes ("copy as path") open and enter the histories without them; an
// editor in double quotes may have blanks in its name.
TEST_F(SheetboxTest, QuotedNamesStandWithoutTheirQuotesAndAQuotedEditorKeepsItsBlanks) {
    const std::string old_name = Old(), new_name = New(), result = work.Name("out put.txt");
    Open();
    Fill("  \"" + old_name + "\"  ", "\"" + new_name + "\"", " \"" + result + "\"");
    dialog.Type(IDC_EDITOR, " \"/opt/my editor/ed\" -n");
    SetBox(IDC_EDITORBOX, true);
    dialog.Click(IDC_EXECUTE);
    EXPECT_TRUE(dialog.Boxes().empty());
    EXPECT_EQ(qimtest::ReadFile(result),
              "!DL     2.      > old two\r\n!AD          2. > new two\r\n");
    EXPECT_EQ(dialog.Item(IDC_OLDNAME).items, (Items{old_name}));
    EXPECT_EQ(dialog.Item(IDC_NEWNAME).text, new_name);
    EXPECT_EQ(dialog.Item(IDC_RESULTNAME).items, (Items{result}));
    EXPECT_EQ(dialog.started_programs,
              (std::vector<std::vector<std::string>>{{"/opt/my editor/ed", "-n", result}}));
    EXPECT_NE(Profile().find("\"/opt/my editor/ed\" -n\n"), std::string::npos)
        << "the editor field is stored with its quotes";
}

// The editor really starts: its command line is split at blanks, and the result name, blanks and
// shell characters included, arrives as one argument with no shell in between.
TEST_F(SheetboxTest, EditorStartsWithoutAShell) {
    std::string record = work.Name("args");
    qimtest::ScopedEnv args_file("QIMTEST_ARGS_FILE", record);
    // The editor goes in under a short name, wherever the build tree is.
#ifdef _WIN32
    std::filesystem::copy_file(QIM_ARGV_RECORDER, work.Name("ed.exe"));
    // No Windows name holds '|'; '&', '^' and '%' are what the command interpreter would take.
    std::string result = work.Name("r b;$(touch pwned)`touch pwned2`&^%PATH%\"q.txt");
    result.erase(result.find('"'), 1);  // nor '"': the backslash before it stays
#else
    std::filesystem::create_symlink(QIM_ARGV_RECORDER, work.Name("ed"));
    std::string result = work.Name("r b;$(touch pwned)`touch pwned2`&|.txt");
#endif
    Open();
    Fill(Old(), New(), result);
    dialog.Type(IDC_EDITOR, work.Name("ed") + " -x");
    SetBox(IDC_EDITORBOX, true);
    dialog.really_start_programs = true;
    dialog.Click(IDC_EXECUTE);
    ASSERT_EQ(dialog.started_programs.size(), 1u);
    // The editor is not waited for; it writes its record and ends at once.
    for (int i = 0; i < 500 && qimtest::ReadFile(record).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(qimtest::ReadFile(record), std::string("-x") + '\0' + result + '\0');
    EXPECT_FALSE(std::filesystem::exists(work.Name("pwned")));
    EXPECT_FALSE(std::filesystem::exists(work.Name("pwned2")));
}

struct EditorFailure {
    const char* name;
    const char* editor;  // in the work folder
    const char* reason;
};

void PrintTo(const EditorFailure& c, std::ostream* os) { *os << c.name; }

class EditorStartFails : public SheetboxTest,
                         public ::testing::WithParamInterface<EditorFailure> {};

// An editor that cannot be started gets one stop box naming it and the reason; the run itself
// stays a success: its result is written and its settings stored.
TEST_P(EditorStartFails, GivesAStopBoxAndKeepsTheRun) {
    work.Write("plain.txt", "not a program\n");
    std::filesystem::create_directory(work.Name("folder"));
    std::string editor = work.Name(GetParam().editor);
    std::string result = work.Name("result.txt");
    Open();
    Fill(Old(), New(), result);
    dialog.Type(IDC_EDITOR, editor);
    SetBox(IDC_EDITORBOX, true);
    dialog.really_start_programs = true;
    dialog.Click(IDC_EXECUTE);
    ASSERT_EQ(dialog.Boxes().size(), 1u);
    const win::scripted::Box& box = dialog.Boxes()[0];
    EXPECT_EQ(box.CaptionUtf8(), "エディタ起動");
    EXPECT_EQ(box.TextUtf8(),
              "QIMW : エディタ(" + editor + ")が起動出来ません\n" + GetParam().reason);
    EXPECT_EQ(box.Icon(), MB_ICONSTOP);
    EXPECT_EQ(box.Buttons(), MB_OK);
    EXPECT_EQ(box.owner, dialog.Handle());
    EXPECT_EQ(qimtest::ReadFile(result),
              "!DL     2.      > old two\r\n!AD          2. > new two\r\n");
    EXPECT_NE(Profile().find("EDITOR=" + editor + "\n"), std::string::npos) << Profile();
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorStartFails,
    ::testing::Values(
        EditorFailure{"NoSuchProgram", "no-such-editor", "そのようなファイルはありません"},
#ifdef _WIN32
        // The system's reasons: no program format (11), and no such file (2) for a
        // name behind a file.
        EditorFailure{"NotExecutable", "plain.txt", "実行できる形式のファイルではありません"},
        EditorFailure{"AFolder", "folder", "アクセスが許可されていません"},
        EditorFailure{"BehindAFile", "plain.txt/editor", "そのようなファイルはありません"}),
#else
        EditorFailure{"NotExecutable", "plain.txt", "アクセスが許可されていません"},
        EditorFailure{"AFolder", "folder", "アクセスが許可されていません"},
        EditorFailure{"BehindAFile", "plain.txt/editor", "そのようなフォルダはありません"}),
#endif
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetboxTest, EntryPointRunsDialogOneAndReturnsZero) {
    RegisterResources();
    dialog.on_dialog = [](qimtest::ScriptedDialog& d) {
        EXPECT_EQ(d.Item(IDC_EXECUTE).text, "実行");
        d.PressEscape();
    };
    char cmdline[] = "";
    EXPECT_EQ(WinMain(reinterpret_cast<HINSTANCE>(1), nullptr, cmdline, SW_SHOWNORMAL), 0);
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Result(), IDCANCEL);
}

// The main dialog paints list boxes grey too and leaves only edit fields white; the file dialogs
// leave lists white as well.
TEST_F(SheetboxTest, DialogAndHookAnswerTheLightGreyLook) {
    Open();
    HDC dc = reinterpret_cast<HDC>(0x77);
    HGDIOBJ grey = GetStockObject(LTGRAY_BRUSH);
    struct Proc {
        const char* name;
        std::function<INT_PTR(UINT, WPARAM, LPARAM)> call;
        std::vector<UINT> white;
    };
    HWND h = dialog.Handle();
    const Proc procs[] = {
        {"SHEETBOX",
         [h](UINT m, WPARAM w, LPARAM l) { return SHEETBOX(h, m, w, l); },
         {CTLCOLOR_EDIT}},
        {"GOFNHOOK",
         [h](UINT m, WPARAM w, LPARAM l) { return static_cast<INT_PTR>(GOFNHOOK(h, m, w, l)); },
         {CTLCOLOR_EDIT, CTLCOLOR_LISTBOX}},
    };
    for (const Proc& p : procs) {
        for (UINT type = CTLCOLOR_MSGBOX; type <= CTLCOLOR_STATIC; ++type) {
            dialog.bk_modes.clear();
            INT_PTR answer = p.call(WM_CTLCOLOR, reinterpret_cast<WPARAM>(dc),
                                    MAKELONG(0x123, static_cast<WORD>(type)));
            bool white = std::find(p.white.begin(), p.white.end(), type) != p.white.end();
            if (white) {
                EXPECT_EQ(answer, 0) << p.name << " type " << type;
                EXPECT_TRUE(dialog.bk_modes.empty()) << p.name << " type " << type;
            } else {
                EXPECT_EQ(answer, reinterpret_cast<INT_PTR>(grey)) << p.name << " type " << type;
                EXPECT_EQ(dialog.bk_modes, (std::vector<std::pair<HDC, int>>{{dc, TRANSPARENT}}))
                    << p.name;
            }
        }
        dialog.fills.clear();
        EXPECT_EQ(p.call(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1) << p.name;
        ASSERT_EQ(dialog.fills.size(), 1u) << p.name;
        EXPECT_EQ(dialog.fills[0].dc, dc);
        EXPECT_EQ(dialog.fills[0].brush, grey);
        EXPECT_EQ(dialog.fills[0].rect.right, qimtest::ScriptedDialog::kClientRect.right);
        EXPECT_EQ(dialog.fills[0].rect.bottom, qimtest::ScriptedDialog::kClientRect.bottom);
        EXPECT_EQ(p.call(WM_SETTEXT, 0, 0), 0) << p.name << ": other messages are left alone";
    }
}

}  // namespace

// Started from a file manager, qimw has nobody reading its standard error: a command line it
// cannot take is said in a stop box as well.
TEST_F(SheetboxTest, CommandLineProblemIsShownInAStopBox) {
    std::ostringstream out, err;
    qimw::StartRequest request;
    ASSERT_EQ(qimw::ParseCommandLine({"a", "b", "c", "d"}, request, out, err), 2);
    qimw::ShowCommandLineProblem(err.str());
    ASSERT_EQ(dialog.Boxes().size(), 1u);
    const auto& box = dialog.Boxes()[0];
    EXPECT_EQ(box.TextUtf8(), "QIMW : コマンドラインの指定を受け付けられません\n" +
                                  err.str().substr(0, err.str().find('\n')));
    EXPECT_EQ(box.CaptionUtf8(), "コマンドライン");
    EXPECT_EQ(box.Icon(), static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(box.Buttons(), static_cast<UINT>(MB_OK));
}
