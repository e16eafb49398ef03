// Helpers shared by the tests of every layer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "win/scripted.h"

namespace qimtest {

// A test that runs on the scripted backend and fails on any message box it did not expect or any
// queued answer it did not use.
class ScriptedTest : public ::testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(backend.UnexpectedBoxes(), 0)
            << "a message box appeared that the test did not expect";
        EXPECT_EQ(backend.PendingAnswers(), 0u) << "queued answers were not used";
    }
    win::scripted::ScopedScriptedBackend backend;
};

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to a file in the folder and returns its full name.
    std::string Write(std::string_view name, std::string_view bytes) const;
    // Names are UTF-8, whatever the system's code page is.
    std::string Name(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

// The variable that names the user's configuration folder, where profile files live.
#ifdef _WIN32
inline constexpr const char* kConfigFolderVariable = "APPDATA";
#else
inline constexpr const char* kConfigFolderVariable = "XDG_CONFIG_HOME";
#endif

// Sets an environment variable for the scope and puts the old value back at its end.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    static void Set(const char* name, const char* value);  // null removes the variable
    std::string name_, old_;
    bool had_;
};

// A small tmpfs mounted on an existing folder for the scope, to make a disk run full. Mounting
// needs root; ok() tells whether it worked.
class ScopedTmpfs {
  public:
    ScopedTmpfs(const std::filesystem::path& at, const std::string& size);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool ok() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_;
};

std::string ReadFile(const std::string& name);
// A profile file's text as UTF-8 with LF line ends, and a profile file written from such text. On
// Windows the file holds UTF-16 with CR LF line ends, as the system's profile calls keep it.
std::string ReadProfileFile(const std::string& name);
void WriteProfileFile(const std::string& name, std::string_view utf8);
// Code page 932 bytes of a UTF-8 literal, for file content in that code page.
std::string Cp932(std::string_view utf8);

}  // namespace qimtest
