// What is decided about each input file and held for the whole run: its line end and encoding,
// and the version its first open found, so that every pass reads the same file the same way; and
// whether the run met trouble the user was told of.
#include "file_traits.h"

#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "engine_files.h"
#include "file_boxes.h"
#include "messages.h"
#include "win/win.h"

namespace {

// The traits of the open input files, by handle; an entry stands until its handle is opened again.
std::vector<std::pair<int16_t, FileTraits>> g_open_traits;
// While a run lasts, the traits decided for each name.
bool g_keep_traits = false;
std::vector<std::pair<std::string, FileTraits>> g_named_traits;
// While a run lasts, the version of each file that its first open found, by name, and the version
// of each open input file, by handle: a later pass over another version would list lines of one
// version under the numbers of the other.
std::vector<std::pair<std::string, win::FileIdentity>> g_named_versions;
std::vector<std::pair<int16_t, win::FileIdentity>> g_open_versions;
win::DWORD g_boxes_before_run = 0;
win::DWORD g_retries_before_run = 0;

FileTraits DecideTraits(win::HFILE file) {
    const RunSettings& settings = CurrentRunSettings();
    FileTraits traits;
    // The mode alone decides the line end: no byte of the file can change how the rest is read.
    traits.line_end = settings.line_ends == LineEndMode::kCr ? LineEnd::kCr : LineEnd::kLf;
    if (settings.encoding) {
        traits.encoding = *settings.encoding;
        return traits;
    }
    win::TextFileFacts facts;
    // A file that cannot be read through is shown as code page 932; its reads will tell the user.
    if (win::ExamineTextFile(file, &facts)) traits.encoding = facts.encoding;
    return traits;
}

}  // namespace

namespace filetraits {

bool SameVersion(const char* name, win::HFILE file) {
    if (!g_keep_traits) return true;
    win::FileIdentity now;
    if (!win::IdentifyFile(file, &now)) return true;
    const auto handle = static_cast<int16_t>(file);
    std::erase_if(g_open_versions, [handle](const auto& v) { return v.first == handle; });
    g_open_versions.emplace_back(handle, now);
    for (const auto& [kept, version] : g_named_versions)
        if (kept == name) return version == now;
    g_named_versions.emplace_back(name, now);
    return true;
}

void ShowChanged(const char* name) {
    fileboxes::ShowFileMessage(qimtext::kChangedDuringRun, name, qimtext::kReadCaption, win::MB_OK);
}

void RecordTraits(const char* name, win::HFILE file) {
    FileTraits traits;
    bool known = false;
    if (g_keep_traits) {
        for (const auto& [kept, t] : g_named_traits) {
            if (kept == name) {
                traits = t;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        traits = DecideTraits(file);
        if (g_keep_traits) g_named_traits.emplace_back(name, traits);
    }
    const auto handle = static_cast<int16_t>(file);
    for (auto& [h, t] : g_open_traits) {
        if (h == handle) {
            t = traits;
            return;
        }
    }
    g_open_traits.emplace_back(handle, traits);
}

}  // namespace filetraits

FileTraits TraitsOf(int16_t file) {
    for (const auto& [h, t] : g_open_traits)
        if (h == file) return t;
    return FileTraits{};
}

void BeginFileTraits() {
    g_named_traits.clear();
    g_named_versions.clear();
    g_open_versions.clear();
    g_boxes_before_run = win::MessageBoxesShown();
    g_retries_before_run = win::MessageBoxesRetried();
    g_keep_traits = true;
}

void EndFileTraits() {
    g_named_traits.clear();
    g_named_versions.clear();
    g_open_versions.clear();
    g_keep_traits = false;
}

bool RunHadTrouble() { return win::MessageBoxesShown() != g_boxes_before_run; }

bool RunTroubleMended() {
    return win::MessageBoxesShown() - g_boxes_before_run ==
           win::MessageBoxesRetried() - g_retries_before_run;
}

bool InputUnchanged(int16_t file, const char* name) {
    win::FileIdentity now;
    for (const auto& [h, version] : g_open_versions) {
        if (h != file) continue;
        if (!win::IdentifyFile(file, &now) || now == version) return true;
        filetraits::ShowChanged(name);
        return false;
    }
    return true;
}
