// The real Windows calls behind the platform layer, with plain types.
//
// The layer's own headers give the classic names and constants (MessageBox, MB_OK, OF_READ, ...)
// in namespace win; <windows.h> gives the same names as macros. The two cannot meet in one
// translation unit, so the files that include <windows.h> (sys_*.cpp) offer what the layer needs
// here, and the files that implement win:: calls include only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

constexpr unsigned kCodePage932 = 932;
constexpr unsigned kCodePageUtf8 = 65001;

// Whether standard input is a console that a user types into.
bool InputIsConsole();
// The program's command line split into words as the run-time library splits it, the program's
// own name first.
std::vector<std::wstring> CommandLineWords();

// ---- text ---------------------------------------------------------------------------------------
// The system's ANSI code page (GetACP).
unsigned AnsiCodePage();
// Decodes bytes of a code page into UTF-16; false when some byte or pair is not valid there.
bool Widen(std::string_view bytes, unsigned codepage, std::wstring& out);
// Encodes UTF-16 into a code page; false when some character has no form there (no best fit).
bool Narrow(std::wstring_view text, unsigned codepage, std::string& out);
// The code page of the run-time library's LC_CTYPE locale; 0 under the C locale.
unsigned LocaleCodePage();
// Whether b starts a double-byte character of the code page.
bool IsLeadByte(unsigned codepage, unsigned char b);

// ---- memory: blocks are always fixed, so that a handle is the block's address -------------------
void* GlobalAlloc(unsigned flags, std::uint32_t bytes);
void* GlobalReAlloc(void* block, std::uint32_t bytes, unsigned flags);
void* GlobalFree(void* block);
std::uint32_t GlobalSize(void* block);
// The process heap (GetProcessHeap) and its blocks; zeroed asks HEAP_ZERO_MEMORY.
void* ProcessHeap();
void* HeapAlloc(void* heap, bool zeroed, std::size_t bytes);
bool HeapFree(void* heap, void* block);

// ---- files --------------------------------------------------------------------------------------
// The real OpenFile; ofstruct has the layout of the system's OFSTRUCT.
int OpenFileA(const char* name, void* ofstruct, unsigned style);
// The same open through CreateFileW, for names the ANSI call cannot spell. error gets the
// system's error code on failure.
int OpenFileW(const std::wstring& name, unsigned style, unsigned* error);
long LSeek(int file, long offset, int origin);
unsigned LRead(int file, void* buf, unsigned count);
unsigned LWrite(int file, const void* buf, unsigned count);
int LClose(int file);
long FileLength(int file);
bool SetLength(int file, long size);
unsigned SetErrorMode(unsigned mode);
// Milliseconds since the system started (GetTickCount).
unsigned TickCount();
unsigned LastError();
// The first ordinary file (no folder, hidden or system file) matching a pattern; false if none.
bool FindOrdinaryFile(const std::wstring& pattern, std::wstring& name, std::uint64_t& size);
bool IsFolder(const std::wstring& path);
// Whether the name is an existing file that is not a folder.
bool IsFile(const std::wstring& path);
bool MakeFolder(const std::wstring& path);
// Whether both names are one existing file: the same volume and the same file index on it.
bool SameFile(const std::wstring& a, const std::wstring& b);
// What tells one version of an open file from another: its volume, its index there, its length
// and the time it was last written.
bool OpenFileIdentity(int file, std::uint64_t& volume, std::uint64_t& index, std::int64_t& size,
                      std::int64_t& modified);
// GetFileAttributesW: 0xFFFFFFFF for a name that does not exist.
constexpr unsigned kNoAttributes = 0xFFFFFFFFu;
constexpr unsigned kReadOnlyAttribute = 0x1;
constexpr unsigned kFolderAttribute = 0x10;
unsigned Attributes(const std::wstring& path);
// A new file of that name (never an existing one), open for writing, that the system removes
// when its last handle is closed, however the program ends: a kill, Ctrl+C, Ctrl+Break or the
// console closed (where the file system cannot, the caller removes it). HFILE_ERROR with the
// system's code in error: kFileExists for a name already taken.
constexpr unsigned kFileExists = 80;  // ERROR_FILE_EXISTS
int CreateTemporary(const std::wstring& name, unsigned* error);
// CreateTemporary under a fresh name of the form .qim-XXXXXXXX in the folder of target, which is
// put in *temporary: HFILE_ERROR with the system's code in error when the folder takes none.
int CreateTemporaryBeside(const std::wstring& target, std::wstring* temporary, unsigned* error);
// Makes the open file of CreateTemporary stay, under the name to (replacing what is there): 0,
// or the system's error code, and the file is removed at its close as before. Ctrl+C, Ctrl+Break
// and the console's closing wait for this to end, so that they never leave the file kept under
// its temporary name.
unsigned KeepTemporary(int file, const std::wstring& from, const std::wstring& to);
void RemoveFile(const std::wstring& path);
// The system's text for an error code, or empty.
std::wstring ErrorMessage(unsigned code);

// ---- profile ------------------------------------------------------------------------------------
// The user's application data folder (%APPDATA%), or empty.
std::wstring AppDataFolder();
// The environment variable, or empty.
std::wstring Environment(const wchar_t* name);
std::uint32_t ReadProfileValue(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                               wchar_t* buf, std::uint32_t size, const wchar_t* file);
bool WriteProfileValue(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                       const wchar_t* file);

// Waits for and takes the mutex of that name, which every program naming it shares (a thread may
// take it again while it holds it). The handle to give UnlockNamedMutex, or null when the system
// has none to give.
void* LockNamedMutex(const std::wstring& name);
void UnlockNamedMutex(void* mutex);

// Makes an empty profile file that holds UTF-16 (a byte-order mark alone), so that the system's
// profile calls keep every character in it whatever the system's code page; false if the file
// exists already or cannot be made.
bool MakeUnicodeProfile(const std::wstring& path);

// ---- program start ------------------------------------------------------------------------------
// Starts a program from a complete command line, without a shell, not waiting for it. Above 31
// on success, else an error value below 32 as WinExec gives.
unsigned StartW(const std::wstring& cmdline, unsigned show);

}  // namespace winsys
