// The exception family's shared parts: messages made from templates, the input/output error, the message helpers.
#include "rtl/Exception.h"

#include "rtl/FileServices.h"
#include "rtl/ResStrings.h"

namespace rtl {

Exception::Exception(int templateId, const std::string& templateText, std::string path, int systemError)
    : message_(FormatPath(templateText, path)), systemError_(systemError), templateId_(templateId),
      templatePath_(std::move(path)) {}

EInOutError::EInOutError(int errorCode) : Exception(InOutErrorText(errorCode), errorCode) {}

EFCreateError CreateError(const std::string& path, int systemError) {
    return EFCreateError(SFCreateError, LoadStr(SFCreateError), path, systemError);
}

EFOpenError OpenError(const std::string& path, int systemError) {
    return EFOpenError(SFOpenError, LoadStr(SFOpenError), path, systemError);
}

std::string FormatPath(const std::string& templateText, const std::string& argument) {
    // One plain substitution: the path is data, never a format, so "%" inside it stays as it is.
    const std::size_t at = templateText.find("%s");
    if (at == std::string::npos) return templateText;
    std::string text;
    text.reserve(templateText.size() + argument.size());
    text.append(templateText, 0, at);
    text.append(argument);
    text.append(templateText, at + 2, std::string::npos);
    return text;
}

std::string ErrorDisplayText(const std::string& message) {
    if (message.empty()) return message;
    // The last character, taken whole, compares greater than "." exactly when the last byte is above it,
    // in UTF-8 and in Shift-JIS alike: a character of several bytes is greater (its lead byte is 0xC2 or
    // more in UTF-8, 0x81 or more in Shift-JIS) and ends in a byte above "." too (a continuation byte is
    // 0x80 or more, a trail byte 0x40 or more); a single byte is its own last byte. Stepping back to the
    // lead by UTF-8's rule would misread Shift-JIS, whose trail bytes can look like continuation bytes.
    const bool greater = static_cast<unsigned char>(message.back()) > '.';
    return greater ? message + "." : message;
}

} // namespace rtl
