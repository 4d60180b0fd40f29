// The program's string table: the file-stream messages and the input/output error texts.
#include "rtl/ResStrings.h"

namespace rtl {

namespace {

// The table's texts are written once, in UTF-8; every message that names a path is built from them.
const char* Utf8Text(int id) {
    switch (id) {
    case SFCreateError: return "ﾌｧｲﾙ %s を作成できません";
    case SFOpenError: return "ﾌｧｲﾙ %s は開けません";
    case SInOutError: return "I/O ｴﾗｰ (%d)";
    case SFileNotFound: return "ﾌｧｲﾙが見つかりません";
    case SInvalidFilename: return "不正なﾌｧｲﾙ名です";
    case STooManyOpenFiles: return "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます";
    case SAccessDenied: return "ﾌｧｲﾙへのｱｸｾｽが拒否されました";
    case SEndOfFile: return "ﾌｧｲﾙの末尾以降を読み込みました";
    case SDiskFull: return "ﾃﾞｨｽｸがいっぱいです";
    case SInvalidInput: return "入力値が数値ではありません";
    default: return "";
    }
}

} // namespace

std::string LoadStr(int id) {
    // A message joins this text to path bytes in the system's encoding: the text must be in that too,
    // or the message shown would mix two encodings.
    return ToSystemText(Utf8Text(id));
}

std::string InOutErrorTextFor(ResStringId known, int errorCode) {
    if (known != SInOutError) return LoadStr(known);
    std::string text = LoadStr(SInOutError);
    const std::size_t at = text.find("%d");
    return text.replace(at, 2, std::to_string(errorCode));
}

} // namespace rtl
