// The string table's texts on POSIX: the system's encoding is UTF-8, the texts pass unchanged.
#include "rtl/ResStrings.h"

namespace rtl {

std::string ToSystemText(const std::string& utf8) {
    return utf8;
}

} // namespace rtl
