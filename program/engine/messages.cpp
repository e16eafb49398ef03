// The engine's own texts.
#include "messages.h"

namespace qimtext {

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

const char* const kDeletedConsole = "!DL %5d.      > %s\n";
const char* const kDeletedResult = "!DL %5d.      > %s\r\n";
const char* const kAddedConsole = "!AD      %5d. > %s\n";
const char* const kAddedResult = "!AD      %5d. > %s\r\n";
const char* const kUnchangedConsole = "         %5d. > %s\n";
const char* const kUnchangedResult = "         %5d. > %s\r\n";
const char* const kClosingRule =
    "-----------------------------------------------------------------------------QIM\n\n";

}  // namespace qimtext
