// The main dialog's texts.
#include "messages.h"

namespace qimwtext {

// Names are limited in the host's unit: bytes on Linux, UTF-16 units on Windows.
#ifdef _WIN32
#define QIMW_NAME_UNIT "UTF-16 単位"
#else
// A macro, because the formats below join it to their text as adjacent string literals, which a
// pointer such as kNameUnit cannot do.
#define QIMW_NAME_UNIT "バイト"
#endif
const char* const kNameUnit = QIMW_NAME_UNIT;
const char* const kNameCaption = "ファイル名エラー";
// RefuseName fills this format and the two other too-long ones with the same arguments, a string
// and then kNameMax, so %s must stay ahead of %d in each.
const char* const kNameTooLong = "QIMW : %sが長すぎます（%d " QIMW_NAME_UNIT "まで）";
const char* const kOldNameLabel = "旧ファイル名";
const char* const kNewNameLabel = "新ファイル名";
const char* const kResultNameLabel = "結果ファイル名";
const char* const kEditorNameLabel = "エディタ名";
const char* const kBackupNameTooLong =
    "QIMW : バックアップファイル名(%s)が長すぎます（%d " QIMW_NAME_UNIT "まで）";
const char* const kStoredNamesTooLong =
    "QIMW : QIMW.INI の %s は %d " QIMW_NAME_UNIT "を超えるため読み込みませんでした";
const char* const kCommandLineCaption = "コマンドライン";
const char* const kCommandLineRefused = "QIMW : コマンドラインの指定を受け付けられません";
const char* const kFilesCaption = "ファイルの指定";
const char* const kTooManyFiles =
    "QIMW : 一度に比較できるのは二つのファイルです\n"
    "渡された %d 個のファイルはどの欄にも入れていません";

const char* const kProfileCaption = "設定ファイル";
// TellStoreFailure puts a line break and the reason for the first failed store behind this text.
const char* const kProfileNotStored = "QIMW : 設定ファイル(%s)に保存出来ませんでした";

}  // namespace qimwtext
