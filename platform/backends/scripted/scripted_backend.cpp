/*
 * Stands in for the user, the console and the failing machine in tests. ScriptedBackend records
 * message boxes, console output and started programs, and answers boxes from a queue. FaultEnv
 * sits between the code under test and the wrapped Env: each call it watches raises a counter, is
 * compared with the armed fault, and either fails or goes on to EnvWrapper. Arming a fault notes
 * the counter's present value, so faults count from that moment while the totals run on. A read
 * failed in place is remembered as well, so that the same read made the other way fails too
 * without counting twice.
 */
#include "win/scripted.h"
#include "win/text.h"

namespace win::scripted {

std::string Box::TextUtf8() const { return ShownName(text); }
std::string Box::CaptionUtf8() const { return ShownName(caption); }

ScriptedBackend::ScriptedBackend(bool in_place) : env_(HostEnv(), in_place) {}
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

// With IDYES queued, an OK box leaves the queue alone, the next MB_YESNO box gets IDYES, and one
// after that gets IDCANCEL and is marked unexpected. A queued answer is returned as it is, without
// a check that the box has such a button.
int ScriptedBackend::MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Box box;
    box.text = text ? text : "";
    // A null caption is stored as an empty string, so this flag is what tells the two apart.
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
    // After 10 requests the base is 10, so Nth(3) hits request 13.
    block_base_ = block_requests_;
}
void FaultEnv::FailOpens(Fault f) {
    open_fault_ = f;
    // Opens start from zero in a counter of their own, because opens_ also counts those the name
    // filter passes over.
    open_base_ = 0;
}
void FaultEnv::FailReads(Fault f) {
    read_fault_ = f;
    read_base_ = reads_;
}
void FaultEnv::FailDiskReads(Fault f) {
    disk_read_fault_ = f;
    disk_read_base_ = disk_reads_;
}
void FaultEnv::ShortWrites(Fault f) {
    write_fault_ = f;
    write_base_ = writes_;
}
void FaultEnv::FailReservations(Fault f, bool full_disk) {
    reserve_fault_ = f;
    reserve_base_ = reservations_;
    fills_disk_ = full_disk;
    // Arming again also ends a full disk left by an earlier fault.
    disk_full_ = false;
}
void FaultEnv::ClearFaults() {
    // A default Fault has first = 0 and so never hits. The counters keep their totals.
    block_fault_ = open_fault_ = read_fault_ = disk_read_fault_ = write_fault_ = reserve_fault_ =
        Fault{};
    fills_disk_ = disk_full_ = false;
}

bool FaultEnv::RefuseBlockRequest() {
    // Counted before the test, so the first request after arming is number 1. Refused requests
    // count too.
    ++block_requests_;
    bool hit = Hits(block_fault_, block_requests_ - block_base_);
    injected_ += hit;
    return hit;
}

HGLOBAL FaultEnv::GlobalAlloc(UINT flags, DWORD bytes) {
    return RefuseBlockRequest() ? nullptr : EnvWrapper::GlobalAlloc(flags, bytes);
}

HGLOBAL FaultEnv::GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    // A null block is turned away before it counts as a request, so it cannot use up a fault.
    if (block == nullptr) return nullptr;
    return RefuseBlockRequest() ? nullptr : EnvWrapper::GlobalReAlloc(block, bytes, flags);
}

LPVOID FaultEnv::HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    return RefuseBlockRequest() ? nullptr : EnvWrapper::HeapAlloc(heap, flags, bytes);
}

// With Named("b") and Nth(2), opens of a, b, a, b leave the first three alone and fail the fourth.
// The callers take 0 as leave to go on, so an open fault needs a nonzero Code.
WORD FaultEnv::OpenFault(LPCSTR name) {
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

HFILE FaultEnv::FailOpen(OFSTRUCT* of, WORD code) {
    if (of) {
        *of = OFSTRUCT{};
        of->cBytes = static_cast<BYTE>(sizeof *of);
        of->nErrCode = code;
    }
    return HFILE_ERROR;
}

HFILE FaultEnv::OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
    // A null or empty name goes straight to the wrapped Env and is not counted as an open.
    if (name == nullptr || *name == '\0') return EnvWrapper::OpenFile(name, of, style);
    if (WORD code = OpenFault(name)) return FailOpen(of, code);
    return EnvWrapper::OpenFile(name, of, style);
}

HFILE FaultEnv::CreateResult(LPCSTR name, OFSTRUCT* of) {
    if (name == nullptr || *name == '\0') return EnvWrapper::CreateResult(name, of);
    if (WORD code = OpenFault(name)) return FailOpen(of, code);
    return EnvWrapper::CreateResult(name, of);
}

UINT FaultEnv::Read(HFILE file, void* buf, UINT count) {
    // If read 3 failed in place, the _lread that follows on that file fails as well and reads_
    // stays at 3. The note is cleared by any read, so it fails one such read only.
    bool hit = file == failed_in_place_;  // the read that failed in place, made again
    failed_in_place_ = HFILE_ERROR;
    if (!hit) {
        ++reads_;
        hit = Hits(read_fault_, reads_ - read_base_);
        injected_ += hit;
    }
    // Kept for LastReadError, which must give the fault's code after a faulted read and the
    // wrapped Env's after a real one.
    last_read_faulted_ = hit;
    if (hit) return static_cast<UINT>(HFILE_ERROR);
    return EnvWrapper::Read(file, buf, count);
}

const char* FaultEnv::ReadInPlace(HFILE file, LONG offset, UINT count, UINT* got) {
    // Asked again at the same place, the read fails without being counted; a request for another
    // file or offset drops the note and is judged afresh.
    if (file == failed_in_place_ && offset == failed_offset_) return nullptr;  // still failed
    failed_in_place_ = HFILE_ERROR;
    if (!in_place_) return nullptr;
    // The wrapped Env is asked before counting: if it declines, the caller reads with _lread, and
    // counting here as well would make one read two.
    const char* bytes = EnvWrapper::ReadInPlace(file, offset, count, got);
    if (bytes == nullptr) return nullptr;  // the caller's own read counts
    ++reads_;
    if (!Hits(read_fault_, reads_ - read_base_)) return bytes;
    ++injected_;
    failed_in_place_ = file;
    failed_offset_ = offset;
    return nullptr;
}

WORD FaultEnv::LastReadError() {
    return last_read_faulted_ ? DOSERR_READ_FAULT : EnvWrapper::LastReadError();
}

long FaultEnv::ReadAt(HFILE file, void* buf, UINT count, std::int64_t offset, int* error) {
    // Counted apart from reads_, since this is the level beneath, where a file's window is filled.
    ++disk_reads_;
    if (Hits(disk_read_fault_, disk_reads_ - disk_read_base_)) {
        ++injected_;
        *error = ReadFaultError();
        return -1;
    }
    return EnvWrapper::ReadAt(file, buf, count, offset, error);
}

UINT FaultEnv::SetErrorMode(UINT mode) {
    ++(mode != 0 ? prompts_off_ : prompts_on_);
    return EnvWrapper::SetErrorMode(mode);
}

bool FaultEnv::DiskGivesRoom(std::int64_t bytes) {
    ++reservations_;
    bool hit = Hits(reserve_fault_, reservations_ - reserve_base_);
    injected_ += hit;
    // Stays set after the fault has run out, until reservations are armed anew or the faults are
    // cleared.
    if (hit && fills_disk_) disk_full_ = true;
    return !hit && EnvWrapper::DiskGivesRoom(bytes);
}

UINT FaultEnv::DiskTakes(HFILE file, UINT count) {
    ++writes_;
    // A full disk goes before any write fault and takes nothing, though the write is still
    // counted.
    if (disk_full_) {
        ++injected_;
        return 0;
    }
    if (!Hits(write_fault_, writes_ - write_base_)) return EnvWrapper::DiskTakes(file, count);
    ++injected_;
    UINT by = write_fault_.short_by == 0 ? 1 : write_fault_.short_by;
    // Withholding 1 of 512 bytes lets 511 through. When short_by reaches or exceeds count the
    // result is 0, as the unsigned subtraction would otherwise wrap round.
    return count > by ? count - by : 0;
}

void ScriptedBackend::ConsoleOpen() { ++console_opens_; }
void ScriptedBackend::ConsoleWrite(std::string_view text, TextEncoding encoding) {
    // Kept twice: joined for tests of the whole output, and piece by piece for tests of each
    // write's encoding.
    console_.append(text);
    console_pieces_.push_back({std::string(text), encoding});
}

UINT ScriptedBackend::StartProgram(const std::vector<std::string>& argv, UINT show) {
    // Recorded in either case; a program is really started only when really_start_programs is set.
    started_programs.push_back(argv);
    if (really_start_programs) return Backend::StartProgram(argv, show);
    return 33;
}

}  // namespace win::scripted
