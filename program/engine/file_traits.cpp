// What is decided about each input file and held for the whole run: its line end and encoding,
// and the version its first open found, so that every pass reads the same file the same way; and
// whether the run met trouble the user was told of.
#include "file_traits.h"

#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "engine_files.h"
#include "engine_run.h"
#include "file_boxes.h"
#include "messages.h"
#include "win/win.h"

namespace {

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

bool SameVersion(FileWork& files, const char* name, win::HFILE file) {
    if (!files.keep_traits) return true;
    win::FileIdentity now;
    if (!win::IdentifyFile(file, &now)) return true;
    const auto handle = static_cast<int16_t>(file);
    std::erase_if(files.open_versions, [handle](const auto& v) { return v.first == handle; });
    files.open_versions.emplace_back(handle, now);
    for (const auto& [kept, version] : files.named_versions)
        if (kept == name) return version == now;
    files.named_versions.emplace_back(name, now);
    return true;
}

void ShowChanged(const char* name) {
    fileboxes::ShowFileMessage(qimtext::kChangedDuringRun, name, qimtext::kReadCaption, win::MB_OK);
}

void RecordTraits(FileWork& files, const char* name, win::HFILE file) {
    FileTraits traits;
    bool known = false;
    if (files.keep_traits) {
        for (const auto& [kept, t] : files.named_traits) {
            if (kept == name) {
                traits = t;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        traits = DecideTraits(file);
        if (files.keep_traits) files.named_traits.emplace_back(name, traits);
    }
    const auto handle = static_cast<int16_t>(file);
    for (auto& [h, t] : files.open_traits) {
        if (h == handle) {
            t = traits;
            return;
        }
    }
    files.open_traits.emplace_back(handle, traits);
}

}  // namespace filetraits

FileTraits TraitsOf(const Run& run, int16_t file) {
    for (const auto& [h, t] : run.files.open_traits)
        if (h == file) return t;
    return FileTraits{};
}

void BeginFileTraits(Run& run) {
    FileWork& files = run.files;
    files.named_traits.clear();
    files.named_versions.clear();
    files.open_versions.clear();
    files.boxes_before_run = win::MessageBoxesShown();
    files.retries_before_run = win::MessageBoxesRetried();
    files.keep_traits = true;
}

void EndFileTraits(Run& run) {
    FileWork& files = run.files;
    files.named_traits.clear();
    files.named_versions.clear();
    files.open_versions.clear();
    files.keep_traits = false;
}

bool RunHadTrouble(const Run& run) {
    return win::MessageBoxesShown() != run.files.boxes_before_run;
}

bool RunTroubleMended(const Run& run) {
    return win::MessageBoxesShown() - run.files.boxes_before_run ==
           win::MessageBoxesRetried() - run.files.retries_before_run;
}

bool InputUnchanged(Run& run, int16_t file, const char* name) {
    win::FileIdentity now;
    for (const auto& [h, version] : run.files.open_versions) {
        if (h != file) continue;
        if (!win::IdentifyFile(file, &now) || now == version) return true;
        filetraits::ShowChanged(name);
        return false;
    }
    return true;
}
