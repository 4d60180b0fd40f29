// Files written only at their end and made durable on request (a journal), and the durability of a file placed.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace rtl {

/// Makes the file's data and its entry in its directory durable (the directory's too where the system
/// can sync one); 0, or the system error.
int MakeDurable(const Path& path);

/// A file written only at its end, each append made durable on request; closed when destroyed.
class AppendFile {
public:
    /// Creates a new file, readable and writable by its owner alone, refusing one that exists (even a
    /// link); nothing on failure, with the system error in error.
    static std::unique_ptr<AppendFile> Create(const Path& path, int& error);
    /// Opens an existing file to append to it; nothing on failure, with the system error in error.
    static std::unique_ptr<AppendFile> Open(const Path& path, int& error);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    /// Appends the bytes whole; the system error, or 0.
    int Append(std::string_view bytes);
    /// Makes what was appended durable (its data, and the size that reaches it); the system error, or 0.
    int Sync();
    /// Cuts the file back to its first size bytes and makes that durable; the system error, or 0.
    int Truncate(std::uint64_t size);

    /// The platform's handle.
    struct Handle;

private:
    explicit AppendFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

} // namespace rtl
