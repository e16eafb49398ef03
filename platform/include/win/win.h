// The platform operations the program and the record list library rely on.
//
// Every string that crosses this layer is in the program's name form: file names, message box
// texts and captions, dialog item texts, the console title, profile values, the editor command,
// file dialog titles and filters. On Linux that is the host's own bytes (UTF-8 in practice; a name
// that is not valid UTF-8 is opened as the bytes it is and only shown with U+FFFD); on Windows it
// is UTF-8, converted to UTF-16 at the system's wide calls. Names never pass through code page
// 932, which cannot hold every name (and maps U+301C, U+2212 and others one way only). The only
// exception is the content of the compared files: a listing line keeps its file's bytes and
// travels with its TextEncoding (ConsoleWrite, ConsolePrintfAs).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "win/dialog.h"
#include "win/listing.h"
#include "win/text.h"
#include "win/types.h"

namespace win {

// ---- Global memory ------------------------------------------------------------------------------
// A block is heap memory addressed by its base pointer. GMEM_ZEROINIT zero-fills it (and, on
// GlobalReAlloc, the part that grows). GMEM_MOVEABLE lets GlobalReAlloc move it; without it a
// reallocation that cannot happen in place fails. GMEM_DDESHARE is accepted and has no effect on a
// host whose memory is per process.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success, the block on failure
DWORD GlobalSize(HGLOBAL block);

// ---- The process heap ---------------------------------------------------------------------------
// Scratch memory of no fixed size, as the host's heap gives it: HeapAlloc gives null when the
// request is refused, HEAP_ZERO_MEMORY zero-fills the block, HeapFree of null does nothing and
// succeeds. GetProcessHeap never fails.
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// ---- Strings ------------------------------------------------------------------------------------
int lstrlen(LPCSTR s);
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
int lstrcmp(LPCSTR a, LPCSTR b);  // byte order; equal only for equal texts, letter case included
// Formatted printing into a buffer of at most kFormatLimit bytes, as the platform's wsprintf: a
// buffer of that size holds whatever it makes, a message quoting the longest name the host takes
// among it. Supports the conversions %s %c %d %i %u %x %X %ld %lu %lx with flags, width and
// precision.
constexpr int kFormatLimit = 8192;  // NUL included
int wsprintf(LPSTR buf, LPCSTR fmt, ...);
int wvsprintf(LPSTR buf, LPCSTR fmt, std::va_list args);
// The parts of a path at its last folder separator: the folder before it ("/" when that separator
// is the first byte, empty when there is none) and the name behind it. The separator is '/', and
// on Windows also '\\'; neither is ever a byte of a UTF-8 sequence.
std::string_view FolderOf(std::string_view path);
std::string_view NameOf(std::string_view path);

// ---- Message boxes, windows and focus -----------------------------------------------------------
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// How many message boxes MessageBox has shown in this process: a caller can tell whether the user
// was told anything while it worked.
DWORD MessageBoxesShown();
// How many of them the user answered with Retry.
DWORD MessageBoxesRetried();
HWND GetActiveWindow();
HWND GetFocus();
HWND SetFocus(HWND wnd);

// ---- Files --------------------------------------------------------------------------------------
// OpenFile reports failures through OFSTRUCT::nErrCode with DOS error codes mapped from the host's
// errors: 2 not found, 3 path not found, 4 too many open files, 5 access denied, 32/33 sharing and
// lock violations, ... With OF_CREATE the file is created or truncated to length 0.
HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style);
LONG _llseek(HFILE file, LONG offset, int origin);  // -1 on failure
UINT _lread(HFILE file, void* buf, UINT count);     // bytes read, or HFILE_ERROR as UINT
UINT _lwrite(HFILE file, const void* buf, UINT count);
// The huge write: count bytes at once, for a caller that has collected them itself. They go to
// the file straight away, with exactly their space reserved first where the file system can, so
// that nothing reserved is left behind the file's end to give back. Bytes written, fewer when the
// disk took no more, or HFILE_ERROR.
long _hwrite(HFILE file, const void* buf, long count);
HFILE _lclose(HFILE file);  // 0 on success, HFILE_ERROR on failure
// A result file, made as the shell's "> NAME" makes it: the name is refused (before anything is
// written) where "> NAME" would be refused, a symbolic link is followed, and the new file keeps the
// earlier one's permissions and, where the user may set them, its owner and group. Where the host
// allows, the listing is written beside the earlier file, which stays whole until CloseResult
// keeps the new one; a file with other hard links, a folder the user may not write in, a FIFO or a
// device are written in place instead, and a regular file so written is cut to the listing only
// when it is kept. Failures as OpenFile gives them.
HFILE CreateResult(LPCSTR name, OFSTRUCT* of);
// Ends a file of CreateResult. keep: it takes its name, 0 on success, else HFILE_ERROR with the
// DOS error code in *code. Otherwise the earlier file stays as it was: nothing new is left behind
// (a regular file written in place holds the lines written into it).
HFILE CloseResult(HFILE file, bool keep, WORD* code);
// The reason behind an OpenFile or CreateResult failure with that code on name, made precise:
// DOSERR_IS_FOLDER for a folder, DOSERR_NOT_A_FILE for a FIFO or a device, code otherwise. With
// code 0 (a name findfirst did not find), the host's own reason where the name does not exist.
WORD FileErrorOf(LPCSTR name, WORD code);
// The system's own text for the last failure of a file operation with that code, code page 932;
// empty when it has none.
std::string SystemErrorText(WORD code);
// Why the last _lwrite or _hwrite wrote fewer bytes than it was given: a DOS code, the full disk
// where a fault of the backend cut it short.
WORD LastWriteError();
// Why the last _lread failed: a DOS code, the read fault where the backend's fault failed it.
WORD LastReadError();
// Critical-error prompts: the host has none to switch, but the state is kept so that the pairing
// of every file operation can be checked.
UINT SetErrorMode(UINT mode);

// The run-time library's directory search and file length.
constexpr int FA_NORMAL = 0x00;
struct ffblk {
    char ff_attrib;
    long ff_fsize;
    char ff_name[256];
};
// 0 when an ordinary (regular) file matches the name, which may hold the wildcards * and ?;
// -1 otherwise.
int findfirst(LPCSTR pattern, ffblk* found, int attrib);
long filelength(HFILE file);  // -1 on failure
// Sets the length of an open file, cutting or zero-extending it; 0 on success, -1 on failure.
int chsize(HFILE file, long size);
// Whether two names name one existing file, through whatever path or link.
bool IsSameFile(LPCSTR a, LPCSTR b);

// What the bytes of a whole open file hold, to decide once how it is shown: the encoding
// DetectTextEncoding gives for it. It reads the file by itself, no further than that decision
// needs: the file position stays where it was, and no fault hook of the backend sees these reads.
// False when the file cannot be read through.
struct TextFileFacts {
    TextEncoding encoding = TextEncoding::kCp932;
};
bool ExamineTextFile(HFILE file, TextFileFacts* facts);

// The same as _llseek(file, offset, 0) followed by _lread(file, buffer, count), for a caller that
// only looks at the bytes: it hands out where they stand in the file's cache instead of copying
// them. *got is the number of bytes that stand there from offset on: count or more, or fewer where
// the file ends first (0 at its end), and then a NUL stands behind them. Only where that cannot be
// told apart from the two calls: a file opened for reading alone (see OpenFile), a count the cache
// can hold, and the backend's fault hooks plain (PlainHooks). Otherwise, and when the read fails,
// it does nothing and gives back null, and the caller makes the two calls, which meet the failure.
// The bytes stay valid until the next call on that file.
const char* ReadInPlace(HFILE file, LONG offset, UINT count, UINT* got);
// Whether ReadInPlace hands out the bytes of this file (unless a read fails), asked once, where
// the caller chooses how it reads: nothing is read.
bool ReadsInPlace(HFILE file);

// What tells one version of an open file from another: the file itself (its volume and its index
// there), its length and the time it was last written. The null device has one version only.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // in the system's units
    bool operator==(const FileIdentity&) const = default;
};
bool IdentifyFile(HFILE file, FileIdentity* identity);

// ---- Profile strings ----------------------------------------------------------------------------
// A file named without a directory lives in the program's folder under the user's configuration
// folder ($XDG_CONFIG_HOME/qimw for QIMW, by default ~/.config/qimw). Section and key names compare
// without regard to letter case. Every write replaces the file atomically.
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size,
                            LPCSTR file);
// A profile file is written as a result file is (CreateResult): through a link, never over a
// file the user may not write, the earlier file whole until the new one is complete.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
// Why the last WritePrivateProfileString failed, a code for the reason table (the system's text
// for it from SystemErrorText); 0 after one that succeeded.
WORD LastProfileError();
// Where a profile file of that name lives on the host (UTF-8 path).
std::string ProfilePath(LPCSTR file);
// Held from construction to destruction: no other program writes the profile file in between, so
// that what this program read of it is still what it holds when this program writes. Every
// WritePrivateProfileString takes the same lock, except in the thread that holds it.
class ProfileLock {
  public:
    explicit ProfileLock(LPCSTR file);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

  private:
    struct Held;
    std::unique_ptr<Held> held_;
};
// Names the program's folder under the configuration folder; the program registers it at start,
// as it registers its dialogs. Until then files named without a directory live in the
// configuration folder itself.
void RegisterProfileFolder(LPCSTR name);

// ---- Console text window ------------------------------------------------------------------------
// Opens the window unless it is already open.
void ConsoleOpen();
// Formatted printing (as wsprintf, without its length limit) appended to the window: listing
// content, shown as code page 932, or, with ConsolePrintfAs, in the given encoding (a listing line
// takes the encoding of the file it comes from).
int ConsolePrintf(LPCSTR fmt, ...);
int ConsolePrintfAs(TextEncoding encoding, LPCSTR fmt, ...);
void ConsoleWrite(std::string_view text, TextEncoding encoding = TextEncoding::kCp932);
// Names the window (in the name form), for example after the files whose listing it shows last.
void SetConsoleTitle(LPCSTR title);
// The run about to be listed, for a console that shows runs from their lines (see
// Backend::ConsoleRunBegin); null when it shows text alone. Names as the run was given them.
ListingRun* ConsoleRunBegin(LPCSTR old_name, LPCSTR new_name);
void ConsoleRunEnd();

// ---- Cursor -------------------------------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE inst, LPCSTR id);
HCURSOR SetCursor(HCURSOR cursor);  // the cursor it replaces

// ---- Dialog manager -----------------------------------------------------------------------------
INT_PTR DialogBox(HINSTANCE inst, LPCSTR tmpl, HWND owner, DLGPROC proc);
BOOL EndDialog(HWND dlg, INT_PTR result);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam, LPARAM lparam);
UINT GetDlgItemText(HWND dlg, int id, LPSTR buf, int max);
BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text);
HWND GetDlgItem(HWND dlg, int id);
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL GetClientRect(HWND wnd, RECT* rect);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
HGDIOBJ GetStockObject(int object);
int SetBkMode(HDC dc, int mode);
// Procedure instances have no meaning on the host; they hand the procedure back.
DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE inst);
void FreeProcInstance(DLGPROC proc);

// ---- Common file dialogs ------------------------------------------------------------------------
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);

// ---- Program start ------------------------------------------------------------------------------
// Programs start without a shell. WinExec splits the command line at blanks into the program and
// its arguments; a program in double quotes may hold blanks. WinExecFile does the same with the
// command and then passes file as one further argument, whatever characters it holds; the
// command line it stands for is "command file".
// Both return a value above 31 when the program was started, else an error value below 32.
UINT WinExec(LPCSTR cmdline, UINT show);
UINT WinExecFile(LPCSTR command, LPCSTR file, UINT show);

}  // namespace win
