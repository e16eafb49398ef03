// The file choosers: directory parts, the open-file filter list built from the current name, and
// what comes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "qimw.h"
#include "scripted_dialog.h"
#include "test_support.h"

namespace {

using qimtest::Cp932;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// DirectoryPart cuts the name in place, so each case gets a writable copy. The separator itself
// goes, except after a drive: "d:/main.txt" keeps "d:/". "/r.dat" becomes empty, just like a name
// with no separator, and "//x" loses only its second slash.
TEST(DirectoryPartTest, CutsAtTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/src/main.txt", "/src"}, {"d:/main.txt", "d:/"}, {"/r.dat", ""}, {"r.dat", ""},
        {"/out/dir/", "/out/dir"}, {"a/b/c", "a/b"},       {"", ""},       {"//x", "/"},
    };
    for (const auto& [name, dir] : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", name);
        DirectoryPart(buf);
        EXPECT_STREQ(buf, dir) << name;
    }
}

class ChooserTest : public ::testing::Test {
  protected:
    // Runs after each test, even one ended early by an ASSERT: a queued answer that no chooser
    // took fails the test, as does an unexpected box.
    void TearDown() override {
        EXPECT_EQ(dialog.UnexpectedBoxes(), 0);
        EXPECT_EQ(dialog.PendingAnswers(), 0u);
    }
    qimtest::ScriptedDialog dialog;
};

TEST_F(ChooserTest, OpenFilterListAndFolderFollowTheCurrentName) {
    const Pairs fixed = {
        {"ｿｰｽﾌｧｲﾙ (*.c,*.cpp)", "*.c;*.cpp"}, {"ﾍﾀﾞｰﾌｧｲﾙ (*.h)", "*.h"},
        {"ﾊﾞｯｸﾌｧｲﾙ (*.bak)", "*.bak"},        {"テキスト ファイル (*.txt)", "*.txt"},
        {"すべてのﾌｧｲﾙ (*.*)", "*.*"},
    };
    struct Case {
        const char* name;
        const char* dir;
        // An empty string differs from nullptr: "FILE." still adds a pair, "*.". A dot in a folder
        // counts too, but the text ends where the folder does: "/v1.2/MAKEFILE" gives "2", not
        // "2/M".
        const char* extension;  // nullptr: no extension pair
    };
    const Case cases[] = {
        {"/src/MAIN.CPP", "/src", "CPP"},
        {"MAIN.CPPX", "", "CPP"},
        {"/MAKEFILE", "", nullptr},
        {"d:/MAKEFILE", "d:/", nullptr},
        {"/v1.2/MAKEFILE", "/v1.2", "2"},
        {"FILE.", "", ""},
        {"", "", nullptr},
        // The extension is cut to three characters without shortening the folder it lies in.
        {"/proj.files/readme", "/proj.files", "fil"},
        {"/a.b/c/d", "/a.b/c", "b/c"},
    };
    for (const Case& c : cases) {
        // Calls pile up in the dialog, so without this the size check and index 0 would meet an
        // earlier case's call. No answer is queued, which the chooser sees as a cancel.
        dialog.file_calls.clear();
        EXPECT_EQ(ChooseInputFile(nullptr, 1, c.name), nullptr) << "cancelled";
        ASSERT_EQ(dialog.file_calls.size(), 1u);
        const qimtest::FileDialogCall& call = dialog.file_calls[0];
        EXPECT_EQ(call.initial_dir, c.dir) << c.name;
        Pairs expected = fixed;
        if (c.extension) {
            std::string pattern = std::string("*.") + c.extension;
            // The added pair uses the pattern as its label and goes first, so index 1 selects it;
            // without one, index 1 is the C source pair.
            expected.insert(expected.begin(), {pattern, pattern});
        }
        EXPECT_EQ(call.filters, expected) << c.name;
        EXPECT_EQ(call.filter_index, 1u) << "the first pair is selected";
    }
}

TEST_F(ChooserTest, ChosenNamesComeBackWholeUntilTheNextCall) {
    // Longer than the dialog holds: the chooser hands it back whole for the dialog to refuse.
    std::string long_name = "/" + std::string(qimw::kChosenMax - 1, 'x');
    // Taken in order, one per call; the fourth call below finds none left and returns nullptr.
    dialog.file_answers = {long_name, "/second.txt", "/picked/out.dat"};
    char* first = ChooseInputFile(nullptr, 0, "");
    ASSERT_NE(first, nullptr);
    // Must be compared before the second call, which overwrites the text that first points to.
    EXPECT_EQ(std::string(first), long_name);
    EXPECT_EQ(dialog.file_calls[0].title, "旧ファイル選択");
    char* second = ChooseInputFile(nullptr, 1, "/x/y.z");
    EXPECT_EQ(second, first) << "the open choosers share one buffer";
    EXPECT_STREQ(second, "/second.txt");
    EXPECT_EQ(dialog.file_calls[1].file, "") << "the buffer is emptied before each call";

    char* result = ChooseResultFile(nullptr, "/picked");
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "/picked/out.dat");
    EXPECT_STREQ(second, "/second.txt") << "the save chooser has a buffer of its own";
    EXPECT_EQ(ChooseResultFile(nullptr, ""), nullptr);
    EXPECT_EQ(dialog.file_calls.back().initial_dir, "");
    // The default name is offered again, although the previous call returned "/picked/out.dat".
    EXPECT_EQ(dialog.file_calls.back().file, "QIMOUT.DAT");
}

}  // namespace
