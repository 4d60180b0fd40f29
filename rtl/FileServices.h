// Our file services: the operations the engine asks of the operating system, one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace rtl {

/// A path or a name: raw bytes in the system's encoding, never re-encoded on the way to the system.
using Path = std::string;

/// The attribute word of a directory entry, with the Win32 bit values on every platform.
using AttributeWord = std::uint32_t;

inline constexpr AttributeWord faReadOnly = 0x01;
inline constexpr AttributeWord faHidden = 0x02;
inline constexpr AttributeWord faSysFile = 0x04;
inline constexpr AttributeWord faVolumeID = 0x08;
inline constexpr AttributeWord faDirectory = 0x10;
inline constexpr AttributeWord faArchive = 0x20;
inline constexpr AttributeWord faNormal = 0x80;
inline constexpr AttributeWord faReparsePoint = 0x400;
/// The mask of all six classic bits: a search with it passes over nothing.
inline constexpr AttributeWord faAnyFile = 0x3F;
/// The attribute word of a path whose attributes cannot be read: all 32 bits set.
inline constexpr AttributeWord faInvalid = 0xFFFFFFFFu;

/// True when the path holds no NUL byte: one that does would name a shorter, different path to the
/// system, so every file service refuses it instead of acting on the wrong entry.
inline bool IsCString(const Path& path) {
    return path.find('\0') == Path::npos;
}

/// The outcome of a file service that acts (renames, removes, places): success, or the system error
/// number of the call that failed (errno's value on POSIX, GetLastError's on Windows), never 0 for a
/// failure. The cause travels with the failure itself: nothing is left behind to be read later.
class FileResult {
public:
    /// Success.
    constexpr FileResult() noexcept = default;
    /// A failure for the system's error number; 0 (a call that failed without saying why) counts as
    /// an input/output error.
    static FileResult Failure(int code) noexcept;

    /// True when the service succeeded.
    explicit constexpr operator bool() const noexcept { return error_ == 0; }
    /// The system error number of the failure; 0 on success.
    constexpr int Error() const noexcept { return error_; }

private:
    int error_ = 0;
};

/// The cause carried by a negative result of a file service that returns a handle or a count (the
/// system error number, negated); 0 for a result that is not a failure.
inline int FailureCause(std::int64_t result) noexcept {
    return result < 0 ? static_cast<int>(-result) : 0;
}

/// The separator between a directory and a name on this platform ('/' or '\\').
extern const char PathDelim;

/// The cause given to a failure that the system did not explain: its input/output error (EIO,
/// ERROR_GEN_FAILURE).
extern const int UnexplainedFailure;

/// The system's error numbers for what the engine finds itself before a call would: a name taken
/// (EEXIST, ERROR_FILE_EXISTS), a directory where a file is wanted (EISDIR, ERROR_ACCESS_DENIED, what
/// opening one gives), an entry that is neither (EINVAL, ERROR_INVALID_FUNCTION).
extern const int ErrorNameTaken;
extern const int ErrorIsDirectory;
extern const int ErrorNotAFile;

/// The error numbers of a name the platform's filesystems cannot hold as it stands: too long, a
/// device's, ending in a dot or a blank, or with a character they reserve. On Windows these are the
/// program's own numbers (the system's customer range), each with a text of its own; on POSIX,
/// ENAMETOOLONG and EINVAL.
extern const int ErrorNameTooLong;
extern const int ErrorNameReserved;
extern const int ErrorNameTrailing;
extern const int ErrorNameCharacter;

/// The program's own cause of a file that stays because it changed while it was copied (written,
/// grown, cut or touched between its opening and the removal of its source): no system call failed,
/// so the system has no number for it. Neither platform's system gives this number.
extern const int ErrorSourceChanged;

/// The length of a name in the units the platform's filesystems limit (MaxNameUnits): UTF-16 units
/// on Windows, bytes on POSIX.
std::size_t NameUnits(const Path& name);

/// Why no filesystem of the platform holds an entry of this name as it stands (one of the numbers
/// above), checked before anything is moved; 0 when the name is one it may hold. What one
/// filesystem alone refuses (a stick's) is found where it is written.
int NameRefusalCause(const Path& name);

/// The negative result of a failed handle or count for the system's error number (never 0).
inline std::intptr_t FailedWith(int code) noexcept {
    return -static_cast<std::intptr_t>(code != 0 ? code : UnexplainedFailure);
}

/// The text without its last character when that character is a real separator (at most one removed).
Path ExcludeTrailingPathDelimiter(const Path& text);

/// The directory and the name with one separator between them; none is added after a directory that
/// already ends in one (a root).
Path JoinPath(const Path& directory, const Path& name);

/// The beginnings of the names the file services give their own files for a moment: a source set
/// aside just before it goes, followed by two decimal numbers joined by "-"; and a copy being built
/// under a hidden temporary name (where the filesystem has no unnamed files), followed by the
/// process's tag (rtl::TemporaryTag), "-" and a decimal number.
inline constexpr const char* AsideNamePrefix = ".zorvant-gone-";
inline constexpr const char* PosixTemporaryPrefix = ".zorvant-move-";
inline constexpr const char* Win32TemporaryPrefix = ".zorvant-copy-";

/// True when the name is one the file services give their own files (a prefix above, then digits,
/// "-", digits; or a temporary's prefix, then a tag, "-", digits): such an entry is never the user's
/// to move.
bool IsEngineTemporaryName(const Path& name);

/// The platform's state of one open directory search; opaque to callers.
struct SearchState;

/// One level's directory search: the fields of the entry found last, and the open search.
struct TSearchRec {
    /// last-write time in local time as DOS date (high 16 bits) and time (low 16 bits), 0 for a time
    /// DOS cannot hold; on POSIX also 0 when the search excludes nothing (it then reads no entry's
    /// status) or the entry went meanwhile
    std::int32_t Time = 0;
    /// low 32 bits of the entry's size; on POSIX 0 where Time is
    std::int32_t Size = 0;
    AttributeWord Attr = 0;            ///< the entry's attribute word as the search reported it
    Path Name;                         ///< the entry's long name, raw bytes
    AttributeWord ExcludeAttr = 0;     ///< entries carrying any of these bits are passed over
    SearchState* FindHandle = nullptr; ///< the open search; null when none is open
};

/// The exclusion rule of a search asked for attr: the hidden, system, volume-label and directory
/// bits that attr does not ask for; an entry carrying any of them is passed over. Read-only,
/// archive and normal entries are always found.
AttributeWord SearchExclusion(AttributeWord attr);

/// True when the search of rec passes over an entry with this attribute word.
inline bool ExcludedBySearch(const TSearchRec& rec, AttributeWord word) {
    return (word & rec.ExcludeAttr) != 0;
}

/// Starts a search on "directory<PathDelim>mask" and fills rec from the first entry that the
/// exclusion rule keeps; 0 when one was found, otherwise the platform's error code (no search left open).
int FindFirstEntry(const Path& pattern, AttributeWord attr, TSearchRec& rec);

/// An entry named relative to the open search of its directory level: the level's handle with the
/// entry's name, so that no component of the level's path is looked up again, and the entry's full
/// path, for messages and for a platform without handle-relative calls (which then uses the path).
/// It refers to its parts; it lives no longer than the call it is handed to.
struct EntryAt {
    const TSearchRec& level;          ///< a search that is open on the entry's directory
    const Path& name;                 ///< the entry's name in that directory
    const Path& path;                 ///< the entry's full path
    AttributeWord listed = faInvalid; ///< the word its search listed it with; faInvalid when not known
};

/// What identifies an examined entry (device and inode where the platform has them; 0 otherwise).
struct EntryIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

/// Starts a search of the sub-directory entry with every entry of it, opened relative to its level
/// without following a link, and only while it is still the directory examined (its identity);
/// 0 when an entry was found, otherwise the platform's error code (no search left open).
int FindFirstEntry(const EntryAt& directory, const EntryIdentity& examined, AttributeWord attr, TSearchRec& rec);

/// Advances the search and fills rec; 0 when an entry was found, otherwise the platform's error code.
int FindNextEntry(TSearchRec& rec);

/// Ends the search if one is open; does nothing otherwise.
void CloseEntrySearch(TSearchRec& rec);

/// What a code other than 0 from FindFirstEntry or FindNextEntry means for a walk.
enum class SearchStop {
    End,          ///< the directory has no further entries (or none the pattern matches)
    Unsearchable, ///< the directory cannot be searched, or searched on: it is passed over
};

/// The meaning of a search's code. Raises EInOutError when the system has no file handle left, and
/// the out-of-memory error when it has no memory: those say nothing about the directory, and
/// passing it over would report a run that left files behind as complete.
SearchStop CheckSearchCode(int code);

/// The attribute word of the path, never following a symbolic link; faInvalid when it cannot be read,
/// and then cause, when given, receives the system's error number.
AttributeWord GetEntryAttributes(const Path& path, int* cause = nullptr);

/// GetEntryAttributes of an entry relative to its level; identity, when given, receives what was examined.
AttributeWord GetEntryAttributes(const EntryAt& entry, EntryIdentity* identity = nullptr, int* cause = nullptr);

/// The full, normalised form of the path; empty when the platform cannot form one.
Path ExpandPath(const Path& path);

/// ExpandPath of a directory in directory-text form: a root keeps its separator, any other
/// directory has none at its end; empty when ExpandPath is.
Path ExpandDirectoryText(const Path& path);

/// Kinds of metadata that a move to another filesystem carries over where the target can hold them.
enum MetadataKind : unsigned {
    mdOwner = 1,              ///< owner and group
    mdMode = 2,               ///< permission bits
    mdTimes = 4,              ///< access and modification times
    mdExtendedAttributes = 8, ///< user.*, security.* and (for root) trusted.* attributes
    mdAccessControl = 16,     ///< POSIX access control lists
};

/// A file's time: seconds since 1970 (UTC) and the nanoseconds into that second, so that every time
/// a filesystem stamps (1901, 2400) is held; nanoseconds alone in 64 bits end in 1677 and 2262.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0; ///< 0 to 999,999,999
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

/// A copy made out of sight (unnamed, or under a temporary name) as its filesystem reports it, and
/// the name it is to take in its destination directory.
struct MadeCopy {
    Path name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    FileTime mtime;
    FileTime birth; ///< where the filesystem keeps it; zero otherwise
};

/// What a move that copies asks of whoever started it, between two of its copy calls. Neither call
/// may process window events or touch the file system: the move is in the middle of a file.
class MoveControl {
public:
    virtual ~MoveControl() = default;
    /// The bytes copied so far by the group's moves, this file's included; told once more without
    /// this file's bytes when its move goes nowhere (its copy taken back), so that the last figure
    /// told counts the files that arrived.
    virtual void Progress(std::uint64_t bytesCopied) = 0;
    /// True when the move should stop before its next copy call.
    virtual bool StopRequested() = 0;
    /// A copy dropped these kinds of metadata (MetadataKind bits), which its target cannot hold;
    /// told for every copy that dropped any.
    virtual void MetadataDropped(unsigned kinds) { static_cast<void>(kinds); }
    /// A copy claimed its destination path itself (no temporary, no rename) as the file of this
    /// device and inode, before its first byte; may raise, and the move then takes the claim back.
    virtual void Claimed(const Path& destination, std::uint64_t device, std::uint64_t inode) {
        static_cast<void>(destination);
        static_cast<void>(device);
        static_cast<void>(inode);
    }
    /// True when the copies made out of sight are to be recorded before they are named (looking at
    /// them costs a call each).
    virtual bool RecordsCopies() const { return false; }
    /// Records these copies, whole and out of sight, each to be durable before it is named; the
    /// ticket to wait for with AwaitCopies. May raise, and the move then takes its copy back.
    virtual std::uint64_t RecordCopies(const std::vector<MadeCopy>& copies) {
        static_cast<void>(copies);
        return 0;
    }
    /// Returns once what RecordCopies recorded for the ticket is durable; may raise as it does.
    virtual void AwaitCopies(std::uint64_t ticket) { static_cast<void>(ticket); }
    /// True when a recording begun now would not wait for one still under way: copies made ahead
    /// are then recorded while earlier ones are named.
    virtual bool RecordingIdle() const { return true; }
    /// The last so many moves of the group were taken back, their copies removed and their sources
    /// left, because the completion of the group before them failed (which is raised next).
    virtual void TakenBack(std::uint64_t moves) { static_cast<void>(moves); }
};

/// Raised by a move that stopped because its control asked it to: the file's copy is taken back and
/// its source stays. Not an error of the exception family: nothing failed.
class MoveStopped final : public std::exception {
public:
    const char* what() const noexcept override { return "move stopped on request"; }
};

/// The owner of a group of moves to another filesystem: their copies stand at their destinations
/// and their sources are removed together once the copies are durable, one sync for many files.
/// Its end is explicit: Complete, or Discard (also what ending a group never completed does). A
/// discarded group removes no source, so a move it held leaves a duplicate, never a loss.
class MoveGroup {
public:
    /// A group that tells control (when given) of its progress and asks it whether to stop.
    explicit MoveGroup(MoveControl* control = nullptr);
    MoveGroup(const MoveGroup&) = delete;
    MoveGroup& operator=(const MoveGroup&) = delete;
    /// Discards what was not completed.
    ~MoveGroup();

    /// Makes every copy of the group durable, then removes their sources while each is still the
    /// entry that was copied and no other program holds it open for writing; raises the first
    /// failure: EFCreateError when a copy cannot be made durable, ESourceChanged naming the first
    /// source that changed after its copy or is held open for writing (its cause EBUSY) and so
    /// stays, std::bad_alloc when a thread removing sources ran out of memory (the sources it did not
    /// come to stay). The group is empty afterwards, raised or not, and takes further moves.
    void Complete();
    /// Complete, on a thread of its own where one can be had: the moves after it form the next group
    /// meanwhile. Waits first for the completion it began before, whose failure it raises as Complete
    /// would have (and so does any move or completion of the next group once that one has failed):
    /// the next group's moves are taken back then, so that the outcome is the one Complete gives.
    void CompleteBehind();
    /// Waits for the completion CompleteBehind began; raises its failure as CompleteBehind does.
    void Settle();
    /// Ends the group's moves without removing any source; the copies stay where they stand.
    void Discard();
    /// True once the group holds as much as one sync should cover: its owner completes it before
    /// the next move. behind: for an owner that completes it with CompleteBehind, whose first
    /// groups are smaller, so that the disk begins to write while the next one is copied.
    bool Full(bool behind = false) const;

    /// Lets the group copy small files to another filesystem on up to `workers` threads of its own,
    /// ahead of their moves; 0 (as made) copies each file as it is moved.
    void CopyAhead(unsigned workers);
    /// Told by the walk of the levels it holds open (a descriptor each) whenever their number
    /// changes: the copies made ahead hold fewer descriptors as the walk holds more.
    void WalkHolds(std::size_t levels);
    /// How many entries the walk should list, and tell Ahead of, before it moves them: 0 while the
    /// group has nothing to copy ahead.
    std::size_t AheadWindow() const;
    /// Told, in the walk's order, of an entry the walk listed and will hand on to be moved to
    /// destination: the group may copy it out of sight before its move, which then names the copy.
    /// Nothing changes at either end until that move; a move that does not come drops the copy.
    void Ahead(const EntryAt& entry, const Path& destination);

    /// The platform's part of the group, for the file services alone.
    struct State;
    State& Platform() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

/// The part of the path after its last separator (or drive colon); the whole path when there is none.
Path ExtractEntryName(const Path& path);

/// A file handle; every negative value means failure, and is the system error number negated
/// (FailureCause gives it back).
using FileHandle = std::intptr_t;

/// Opens an existing regular file for reading from its start; negative (the cause) on failure.
FileHandle OpenFileForRead(const Path& path);

/// OpenFileForRead of an entry relative to its level.
FileHandle OpenFileForRead(const EntryAt& entry);

/// Creates a new, empty file for writing, never touching an entry that already stands there;
/// negative (the cause) on failure.
FileHandle CreateFileForWrite(const Path& path);

/// A new file being written for a path, out of sight until it is placed there: unnamed, or under a
/// hidden temporary name beside the path, so that an interrupted copy leaves nothing under it. (Where
/// the filesystem can neither link a file nor rename one without replacing, it is made at the path
/// itself, claimed as new, and a crash can leave it there partly written.) Discarded when it ends
/// unplaced.
class NewFileForWrite {
public:
    /// Creates it, empty, with normal attributes, for path; Handle() is negative (the cause) when it
    /// cannot be created (anything already at the path, a directory that does not exist or may not be written).
    explicit NewFileForWrite(const Path& path);
    ~NewFileForWrite();
    NewFileForWrite(const NewFileForWrite&) = delete;
    NewFileForWrite& operator=(const NewFileForWrite&) = delete;

    /// The handle to write to; negative (the cause) when the file could not be created.
    FileHandle Handle() const;
    /// Makes the file durable and gives it its path without replacing anything; the handle is then
    /// released. A failure (the path taken meanwhile, a failed write-back) takes the file back.
    FileResult Place();

    /// The platform's part, for the file services alone.
    struct State;

private:
    std::unique_ptr<State> state_;
};

/// Reads up to count bytes; the number read, 0 at the end of the file, negative (the cause) on failure.
int ReadChunk(FileHandle handle, void* buffer, int count);

/// Writes up to count bytes; the number written, negative (the cause) on failure.
int WriteChunk(FileHandle handle, const void* buffer, int count);

/// The size in bytes of the open file as the system reports it now; -1 when it cannot tell.
std::int64_t FileHandleSize(FileHandle handle);

/// Releases the handle; the outcome is ignored.
void CloseFileHandle(FileHandle handle);

/// Removes the file at the path (used to take back a partial copy this program created).
FileResult RemoveFile(const Path& path);

/// Removes the directory at the path, only while it is empty (used to clear one of the engine's own
/// directories of copies that a killed run left).
FileResult RemoveEmptyDirectory(const Path& path);

/// The input/output error text for this platform's system error number (the string table's by meaning).
std::string InOutErrorText(int errorCode);

/// What a destination directory's filesystem refuses, as a probe finds it.
struct DestinationTraits {
    int linkCause = 0;       ///< why it refuses a symbolic link (0: it takes one, or that could not be told)
    bool caseless = false;   ///< names differing only in case name one entry there
    bool stickNames = false; ///< it is a USB stick's filesystem, whose names follow rtl::StickNameCause
};

/// Probes the directory's filesystem once: by a name already there looked up in the other case, else
/// by an entry of the engine's own private name made there and removed at once. What cannot be told
/// (a directory that may not be written) is reported as not refused.
DestinationTraits ProbeDestination(const Path& directory);

/// The process's current directory in directory-text form (a root keeps its separator).
Path GetCurrentDir();

/// Makes the path the process's current directory; 0 on success, otherwise the system error number.
int SetCurrentDir(const Path& path);

} // namespace rtl
