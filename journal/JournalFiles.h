// The file operations a journal and its protocol need of the system: appended and read files, the identity of what stands at a path.
#pragma once

#include "journal/Journal.h"
#include "rtl/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace journal {

/// What stands at a path, following symbolic links.
enum class PathKind { Directory, Missing, NotDirectory, Unreadable };

/// Looks at the path without changing anything; on Unreadable, cause is the system's error.
PathKind InspectPath(const rtl::Path& path, int& cause);

/// The path with every symbolic link in it resolved, in directory-text form; empty on failure.
rtl::Path ResolveLinks(const rtl::Path& path);

/// What stands at the path, never following a symbolic link; nothing when nothing can be examined there.
std::optional<FileIdentity> IdentityOf(const rtl::Path& path);

/// IdentityOf for paths asked in turn, most of them in the same directory as the one before: that
/// directory is looked up once while the paths stay in it (and answers for the directory it was
/// then), not once for every path.
class IdentityReader {
public:
    IdentityReader();
    ~IdentityReader();
    IdentityReader(const IdentityReader&) = delete;
    IdentityReader& operator=(const IdentityReader&) = delete;

    /// What stands at the path, never following a symbolic link; nothing when nothing can be examined there.
    std::optional<FileIdentity> Of(const rtl::Path& path);

    /// The platform's state.
    struct State;

private:
    std::unique_ptr<State> state_;
};

/// A file written only at its end, each append made durable on request; closed when destroyed.
class AppendFile {
public:
    /// Creates a new file, readable and writable by its owner alone, refusing one that exists (even a
    /// link); nothing on failure, with the system error in error.
    static std::unique_ptr<AppendFile> Create(const rtl::Path& path, int& error);
    /// Opens an existing file to append to it; nothing on failure, with the system error in error.
    static std::unique_ptr<AppendFile> Open(const rtl::Path& path, int& error);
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

/// A regular file read from its start, piece by piece.
class ReadingFile {
public:
    /// The error Open gives for something that is not a regular file (a FIFO, a device, a directory).
    static constexpr int NotRegular = -1;
    /// Opens the file without waiting for anything (a FIFO's writer) and refuses all but a regular
    /// file; nothing on failure, with the system error (or NotRegular) in error.
    static std::unique_ptr<ReadingFile> Open(const rtl::Path& path, int& error);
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

/// A moment in nanoseconds since 1970 (UTC) that parts time on the clock files are stamped with: a file
/// that came into being before the call bears a time no later than it, one that comes into being after
/// the call a later time. Waits for the file clock's next tick (a few milliseconds) to have one.
std::int64_t FileClockMoment();

/// The time now in ISO 8601 form in UTC ("2026-12-18T12:34:56Z").
std::string UtcTimeNow();

} // namespace journal
