// Compiled with code page 932 as the execution character set: keep this file free of other code.
#include "lmtexts.h"

const char kLmOutOfMemoryQuestion[] =
    "Kestrin : メモリ不足です。他のアプリケーションを終了してメモリを開放してください";
const char kLmOutOfMemoryCaption[] = "メモリーエラー";
const char kLmPageTableFull[] = "Kestrin : メモリ不足です";
const char kLmInvalidData[] = "Kestrin ： データが不正です。直ちに終了してください";
const char kLmInvalidDataCaption[] = "MEMMAN";
