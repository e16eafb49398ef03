// The kernel's calls: memory, files, profile strings, code pages and program start.
// <windows.h> before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys.h"

namespace winsys {
namespace {

// Standard output and standard error carry bytes as they are, as on every other host: the
// listing's line ends are the program's, not LF turned into CR LF by the run-time library. (Here,
// beside the calls every program makes, so that a program that links the platform into itself
// has it too.)
const bool g_binary_stdio = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // The value carries nothing; the initialiser is there to run the two _setmode calls.
    return true;
}();

}  // namespace

bool InputIsConsole() {
    DWORD mode = 0;
    // GetConsoleMode fails for a handle that is not a console, so input from a file or a pipe
    // gives false.
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::vector<std::wstring> CommandLineWords() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::wstring> words;
    // A null argv skips the loop, and the caller gets an empty list rather than a list with the
    // program's name.
    for (int i = 0; argv && i < argc; ++i) words.emplace_back(argv[i]);
    // The pointers and the strings are one block, so one LocalFree releases them all, after the
    // words have been copied.
    if (argv) ::LocalFree(argv);
    return words;
}

unsigned AnsiCodePage() { return ::GetACP(); }

bool Widen(std::string_view bytes, unsigned codepage, std::wstring& out) {
    out.clear();
    // Empty input must be answered here: the system call returns 0 for it, which is read below as
    // failure.
    if (bytes.empty()) return true;
    // The first call only measures. In code page 932 the three bytes 41 82 A0 give n = 2, and
    // without MB_ERR_INVALID_CHARS a bad byte would be replaced instead of failing the call. The
    // length is passed, so no terminating null is counted.
    int n = ::MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, bytes.data(),
                                  static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, bytes.data(),
                                 static_cast<int>(bytes.size()), out.data(), n) == n;
}

bool Narrow(std::wstring_view text, unsigned codepage, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    BOOL used_default = FALSE;
    // UTF-8 takes neither a default character nor the flag; an unpaired surrogate is its error.
    bool utf8 = codepage == CP_UTF8;
    // Without WC_NO_BEST_FIT_CHARS a character missing from the code page could turn into a
    // similar one without used_default being set.
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    // The call fails for UTF-8 when this pointer is not null, so the flag is asked for only in
    // other code pages.
    BOOL* used = utf8 ? nullptr : &used_default;
    int n = ::WideCharToMultiByte(codepage, flags, text.data(), static_cast<int>(text.size()),
                                  nullptr, 0, nullptr, used);
    // A character without a form does not fail the call in most code pages; it only sets
    // used_default. Leaving here, before the resize, keeps out empty, which WideToUtf8 relies on
    // because it ignores the result.
    if (n <= 0 || used_default) return false;
    out.resize(static_cast<std::size_t>(n));
    n = ::WideCharToMultiByte(codepage, flags, text.data(), static_cast<int>(text.size()),
                              out.data(), n, nullptr, used);
    return n > 0 && !used_default;
}

unsigned LocaleCodePage() {
    // A null locale only asks for the current name and changes nothing.
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name == nullptr || std::strcmp(name, "C") == 0) return 0;
    // "Japanese_Japan.932", ".65001", ...
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return ::GetACP();
    // These names have to be matched before the number is read, since strtoul would give 0 for
    // them.
    if (_stricmp(dot + 1, "utf8") == 0 || _stricmp(dot + 1, "utf-8") == 0) return CP_UTF8;
    unsigned cp = static_cast<unsigned>(std::strtoul(dot + 1, nullptr, 10));
    // "Japanese_Japan.932" gives 932; a suffix that is no number gives 0 and falls back to the
    // ANSI code page, so that 0 stays the mark of the C locale.
    return cp ? cp : ::GetACP();
}

bool IsLeadByte(unsigned codepage, unsigned char b) { return ::IsDBCSLeadByteEx(codepage, b) != 0; }

void* GlobalAlloc(unsigned flags, std::uint32_t bytes) {
    // Only the zeroing flag is let through. Flags 0x42, moveable and zeroed, become 0x40, so the
    // result is a pointer that can be used without locking.
    return ::GlobalAlloc((flags & GMEM_ZEROINIT) | GMEM_FIXED, bytes);
}

// The block may come back at another address, so the caller must go on with the result; on null
// the old block is still there and still the caller's. Masking the flags also drops GMEM_MODIFY,
// which would change the block's attributes instead of its size.
void* GlobalReAlloc(void* block, std::uint32_t bytes, unsigned flags) {
    // A fixed block may move when GMEM_MOVEABLE is given, and stays a fixed block.
    return ::GlobalReAlloc(block, bytes, flags & (GMEM_MOVEABLE | GMEM_ZEROINIT));
}

// Null means success; a block that could not be freed is returned itself.
void* GlobalFree(void* block) { return ::GlobalFree(block); }
std::uint32_t GlobalSize(void* block) { return static_cast<std::uint32_t>(::GlobalSize(block)); }

void* ProcessHeap() { return ::GetProcessHeap(); }
void* HeapAlloc(void* heap, bool zeroed, std::size_t bytes) {
    return ::HeapAlloc(heap, zeroed ? HEAP_ZERO_MEMORY : 0, bytes);
}
bool HeapFree(void* heap, void* block) { return ::HeapFree(heap, 0, block) != 0; }

int OpenFileA(const char* name, void* ofstruct, unsigned style) {
    // The caller passes its own structure as void*, so this size is the one thing checked about
    // the layout at compile time.
    static_assert(sizeof(OFSTRUCT) == 136);
    return ::OpenFile(name, static_cast<OFSTRUCT*>(ofstruct), style);
}

int OpenFileW(const std::wstring& name, unsigned style, unsigned* error) {
    DWORD access = 0;
    // The two low bits hold the access. OF_READ is 0, so it has no bit to test for and falls to
    // the default.
    switch (style & 3) {
        case OF_WRITE:
            access = GENERIC_WRITE;
            break;
        case OF_READWRITE:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            access = GENERIC_READ;
            break;
    }
    // Both kinds of sharing stay for OF_SHARE_COMPAT and OF_SHARE_DENY_NONE, which reach the
    // default below. Sharing for deletion is not given, so nobody can rename or delete the file
    // while it is open.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (style & 0x70) {
        case OF_SHARE_EXCLUSIVE:
            share = 0;
            break;
        case OF_SHARE_DENY_WRITE:
            share = FILE_SHARE_READ;
            break;
        case OF_SHARE_DENY_READ:
            share = FILE_SHARE_WRITE;
            break;
        default:
            break;
    }
    DWORD disposition = OPEN_EXISTING;
    if (style & OF_CREATE) {
        // An existing file is emptied, not refused.
        disposition = CREATE_ALWAYS;
        // OF_CREATE alone has access bits 0, the same as OF_READ; the new file is opened for both
        // so that it can be written.
        if ((style & 3) == OF_READ) access = GENERIC_READ | GENERIC_WRITE;
    }
    HANDLE h = ::CreateFileW(name.c_str(), access, share, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = ::GetLastError();
        return HFILE_ERROR;
    }
    if (style & OF_EXIST) {
        ::CloseHandle(h);
        // With OF_EXIST the open was only a test. The 1 says it succeeded and is no handle, so it
        // must not be passed to LClose.
        return 1;
    }
    // Windows handles have 32 significant bits, so an int holds one even in a 64-bit program. The
    // way back goes through intptr_t, which extends the sign.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

long LSeek(int file, long offset, int origin) { return ::_llseek(file, offset, origin); }
// A failure is HFILE_ERROR seen as unsigned, 0xFFFFFFFF, and so differs from the 0 of the file's
// end.
unsigned LRead(int file, void* buf, unsigned count) { return ::_lread(file, buf, count); }
unsigned LWrite(int file, const void* buf, unsigned count) {
    return ::_lwrite(file, static_cast<const char*>(buf), count);
}
int LClose(int file) { return ::_lclose(file); }

long FileLength(int file) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)), &size))
        return -1;
    // long has 32 bits on Windows, so a file above 2147483647 bytes gives -1, just as a failed
    // query does.
    return size.QuadPart > 0x7FFFFFFF ? -1 : static_cast<long>(size.QuadPart);
}

bool SetLength(int file, long size) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
    LARGE_INTEGER zero{}, here{}, to{};
    // A move by zero from the current position only reads the position, to be restored below.
    if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return false;
    to.QuadPart = size;
    // SetEndOfFile cuts or extends at the file pointer, so the pointer has to go there first. With
    // the pointer at 100 and size 40, the file ends at 40 and the pointer returns to 100, beyond
    // the end.
    bool ok = ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    return ok;
}

// Returns the mode that was set before, with which the caller can restore it.
unsigned SetErrorMode(unsigned mode) { return ::SetErrorMode(mode); }
// Has meaning only directly after the failed call, since later system calls may overwrite the
// code.
unsigned LastError() { return ::GetLastError(); }
// The count wraps to zero after about 49.7 days, so differences should be taken in unsigned
// arithmetic.
unsigned TickCount() { return ::GetTickCount(); }

bool FindOrdinaryFile(const std::wstring& pattern, std::wstring& name, std::uint64_t& size) {
    WIN32_FIND_DATAW data;
    HANDLE h = ::FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    bool found = false;
    do {
        // In a do loop, continue goes to the condition, so the next entry is still fetched.
        if (data.dwFileAttributes & kNotOrdinary) continue;
        // This is the bare name without the pattern's folder. When nothing matches, name and size
        // keep what the caller had in them.
        name = data.cFileName;
        size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        found = true;
    } while (!found && ::FindNextFileW(h, &data));
    ::FindClose(h);
    return found;
}

bool IsFolder(const std::wstring& path) {
    DWORD a = ::GetFileAttributesW(path.c_str());
    // The value for a missing name has every bit set, the folder bit included, so it must be ruled
    // out first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

bool FileIdentity(const std::wstring& name, BY_HANDLE_FILE_INFORMATION& info) {
    // No access is asked for, only the file's information, so the open does not conflict with
    // others who have the file open. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened
    // too.
    HANDLE h =
        ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
}

}  // namespace

bool SameFile(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // A name that cannot be opened is the same as nothing, so false also covers a missing file.
    if (!FileIdentity(a, ia) || !FileIdentity(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool OpenFileIdentity(int file, std::uint64_t& volume, std::uint64_t& index, std::int64_t& size,
                      std::int64_t& modified) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)),
                                      &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                     info.nFileSizeLow);
    // The time is a count of 100-nanosecond steps since 1601, joined from two 32-bit halves.
    modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return true;
}

unsigned Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

void RemoveFile(const std::wstring& path) { ::DeleteFileW(path.c_str()); }

namespace {

// Held while a temporary takes its name.
SRWLOCK g_keeping = SRWLOCK_INIT;

// Ctrl+C, Ctrl+Break and the console's closing end the program once a temporary being kept has
// its name: the system's own handling then ends it.
BOOL WINAPI WaitForKeeping(DWORD) {
    ::AcquireSRWLockExclusive(&g_keeping);
    ::ReleaseSRWLockExclusive(&g_keeping);
    // The system runs this handler on a thread of its own, so taking the lock waits for a
    // KeepTemporary under way on another thread. Returning TRUE would stop the event here and the
    // program would go on.
    return FALSE;
}

bool RemoveAtClose(HANDLE file, bool remove) {
    // The handle needs DELETE access for this, which CreateTemporary asks for when it opens the
    // file.
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

HANDLE HandleOf(int file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

}  // namespace

int CreateTemporary(const std::wstring& name, unsigned* error) {
    // A static is initialised once, so the handler is registered at the first temporary and not
    // again for later ones.
    static const bool waits = ::SetConsoleCtrlHandler(WaitForKeeping, TRUE) != 0;
    (void)waits;
    // Shared for deletion, so that the file can take its name while it is open.
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // CREATE_NEW reports a taken name as kFileExists, the one code on which
        // CreateTemporaryBeside tries again.
        if (error) *error = ::GetLastError();
        return HFILE_ERROR;
    }
    // The removal is the system's from here on, not the program's: a deletion disposition rather
    // than FILE_FLAG_DELETE_ON_CLOSE, which nothing can take back when the file is kept. Where the
    // file system takes none, the caller's own removal at the close is all there is.
    RemoveAtClose(h, true);
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

int CreateTemporaryBeside(const std::wstring& target, std::wstring* temporary, unsigned* error) {
    std::wstring folder = target;
    const auto cut = folder.find_last_of(L"\\/:");
    folder.resize(cut == std::wstring::npos ? 0 : cut + 1);
    static unsigned counter = 0;
    unsigned code = kFileExists;
    // Starting code at kFileExists lets the first attempt run; any other error ends the loop,
    // since another name would not help.
    for (int attempt = 0; attempt < 16 && code == kFileExists; ++attempt) {
        wchar_t leaf[32];
        // The counter changes at each attempt, so two attempts within one tick still get different
        // names.
        std::swprintf(leaf, 32, L".qim-%08x",
                      static_cast<unsigned>(TickCount()) * 2654435761u ^ ++counter);
        *temporary = folder + leaf;
        const int file = CreateTemporary(*temporary, &code);
        if (file != HFILE_ERROR) return file;
    }
    // After a failure *temporary holds the last name tried, which is not a file of ours.
    if (error) *error = code;
    return HFILE_ERROR;
}

unsigned KeepTemporary(int file, const std::wstring& from, const std::wstring& to) {
    ::AcquireSRWLockExclusive(&g_keeping);
    unsigned error = 0;
    // The removal mark belongs to the open file, not to its name, so it must come off or the file
    // would vanish under its final name at the close. Between this and the move the file is
    // unmarked under its temporary name, which is the gap the lock covers.
    if (!RemoveAtClose(HandleOf(file), false)) {
        error = ::GetLastError();
    } else if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Read before the mark is set again, because that call may replace the error code.
        error = ::GetLastError();
        RemoveAtClose(HandleOf(file), true);
    }
    ::ReleaseSRWLockExclusive(&g_keeping);
    return error;
}

std::wstring ErrorMessage(unsigned code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer in text,
    // hence the cast and the LocalFree. Inserts such as %1 are left as they are, as there are no
    // arguments to fill them.
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text ? std::wstring(text, n) : std::wstring();
    if (text) ::LocalFree(text);
    // System messages usually end in a full stop and a line break; without them the text can stand
    // inside a longer message.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return message;
}

bool MakeFolder(const std::wstring& path) {
    // Only the last part of the path is made, so a missing parent is a failure. A name already
    // there counts as success.
    return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring Environment(const wchar_t* name) {
    // With no buffer the result counts the terminating null, while the second call's does not: a
    // value of 20 characters gives 21, then 20, and the resize drops the extra one.
    DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return value;
}

std::wstring AppDataFolder() {
    // The variable comes first, so a user can direct the program to another folder by setting it;
    // the shell is asked only when it gives nothing.
    std::wstring folder = Environment(L"APPDATA");
    if (!folder.empty()) return folder;
    wchar_t path[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
        return path;
    return {};
}

std::uint32_t ReadProfileValue(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                               wchar_t* buf, std::uint32_t size, const wchar_t* file) {
    // size counts characters, not bytes, and the result is the number copied without the
    // terminating null.
    return ::GetPrivateProfileStringW(section, key, def, buf, size, file);
}

bool WriteProfileValue(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                       const wchar_t* file) {
    // A null value deletes the key, and a null key deletes the whole section.
    return ::WritePrivateProfileStringW(section, key, value, file) != 0;
}

void* LockNamedMutex(const std::wstring& name) {
    // Ownership is not asked for here, because the system ignores that request when the mutex
    // already exists; the wait below takes it in either case.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return nullptr;
    // An abandoned mutex is taken all the same: the program that held it has ended.
    DWORD got = ::WaitForSingleObject(mutex, INFINITE);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        // The handle is closed first, so null leaves the caller nothing to release.
        return nullptr;
    }
    return mutex;
}

void UnlockNamedMutex(void* mutex) {
    // A failed LockNamedMutex can thus be passed on unchecked. Otherwise this must run on the
    // thread that took the mutex, once for each time it was taken.
    if (mutex == nullptr) return;
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

bool MakeUnicodeProfile(const std::wstring& path) {
    // CREATE_NEW tests for the file and makes it in one step, so an existing profile is never
    // emptied. Sharing nothing keeps others out until the mark is written.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const unsigned char bom[] = {0xFF, 0xFE};
    DWORD written = 0;
    bool ok = ::WriteFile(h, bom, sizeof bom, &written, nullptr) && written == sizeof bom;
    ::CloseHandle(h);
    return ok;
}

unsigned StartW(const std::wstring& cmdline, unsigned show) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag the system ignores wShowWindow.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION pi{};
    std::wstring line = cmdline;  // CreateProcessW may write into the command line
    // With no separate program name, the system takes the program from the first word of the line
    // and searches for it. FALSE keeps our inheritable handles from the new program.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
        // WinExec's error values are the system's codes for the common cases.
        DWORD err = ::GetLastError();
        switch (err) {
            case ERROR_FILE_NOT_FOUND:
                return 2;
            case ERROR_PATH_NOT_FOUND:
                return 3;
            case ERROR_BAD_EXE_FORMAT:
                // The system's code here is 193, which a caller would take for success;
                // ERROR_BAD_FORMAT is 11.
                return ERROR_BAD_FORMAT;
            default:
                // Access denied, 5, passes as it is, while a code such as 740 becomes 0, so that
                // every failure stays below 32.
                return err < 32 ? err : 0;
        }
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // Closing the two handles does not end the program. The 33 is no handle, only a value above
    // 31.
    return 33;
}

}  // namespace winsys
