// Reading a regular file without waiting on anything else and without following a link.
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

} // namespace rtl
