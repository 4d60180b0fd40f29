// The exception family's shared parts: the input/output error's text and the message helpers.
#include "rtl/Exception.h"

#include "rtl/FileServices.h"

namespace rtl {

EInOutError::EInOutError(int errorCode) : Exception(InOutErrorText(errorCode)), errorCode_(errorCode) {}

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
    // The last character is taken whole: step back over UTF-8 continuation bytes (10xxxxxx) to its lead.
    std::size_t start = message.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(message[start]) & 0xC0) == 0x80) --start;
    const auto first = static_cast<unsigned char>(message[start]);
    const std::size_t length = message.size() - start;
    // Byte-wise against ".": greater when the first byte is, or when it equals "." and more bytes follow.
    const bool greater = first > '.' || (first == '.' && length > 1);
    return greater ? message + "." : message;
}

} // namespace rtl
