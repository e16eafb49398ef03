#include "win/scripted.h"
#include "win/text.h"

namespace win::scripted {

std::string Box::TextUtf8() const { return ShownName(text); }
std::string Box::CaptionUtf8() const { return ShownName(caption); }

ScriptedBackend::ScriptedBackend() = default;
ScriptedBackend::~ScriptedBackend() = default;

void ScriptedBackend::QueueAnswer(int answer) { answers_.push_back(answer); }
void ScriptedBackend::QueueAnswers(std::initializer_list<int> answers) {
    for (int a : answers) answers_.push_back(a);
}

std::vector<std::string> ScriptedBackend::BoxTextsUtf8() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes_) texts.push_back(b.TextUtf8());
    return texts;
}

int ScriptedBackend::UnexpectedBoxes() const {
    int n = 0;
    for (const auto& b : boxes_) n += b.unexpected ? 1 : 0;
    return n;
}

int ScriptedBackend::MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Box box;
    box.text = text ? text : "";
    box.caption_null = caption == nullptr;
    box.caption = caption ? caption : "";
    box.type = type;
    box.owner = owner;
    if ((type & MB_TYPEMASK) == MB_OK) {
        box.answer = IDOK;
    } else if (!answers_.empty()) {
        box.answer = answers_.front();
        answers_.pop_front();
    } else {
        box.unexpected = true;
        box.answer = IDCANCEL;
    }
    boxes_.push_back(box);
    return box.answer;
}

void FaultEnv::FailBlockRequests(Fault f) {
    block_fault_ = f;
    block_base_ = block_requests_;
}

bool FaultEnv::RefuseBlockRequest() {
    ++block_requests_;
    bool hit = Hits(block_fault_, block_requests_ - block_base_);
    injected_ += hit;
    return hit;
}

HGLOBAL FaultEnv::GlobalAlloc(UINT flags, DWORD bytes) {
    return RefuseBlockRequest() ? nullptr : EnvWrapper::GlobalAlloc(flags, bytes);
}

HGLOBAL FaultEnv::GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    if (block == nullptr) return nullptr;
    return RefuseBlockRequest() ? nullptr : EnvWrapper::GlobalReAlloc(block, bytes, flags);
}

LPVOID FaultEnv::HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    return RefuseBlockRequest() ? nullptr : EnvWrapper::HeapAlloc(heap, flags, bytes);
}

void ScriptedBackend::FailBlockRequests(Fault f) { env_.FailBlockRequests(f); }
void ScriptedBackend::FailOpens(Fault f) {
    open_fault_ = f;
    open_base_ = 0;
}
void ScriptedBackend::FailReads(Fault f) {
    read_fault_ = f;
    read_base_ = reads_;
}
void ScriptedBackend::ShortWrites(Fault f) {
    write_fault_ = f;
    write_base_ = writes_;
}
void ScriptedBackend::FailReservations(Fault f, bool full_disk) {
    reserve_fault_ = f;
    reserve_base_ = reservations_;
    fills_disk_ = full_disk;
    disk_full_ = false;
}
void ScriptedBackend::ClearFaults() {
    env_.ClearFaults();
    open_fault_ = read_fault_ = write_fault_ = reserve_fault_ = Fault{};
    fills_disk_ = disk_full_ = false;
}

WORD ScriptedBackend::OpenFault(LPCSTR name, UINT) {
    ++opens_;
    if (open_fault_.first == 0) return 0;
    std::string_view n = name ? name : "";
    if (!open_fault_.name_filter.empty() &&
        n.find(open_fault_.name_filter) == std::string_view::npos)
        return 0;
    ++open_base_;  // counts only the opens the fault looks at
    if (!Hits(open_fault_, open_base_)) return 0;
    ++injected_;
    return open_fault_.code;
}

bool ScriptedBackend::ReadFault(HFILE) {
    ++reads_;
    bool hit = Hits(read_fault_, reads_ - read_base_);
    injected_ += hit;
    return hit;
}

UINT ScriptedBackend::WriteLimit(HFILE, UINT count) {
    ++writes_;
    if (disk_full_) {
        ++injected_;
        return 0;
    }
    if (!Hits(write_fault_, writes_ - write_base_)) return count;
    ++injected_;
    UINT by = write_fault_.short_by == 0 ? 1 : write_fault_.short_by;
    return count > by ? count - by : 0;
}

bool ScriptedBackend::ReservationFault(std::int64_t) {
    ++reservations_;
    bool hit = Hits(reserve_fault_, reservations_ - reserve_base_);
    injected_ += hit;
    if (hit && fills_disk_) disk_full_ = true;
    return hit;
}

void ScriptedBackend::ErrorModeChanged(UINT mode) { ++(mode != 0 ? prompts_off_ : prompts_on_); }

void ScriptedBackend::ConsoleOpen() { ++console_opens_; }
void ScriptedBackend::ConsoleWrite(std::string_view text, TextEncoding encoding) {
    console_.append(text);
    console_pieces_.push_back({std::string(text), encoding});
}

UINT ScriptedBackend::StartProgram(const std::vector<std::string>& argv, UINT show) {
    started_programs.push_back(argv);
    if (really_start_programs) return Backend::StartProgram(argv, show);
    return 33;
}

}  // namespace win::scripted
