// The engine's own texts.
#include "messages.h"

#include "engine.h"
#include "win/types.h"

namespace qimtext {

// The extern declarations in messages.h give these constants external linkage; without that
// include, a const at namespace scope would stay local and other users would not link.
const char* const kBufferSizeOver = "バッファーサイズオーバー";
const char* const kNewFileReadError = "新ファイル読み込みエラー";
const char* const kSTableError = "Ｓテーブル作成エラー";
const char* const kOTableError = "Ｏテーブル作成エラー";
const char* const kTableTooLarge = "テーブルサイズが大きすぎます";

const char* const kOutOfMemory =
    "QIMW : メモリ不足です。他のアプリケーションを終了してメモリを開放してください";
const char* const kMemoryCaption = "メモリーエラー";

const char* const kOpenCaption = "ファイルオープン";
const char* const kNotFound = "QIMW : ファイル(%s)が見つかりません";
const char* const kTooManyOpenFiles = "QIMW : これ以上ファイルをオープンすることが出来ません";
const char* const kInUse = "QIMW : ファイルが他で使用されています";
const char* const kCannotOpen = "QIMW : ファイル(%s)がオープン出来ません";
const char* const kCreateCaption = "ファイル作成";
const char* const kCannotCreate = "QIMW : ファイル(%s)が作成出来ません";
const char* const kResultIsInput =
    "QIMW : ファイル(%s)は入力ファイルと同じです。別の結果ファイル名を指定してください";
const char* const kReadCaption = "ファイル読み込み";
const char* const kCannotRead = "QIMW : ファイル(%s)が読み込めません";
const char* const kWriteCaption = "ファイル書き込み";
const char* const kCannotWrite = "QIMW : ファイル(%s)に書き込み出来ません";
const char* const kChangedDuringRun = "QIMW : ファイル(%s)が比較中に変更されました";
// The wording says "at least" the first number, so it stays true for a count that stops early, as
// BuildOTable's does.
const char* const kTooManyLines = "ファイル(%s)は%d行以上あります(上限%d行)";
const char* const kErrorNumber = "エラー番号 %u";

const char* ReasonText(unsigned code) {
    switch (code) {
        case win::DOSERR_FILE_NOT_FOUND:
            return "そのようなファイルはありません";
        case win::DOSERR_PATH_NOT_FOUND:
            return "そのようなフォルダはありません";
        case win::DOSERR_IS_FOLDER:
            return "フォルダです";
        case win::DOSERR_NOT_A_FILE:
            return "通常のファイルではありません";
        case win::DOSERR_ACCESS_DENIED:
            return "アクセスが許可されていません";
        case win::DOSERR_WRITE_PROTECT:
            return "書き込みが禁止されています";
        case win::DOSERR_READ_FAULT:
            return "読み取り中にエラーが起きました";
        case win::DOSERR_INVALID_NAME:
            return "システムが受け付けない名前です";
        case win::DOSERR_DISK_FULL:
        case win::DOSERR_HANDLE_DISK_FULL:
            return "ディスクがいっぱいです";
        // These two codes come from outside win but share the switch, so their values must differ
        // from the others or the duplicate case will not compile.
        case ::kNotEnoughMemory:
            return "メモリまたはシステム資源が足りません";
        case ::kBadFormat:
            return "実行できる形式のファイルではありません";
        default:
            return nullptr;
    }
}

const char* const kDeletedConsole = "!DL %5d.      > %s\n";
// ShowConsole drops a single '\n' from console lines, so the "\r\n" ending belongs to the result
// forms alone.
const char* const kDeletedResult = "!DL %5d.      > %s\r\n";
// New numbers begin after nine characters and old ones after four, yet the text starts after
// eighteen in each kind.
const char* const kAddedConsole = "!AD      %5d. > %s\n";
const char* const kAddedResult = "!AD      %5d. > %s\r\n";
const char* const kUnchangedConsole = "         %5d. > %s\n";
const char* const kUnchangedResult = "         %5d. > %s\r\n";
const char* const kClosingRule =
    "-----------------------------------------------------------------------------QIM\n\n";

}  // namespace qimtext
