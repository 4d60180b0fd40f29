// The program's string table: the fixed texts that errors load by identifier.
#pragma once

#include <string>

namespace rtl {

/// Identifiers of the string-table entries.
enum ResStringId : int {
    SFCreateError = 65442, ///< "ﾌｧｲﾙ %s を作成できません"
    SFOpenError = 65443,   ///< "ﾌｧｲﾙ %s は開けません"
    SInOutError = 65400,   ///< "I/O ｴﾗｰ (%d)"
    SFileNotFound = 65401, ///< error 2
    SInvalidFilename = 65402, ///< error 3
    STooManyOpenFiles = 65403, ///< error 4
    SAccessDenied = 65404, ///< error 5
    SEndOfFile = 65405,    ///< error 100
    SDiskFull = 65406,     ///< error 101
    SInvalidInput = 65407, ///< error 106
};

/// The text of a string-table entry in the system's encoding; empty for an identifier the table does not hold.
std::string LoadStr(int id);

/// UTF-8 text in the system's encoding, the one its paths are in: unchanged where that is UTF-8,
/// the ANSI code page on Windows (a character it lacks becomes its default character).
std::string ToSystemText(const std::string& utf8);

/// The input/output error text: the entry's text, or for SInOutError its template with errorCode for "%d".
std::string InOutErrorTextFor(ResStringId known, int errorCode);

} // namespace rtl
