// DIALOG 1, the main dialog.
#include "qimw_resources.h"

namespace qimw {
namespace {

using namespace win;

// Describes the main dialog purely as constant data: style sets shared by controls of one kind, a
// table of controls, and a template that points at the table. RegisterResources enters the
// template's address under resource number 1, so both objects have to live as long as the program.
// Nothing here reacts to input.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCombo = kChild | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
// In Win32 a BS_CHECKBOX does not change its own mark when clicked; the dialog's code has to set
// it. Only the backup box below is BS_AUTOCHECKBOX, which toggles itself.
constexpr DWORD kCheck = kChild | BS_CHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;

// Win32 gives tab order by position in the template, so moving a row moves its tab stop. Labels
// and the icon use -1 because no code addresses them.
constexpr DialogItem kItems[] = {
    {IDC_OLDNAME, ControlKind::ComboBox, "", 70, 10, 117, 94, kCombo},
    {IDC_NEWNAME, ControlKind::ComboBox, "", 70, 41, 117, 93, kCombo},
    {IDC_RESULTNAME, ControlKind::ComboBox, "", 70, 62, 117, 94, kCombo},
    {IDC_COMPRESS, ControlKind::CheckBox, "空白を圧縮して比較する", 74, 87, 106, 12, kCheck},
    {IDC_DIFFONLY, ControlKind::CheckBox, "相違行のみ出力する", 74, 104, 90, 12, kCheck},
    {IDC_CONSOLE, ControlKind::CheckBox, "結果を簡易表示する", 74, 121, 105, 12, kCheck},
    {IDC_EDITORBOX, ControlKind::CheckBox, "結果表示エディタ", 74, 139, 80, 12, kCheck},
    {IDC_EDITOR, ControlKind::Edit, "", 159, 139, 83, 12,
     kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDC_BROWSEOLD, ControlKind::PushButton, "ﾌｧｲﾙ選択", 190, 9, 53, 15, kButton},
    {IDC_BROWSENEW, ControlKind::PushButton, "ﾌｧｲﾙ選択", 190, 41, 53, 13, kButton},
    {IDC_BROWSERESULT, ControlKind::PushButton, "ﾌｧｲﾙ選択", 190, 61, 53, 14, kButton},
    {IDC_EXECUTE, ControlKind::PushButton, "実行", 198, 93, 43, 14, kButton},
    {IDCANCEL, ControlKind::PushButton, "終了", 198, 117, 44, 14, kButton},
    {-1, ControlKind::StaticText, "旧ファイル名：", 10, 13, 59, 8, kLabel},
    {-1, ControlKind::StaticText, "新ファイル名：", 10, 43, 59, 8, kLabel},
    {-1, ControlKind::StaticText, "結果ファイル：", 10, 63, 58, 8, kLabel},
    {-1, ControlKind::Icon, "qimwicon", 23, 94, 18, 17, kChild | SS_ICON},
    {-1, ControlKind::StaticText, "Ver 1.2", 16, 120, 33, 8, kLabel},
    {IDC_BACKUP, ControlKind::CheckBox, "ﾊﾞｯｸｱｯﾌﾟﾌｧｲﾙ(*.BAK)", 72, 24, 87, 12,
     kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
};

}  // namespace

const DialogTemplate kDialog1 = {
    58,
    26,
    254,
    158,
    "QIM for Windows",
    WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
        DS_MODALFRAME,
    kItems,
    static_cast<int>(sizeof kItems / sizeof kItems[0]),
};

}  // namespace qimw
