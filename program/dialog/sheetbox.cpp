// SHEETBOX, the main dialog: three file-name histories and the options, kept in QIMW.INI, and the
// Execute command that hands them to the comparison run.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine.h"
#include "messages.h"
#include "qimw.h"
#include "qimw_resources.h"
#include "qimw_start.h"

using namespace win;
using namespace qimw;

namespace {

constexpr const char* kProfile = "QIMW.INI";
constexpr const char* kFileSection = "FILEINFO";
constexpr const char* kOptionSection = "OPTIONINFO";
constexpr int kHistoryLength = 10;
// A name and its NUL; history entries are of this size.
constexpr int kNameSize = kNameBytes + 1;
// Texts are read from fields and from the profile with room beyond the longest name, so that a
// longer text never reads as one that fits: it is refused whole instead of cut to a name it does
// not mean. The room holds the longest name in double quotes, and a read that stops before a
// character that does not fit whole (of up to four bytes) still holds more than a name.
constexpr int kReadSize = kNameBytes + 4;

struct History {
    char entry[kHistoryLength][kNameSize];
    const char* key_format;
    int combo;
    // Entries 0 to fresh - 1 are the names this dialog used since it last stored its settings,
    // most recent first: each use moves its name to the front, so they always lead.
    int fresh;
};

History g_histories[3] = {
    {{}, "FNOLD%u", IDC_OLDNAME, 0},
    {{}, "FNNEW%u", IDC_NEWNAME, 0},
    {{}, "FNOUT%u", IDC_RESULTNAME, 0},
};
History& g_old_history = g_histories[0];
History& g_new_history = g_histories[1];
History& g_result_history = g_histories[2];

// A profile value as a number: leading white space, an optional sign, decimal digits; anything
// else ends it. Only the low 16 bits count.
WORD ProfileNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    WORD value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = static_cast<WORD>(value * 10u + static_cast<unsigned>(*text - '0'));
    return negative ? static_cast<WORD>(0u - value) : value;
}

WORD ReadOption(const char* key, const char* missing = "0") {
    char value[kReadSize];
    GetPrivateProfileString(kOptionSection, key, missing, value, kReadSize, kProfile);
    return ProfileNumber(value);
}

// Why storing in the profile failed first in this dialog (0: it never did): told once, when the
// dialog ends, and not at every key of every store.
WORD g_store_failure = 0;

void Store(const char* section, const char* key, const char* value) {
    if (!WritePrivateProfileString(section, key, value, kProfile) && g_store_failure == 0)
        g_store_failure = LastProfileError();
}

void WriteOption(const char* key, unsigned value) {
    char text[16];
    wsprintf(text, "%u", value);
    Store(kOptionSection, key, text);
}

// The dialog ends: a profile that could not be stored in says so, with the reason.
void TellStoreFailure(HWND dlg) {
    if (g_store_failure == 0) return;
    char text[kFormatLimit];
    wsprintf(text, qimwtext::kProfileNotStored, ProfilePath(kProfile).c_str());
    const std::string message = std::string(text) + "\n" + ReasonLine(g_store_failure);
    g_store_failure = 0;
    MessageBox(dlg, message.c_str(), qimwtext::kProfileCaption, MB_OK | MB_ICONSTOP);
}

// Only the space character counts as a blank: tabs stay part of a name.
char* SkipBlanks(char* text) {
    while (*text == ' ') ++text;
    return text;
}

bool IsChecked(HWND dlg, int id) { return SendDlgItemMessage(dlg, id, BM_GETCHECK, 0, 0) != 0; }

WORD CheckState(HWND dlg, int id) {
    return static_cast<WORD>(SendDlgItemMessage(dlg, id, BM_GETCHECK, 0, 0));
}

void SetCheck(HWND dlg, int id, WPARAM state) {
    SendDlgItemMessage(dlg, id, BM_SETCHECK, state, 0);
}

void StopAt(HWND dlg, int id) { SetFocus(GetDlgItem(dlg, id)); }

bool Fits(const char* text) { return NameLength(text) <= std::size_t{kNameMax}; }

void RefuseName(HWND dlg, const char* format, const char* what) {
    char text[kFormatLimit];
    wsprintf(text, format, what, kNameMax);
    MessageBox(dlg, text, qimwtext::kNameCaption, MB_OK | MB_ICONSTOP);
}

// The keys whose values were too long to load, separated by blanks.
struct Refused {
    char keys[(kHistoryLength * 3 + 1) * 8];
    int length = 0;
    void Add(const char* key) {
        if (length > 0) keys[length++] = ' ';
        lstrcpy(keys + length, key);
        length += lstrlen(key);
    }
};

void LoadHistory(HWND dlg, History& history, Refused& refused) {
    for (auto& entry : history.entry) entry[0] = '\0';
    history.fresh = 0;
    int k = 0;
    for (unsigned i = 0; i < kHistoryLength; ++i) {
        char key[16];
        wsprintf(key, history.key_format, i);
        char value[kReadSize];
        GetPrivateProfileString(kFileSection, key, "", value, kReadSize, kProfile);
        if (value[0] == '\0') continue;
        if (!Fits(value)) {
            refused.Add(key);
            continue;
        }
        lstrcpy(history.entry[k], value);
        SendDlgItemMessage(dlg, history.combo, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(history.entry[k]));
        ++k;
    }
}

void LoadSettings(HWND dlg) {
    Refused refused;
    for (auto& history : g_histories) LoadHistory(dlg, history, refused);
    // The fields take whatever is typed or pasted: a name too long is refused whole at Execute,
    // never cut while it is typed.
    for (auto& history : g_histories) SetDlgItemText(dlg, history.combo, history.entry[0]);
    // A result field left empty at the last Execute starts empty: a remembered result is written
    // over only when the user names it again. Profiles from before R_FLAG show the first name.
    if (ReadOption("R_FLAG", "1") == 0) SetDlgItemText(dlg, IDC_RESULTNAME, "");
    SetCheck(dlg, IDC_DIFFONLY, ReadOption("PA_FLAG") == 0 ? 1 : 0);
    SetCheck(dlg, IDC_COMPRESS, ReadOption("S_FLAG") == 0 ? 1 : 0);
    SetCheck(dlg, IDC_CONSOLE, ReadOption("W_FLAG"));
    SetCheck(dlg, IDC_EDITORBOX, ReadOption("E_FLAG"));
    char editor[kReadSize];
    GetPrivateProfileString(kOptionSection, "EDITOR", "", editor, kReadSize, kProfile);
    if (!Fits(editor)) {
        refused.Add("EDITOR");
        editor[0] = '\0';
    }
    SetDlgItemText(dlg, IDC_EDITOR, editor);
    SetCheck(dlg, IDC_BACKUP, ReadOption("B_FLAG"));
    // One box for all of them: a damaged file should not ask the user thirty times.
    if (refused.length > 0) RefuseName(dlg, qimwtext::kStoredNamesTooLong, refused.keys);
}

// Puts name first in the history and in its combo box list and makes it the field's text. A name
// already held moves up from where it was; otherwise the oldest entry falls out.
void MoveToFront(HWND dlg, History& history, const char* name) {
    int n = kHistoryLength - 1;
    for (int i = 0; i < kHistoryLength; ++i) {
        if (lstrcmp(history.entry[i], name) == 0) {
            n = i;
            break;
        }
    }
    if (n >= history.fresh && history.fresh < kHistoryLength) ++history.fresh;
    SendDlgItemMessage(dlg, history.combo, CB_DELETESTRING, static_cast<WPARAM>(n), 0);
    SendDlgItemMessage(dlg, history.combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(name));
    SetDlgItemText(dlg, history.combo, name);
    for (int j = n; j >= 1; --j) lstrcpy(history.entry[j], history.entry[j - 1]);
    lstrcpy(history.entry[0], name);
}

void SetOptionWords(HWND dlg) {
    PA_FLAG = IsChecked(dlg, IDC_DIFFONLY) ? 0 : 1;
    S_FLAG = IsChecked(dlg, IDC_COMPRESS) ? 0 : 1;
    W_FLAG = CheckState(dlg, IDC_CONSOLE);
}

// The history as the profile is to hold it, most recent first: the names this dialog used since
// it last stored, then what the profile holds now (another dialog may have stored since), then
// this dialog's older names where there is room; each name once, ten at most.
void MergeWithProfile(const History& history, char (&merged)[kHistoryLength][kNameSize]) {
    int k = 0;
    auto add = [&](const char* name) {
        if (k == kHistoryLength || name[0] == '\0' || !Fits(name)) return;
        for (int j = 0; j < k; ++j)
            if (lstrcmp(merged[j], name) == 0) return;
        lstrcpy(merged[k++], name);
    };
    for (int i = 0; i < history.fresh; ++i) add(history.entry[i]);
    for (unsigned i = 0; i < kHistoryLength; ++i) {
        char key[16];
        wsprintf(key, history.key_format, i);
        char value[kReadSize];
        GetPrivateProfileString(kFileSection, key, "", value, kReadSize, kProfile);
        add(value);
    }
    for (const auto& entry : history.entry) add(entry);
    for (; k < kHistoryLength; ++k) merged[k][0] = '\0';
}

// The history and its list become what was stored, so that the drop-down shows the names other
// dialogs stored too, and the list and the history stay alike.
void ShowStored(HWND dlg, History& history, const char (&stored)[kHistoryLength][kNameSize]) {
    for (LRESULT n = SendDlgItemMessage(dlg, history.combo, CB_GETCOUNT, 0, 0); n > 0; --n)
        SendDlgItemMessage(dlg, history.combo, CB_DELETESTRING, static_cast<WPARAM>(n - 1), 0);
    for (unsigned i = 0; i < kHistoryLength; ++i) {
        lstrcpy(history.entry[i], stored[i]);
        if (stored[i][0] != '\0')
            SendDlgItemMessage(dlg, history.combo, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(history.entry[i]));
    }
}

void StoreSettings(HWND dlg, bool result_named) {
    // Two dialogs may store at once: each reads the histories the other stored and writes them
    // back with its own names in front, and neither comes between the other's read and write.
    ProfileLock lock(kProfile);
    for (auto& history : g_histories) {
        char merged[kHistoryLength][kNameSize];
        MergeWithProfile(history, merged);
        for (unsigned i = 0; i < kHistoryLength; ++i) {
            char key[16];
            wsprintf(key, history.key_format, i);
            Store(kFileSection, key, merged[i]);
        }
        ShowStored(dlg, history, merged);
        history.fresh = 0;
    }
    SetOptionWords(dlg);
    E_FLAG = CheckState(dlg, IDC_EDITORBOX);
    WriteOption("PA_FLAG", PA_FLAG);
    WriteOption("S_FLAG", S_FLAG);
    WriteOption("W_FLAG", W_FLAG);
    WriteOption("E_FLAG", E_FLAG);
    // Execute has made sure that the field holds no more than a name.
    char editor[kReadSize];
    GetDlgItemText(dlg, IDC_EDITOR, editor, kReadSize);
    Store(kOptionSection, "EDITOR", editor);
    Store(kOptionSection, "B_FLAG", IsChecked(dlg, IDC_BACKUP) ? "1" : "0");
    WriteOption("R_FLAG", result_named ? 1 : 0);
}

const char* LabelOf(int id) {
    switch (id) {
        case IDC_OLDNAME:
            return qimwtext::kOldNameLabel;
        case IDC_NEWNAME:
            return qimwtext::kNewNameLabel;
        case IDC_RESULTNAME:
            return qimwtext::kResultNameLabel;
        default:
            return qimwtext::kEditorNameLabel;
    }
}

// A file name given in double quotes (as "copy as path" writes it) stands without them.
void Unquote(char* text) {
    std::string_view name = UnquotedName(text);
    if (name.size() == std::strlen(text)) return;
    std::memmove(text, name.data(), name.size());
    text[name.size()] = '\0';
}

// Reads a field's text, a file field's without its quotes. A text longer than a name is refused
// with a box and the focus goes to its field: false, and Execute ends there.
bool ReadField(HWND dlg, int id, char (&text)[kReadSize]) {
    GetDlgItemText(dlg, id, text, kReadSize);
    if (id != IDC_EDITOR) Unquote(text);
    if (Fits(text)) return true;
    RefuseName(dlg, qimwtext::kNameTooLong, LabelOf(id));
    StopAt(dlg, id);
    return false;
}

// The old name as Execute takes it: the backup name of the new name when the backup box is
// checked, else the old field. A backup name longer than a name is refused, and the focus goes to
// the new field it comes from.
bool ReadOldText(HWND dlg, char (&text)[kReadSize]) {
    if (!IsChecked(dlg, IDC_BACKUP)) return ReadField(dlg, IDC_OLDNAME, text);
    if (!ReadField(dlg, IDC_NEWNAME, text)) return false;
    // A blank field stays blank, so that Execute stops at it.
    const char* new_name = SkipBlanks(text);
    if (*new_name == '\0') return true;
    std::string derived = BackupName(new_name);
    if (!Fits(derived.c_str())) {
        RefuseName(dlg, qimwtext::kBackupNameTooLong, derived.c_str());
        StopAt(dlg, IDC_NEWNAME);
        return false;
    }
    lstrcpy(text, derived.c_str());
    return true;
}

void Execute(HWND dlg) {
    char old_text[kReadSize];
    if (!ReadOldText(dlg, old_text)) return;
    char* old_name = SkipBlanks(old_text);
    if (*old_name == '\0') return StopAt(dlg, IDC_OLDNAME);
    MoveToFront(dlg, g_old_history, old_name);

    char new_text[kReadSize];
    if (!ReadField(dlg, IDC_NEWNAME, new_text)) return;
    char* new_name = SkipBlanks(new_text);
    if (*new_name == '\0') return StopAt(dlg, IDC_NEWNAME);
    MoveToFront(dlg, g_new_history, new_name);

    E_FLAG = CheckState(dlg, IDC_EDITORBOX);

    char result_text[kReadSize];
    if (!ReadField(dlg, IDC_RESULTNAME, result_text)) return;
    char* result_name = SkipBlanks(result_text);
    if (*result_name == '\0') {
        if (E_FLAG) return StopAt(dlg, IDC_RESULTNAME);
    } else {
        MoveToFront(dlg, g_result_history, result_name);
    }

    char editor_text[kReadSize];
    if (!ReadField(dlg, IDC_EDITOR, editor_text)) return;
    char* editor = SkipBlanks(editor_text);
    if (*editor == '\0' && E_FLAG) return StopAt(dlg, IDC_EDITOR);

    SetOptionWords(dlg);
    // Without the console, a result file or the editor the run would show nothing: the console
    // shows it then, for this run only (the box and the stored option stay as the user left them).
    if (W_FLAG == 0 && *result_name == '\0') W_FLAG = 1;
    // The dialog is a difftool too: an empty file, or the side of an added or removed file, is a
    // file without lines, as it is for qim.
    RunSettings settings;
    settings.empty_files_have_no_lines = true;
    SetRunSettings(settings);

    HCURSOR kept = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    RunComparison(old_name, new_name, result_name, kLineBufferSize);
    SetRunSettings(RunSettings{});
    SetCursor(kept);
    // A run the user was told of trouble in (a result that could not be written, a file that
    // changed) has failed as much as one that stopped early.
    if (LastRunOutcome() == RunOutcome::kFailed) return;
    if (W_FLAG != 0) TitleConsoleAfter(old_name, new_name);

    StoreSettings(dlg, *result_name != '\0');
    if (E_FLAG) StartEditor(dlg, editor, result_name);
}

void Browse(HWND dlg, int button) {
    int field = button == IDC_BROWSEOLD   ? IDC_OLDNAME
                : button == IDC_BROWSENEW ? IDC_NEWNAME
                                          : IDC_RESULTNAME;
    char text[kReadSize];
    GetDlgItemText(dlg, field, text, kReadSize);
    Unquote(text);
    // A text longer than a name is no place to start from: the chooser then starts in the
    // current folder, and its choice replaces the text.
    if (!Fits(text)) text[0] = '\0';
    char* name = SkipBlanks(text);
    char* chosen = nullptr;
    if (button == IDC_BROWSERESULT) {
        DirectoryPart(name);
        chosen = ChooseResultFile(dlg, name);
    } else {
        chosen = ChooseInputFile(dlg, button == IDC_BROWSEOLD ? 0 : 1, name);
    }
    if (chosen == nullptr) return;
    // A chosen name too long to hold gets the box a typed one gets; the field keeps its text.
    if (!Fits(chosen)) return RefuseName(dlg, qimwtext::kNameTooLong, LabelOf(field));
    SetDlgItemText(dlg, field, chosen);
    if (button == IDC_BROWSEOLD) SetCheck(dlg, IDC_BACKUP, 0);
}

void Command(HWND dlg, int id, WORD notification) {
    switch (id) {
        case IDOK:
            if (GetFocus() == GetDlgItem(dlg, IDC_EDITOR)) {
                PostMessage(dlg, WM_NEXTDLGCTL,
                            reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDC_OLDNAME)), 1);
            } else {
                PostMessage(dlg, WM_NEXTDLGCTL, 0, 0);
            }
            break;
        case IDCANCEL:
            TellStoreFailure(dlg);
            EndDialog(dlg, IDCANCEL);
            break;
        case IDC_EXECUTE:
            Execute(dlg);
            break;
        case IDC_EDITORBOX:
        case IDC_DIFFONLY:
        case IDC_COMPRESS:
        case IDC_CONSOLE:
            if (notification == BN_CLICKED) SetCheck(dlg, id, IsChecked(dlg, id) ? 0 : 1);
            break;
        case IDC_BROWSEOLD:
        case IDC_BROWSENEW:
        case IDC_BROWSERESULT:
            if (notification == BN_CLICKED) Browse(dlg, id);
            break;
        default:
            break;
    }
}

}  // namespace

INT_PTR SHEETBOX(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_ERASEBKGND:
            EraseLightGrey(dlg, wparam);
            return 1;
        case WM_CTLCOLOR:
            if (HIWORD(lparam) == CTLCOLOR_EDIT) return 0;
            SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
            return reinterpret_cast<INT_PTR>(GetStockObject(LTGRAY_BRUSH));
        case WM_INITDIALOG:
            LoadSettings(dlg);
            FillFromStartRequest(dlg);
            return 0;
        case WM_COMMAND:
            Command(dlg, static_cast<short>(LOWORD(static_cast<LPARAM>(wparam))), HIWORD(lparam));
            return 0;
        default:
            return 0;
    }
}
