// Reading a regular file without waiting on anything else and without following a link, and comparing two
// entries byte for byte.
#pragma once

#include "rtl/FileServices.h"

#include <cstddef>
#include <memory>

namespace rtl {

/// A regular file read from its start, piece by piece.
class ReadingFile {
public:
    /// The error Open gives for something that is not a regular file (a FIFO, a device, a directory).
    static constexpr int NotRegular = -1;
    /// Opens the file without waiting for anything (a FIFO's writer) and refuses all but a regular
    /// file; nothing on failure, with the system error (or NotRegular) in error.
    static std::unique_ptr<ReadingFile> Open(const Path& path, int& error);
    ~ReadingFile();
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

    /// Reads up to size bytes: how many, 0 at the end, -1 with the system error in error.
    long long Read(char* buffer, std::size_t size, int& error);

    /// The platform's handle.
    struct Handle;

private:
    explicit ReadingFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

/// How a first entry's content stands to a second's. Prefix: the first file holds the start of the
/// second's bytes and no more (a copy cut short).
enum class Comparison { Equal, Prefix, Different, Unreadable };

/// Byte for byte; only regular files are read, so that no special file can make it wait, and one that
/// is not a regular file differs. Unreadable, with the system error in error, when either cannot be
/// opened or a read fails part way: a failed read never counts as the end of a file.
Comparison CompareContent(const Path& first, const Path& second, int& error);

/// CompareContent, but for symbolic links, which are the same when both are links holding the same
/// target and differ from anything else.
Comparison CompareEntries(const Path& first, const Path& second, int& error);

} // namespace rtl
