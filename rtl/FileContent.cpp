// Comparing two entries byte for byte, on every platform, through the platform's reading of a regular file.
#include "rtl/FileContent.h"

#include "rtl/FileIdentity.h"

#include <cstring>
#include <vector>

namespace rtl {

namespace {

// Reads until the buffer is full or the file ends: the two files' reads then line up chunk by chunk.
long long ReadFull(ReadingFile& file, std::vector<char>& buffer, int& error) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const long long n = file.Read(buffer.data() + filled, buffer.size() - filled, error);
        if (n < 0) return -1;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(filled);
}

} // namespace

Comparison CompareContent(const Path& first, const Path& second, int& error) {
    const std::unique_ptr<ReadingFile> a = ReadingFile::Open(first, error);
    const std::unique_ptr<ReadingFile> b = a ? ReadingFile::Open(second, error) : nullptr;
    if (!a || !b) return error == ReadingFile::NotRegular ? Comparison::Different : Comparison::Unreadable;
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        const long long n = ReadFull(*a, x, error);
        const long long m = n < 0 ? -1 : ReadFull(*b, y, error);
        if (n < 0 || m < 0) return Comparison::Unreadable;
        if (n > m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return Comparison::Different;
        if (n < m) return Comparison::Prefix;
        if (n == 0) return Comparison::Equal;
    }
}

Comparison CompareEntries(const Path& first, const Path& second, int& error) {
    Path firstTarget, secondTarget;
    const bool firstLink = ReadLinkTarget(first, firstTarget);
    const bool secondLink = ReadLinkTarget(second, secondTarget);
    if (firstLink || secondLink)
        return firstLink && secondLink && firstTarget == secondTarget ? Comparison::Equal : Comparison::Different;
    return CompareContent(first, second, error);
}

} // namespace rtl
