// The string table on POSIX: the texts compiled in, in UTF-8, which is the system's encoding.
#include "rtl/ResStrings.h"

namespace rtl {

std::string LoadStr(int id) {
    switch (id) {
#define RES_STRING(name, id, text)                                                                                     \
    case name:                                                                                                         \
        return text;
#include "rtl/ResStringTable.def"
#undef RES_STRING
    default: return {};
    }
}

std::string ToSystemText(const std::string& utf8) {
    return utf8;
}

} // namespace rtl
