// The library's messages, in the platform layer's name form (UTF-8).
#include "lmtexts.h"

const char kLmOutOfMemoryQuestion[] =
    "Kestrin : メモリ不足です。他のアプリケーションを終了してメモリを開放してください";
const char kLmOutOfMemoryCaption[] = "メモリーエラー";
const char kLmPageTableFull[] = "Kestrin : メモリ不足です";
const char kLmInvalidData[] = "Kestrin ： データが不正です。直ちに終了してください";
const char kLmInvalidDataCaption[] = "MEMMAN";
