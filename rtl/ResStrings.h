// The program's string table: the fixed texts that errors load by identifier.
#pragma once

#include <string>

namespace rtl {

/// Identifiers of the string-table entries (the file-stream messages, the input/output error texts).
enum ResStringId : int {
#define RES_STRING(name, id, text) name = id,
#include "rtl/ResStringTable.def"
#undef RES_STRING
};

/// The text of a string-table entry in UTF-8, read from the table each time (on Windows the program's
/// resources); empty for an identifier the table does not hold.
std::string LoadStr(int id);

/// UTF-8 text in the encoding the engine's paths are in: UTF-8 on every platform (on Windows the file
/// services convert to UTF-16 at each call), so the text comes back unchanged.
std::string ToSystemText(const std::string& utf8);

/// The input/output error text: the entry's text, or for SInOutError its template with errorCode for "%d".
std::string InOutErrorTextFor(ResStringId known, int errorCode);

} // namespace rtl
