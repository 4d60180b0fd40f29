// The string table's shared part: the input/output error text with its number filled in.
#include "rtl/ResStrings.h"

namespace rtl {

std::string InOutErrorTextFor(ResStringId known, int errorCode) {
    if (known != SInOutError) return LoadStr(known);
    std::string text = LoadStr(SInOutError);
    const std::size_t at = text.find("%d");
    // A table without the entry (a program built without its resources) gives an empty text.
    if (at == std::string::npos) return text;
    return text.replace(at, 2, std::to_string(errorCode));
}

} // namespace rtl
