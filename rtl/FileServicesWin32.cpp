// The file services on Windows: UTF-8 paths handed to the wide kernel32 calls, long paths included.
#include "rtl/FileServices.h"
#include "rtl/RenameEntry.h"

#include "rtl/Exception.h"
#include "rtl/NameRules.h"
#include "rtl/Process.h"
#include "rtl/ResStrings.h"
#include "rtl/WideText.h"
#include "rtl/Win32Calls.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

const char PathDelim = '\\';
const int UnexplainedFailure = ERROR_GEN_FAILURE;
const int ErrorNameTaken = ERROR_FILE_EXISTS;
const int ErrorIsDirectory = ERROR_ACCESS_DENIED;
const int ErrorNotAFile = ERROR_INVALID_FUNCTION;
// The customer bit marks an error number as the program's own: the system gives none of them.
const int ErrorNameTooLong = 0x20000001;
const int ErrorNameReserved = 0x20000002;
const int ErrorNameTrailing = 0x20000003;
const int ErrorNameCharacter = 0x20000004;
const int ErrorSourceChanged = 0x20000005;

std::size_t NameUnits(const Path& name) {
    return Utf16Units(name);
}

int NameRefusalCause(const Path& name) {
    switch (WindowsNameFault(name)) {
    case NameFault::None: return 0;
    case NameFault::TooLong: return ErrorNameTooLong;
    case NameFault::Reserved: return ErrorNameReserved;
    case NameFault::TrailingDotOrSpace: return ErrorNameTrailing;
    case NameFault::ReservedCharacter: return ErrorNameCharacter;
    }
    return ErrorNameCharacter;
}

/// The open FindFirstFileW search of one level, the level's directory held open while it is listed,
/// and the entry data the search's last call filled in.
struct SearchState {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE directory = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
};

namespace {

// The failure of the last system call (or the given cause), as the file services report it.
FileResult LastFailure(DWORD code = GetLastError()) {
    return FileResult::Failure(static_cast<int>(code));
}

// A failed handle or count for the last system call's cause (or the given one).
FileHandle FailedHandle(DWORD code = GetLastError()) {
    return FailedWith(static_cast<int>(code));
}

// faInvalid, with the cause given to whoever asked for it.
AttributeWord InvalidWord(int* cause, DWORD code = GetLastError()) {
    if (cause != nullptr) *cause = static_cast<int>(code);
    return faInvalid;
}

// The path as the wide calls take it; nothing for a path no call may be given.
std::optional<std::wstring> WidePath(const Path& path) {
    return WideFilePath(path);
}

// Offset just past the last separator ('\\' or the drive colon) of the text, 0 when none. UTF-8 has
// no trail byte below 0x80, so a byte that reads as '\\' is always the separator.
std::size_t AfterLastDelimiter(const Path& text) {
    const std::size_t at = text.find_last_of("\\:");
    return at == Path::npos ? 0 : at + 1;
}

// A handle that names anything but a file on disk (a console, a device, a pipe) is refused: reading
// one can block for ever and writing one loses the bytes.
HANDLE OnlyDiskFile(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

FileHandle ToFileHandle(HANDLE handle) {
    // INVALID_HANDLE_VALUE is -1; kernel handles of a 32-bit process are small positive values.
    return reinterpret_cast<FileHandle>(handle);
}

HANDLE ToHandle(FileHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Closes a kernel handle on every way out.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE handle) : handle_(handle) {}
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }
    // Hands the handle to whoever closes it from now on.
    HANDLE Release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

// A directory held open while the walk is inside it: without FILE_SHARE_DELETE, so that no other
// program can rename, remove or replace it meanwhile; a link is opened itself, never followed.
HANDLE HoldDirectory(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

void FillRecord(TSearchRec& rec) {
    const WIN32_FIND_DATAW& data = rec.FindHandle->data;
    FILETIME local{};
    WORD dosDate = 0;
    WORD dosTime = 0;
    // A time before 1980 or after 2107 has no DOS form; the words then stay 0.
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &dosDate, &dosTime)) {
        dosDate = 0;
        dosTime = 0;
    }
    rec.Time = static_cast<std::int32_t>((static_cast<std::uint32_t>(dosDate) << 16) | dosTime);
    rec.Size = static_cast<std::int32_t>(data.nFileSizeLow);
    rec.Attr = data.dwFileAttributes;
    // The long name only, up to its first NUL and never past the array; the 8.3 alias is not used.
    const std::size_t capacity = sizeof data.cFileName / sizeof data.cFileName[0];
    rec.Name = Narrow(std::wstring_view(data.cFileName, wcsnlen(data.cFileName, capacity)));
}

// Passes over the entries the exclusion mask rules out; 0 when one remains, else FindNextFileW's code.
int SkipExcluded(TSearchRec& rec) {
    while (ExcludedBySearch(rec, rec.FindHandle->data.dwFileAttributes)) {
        if (!FindNextFileW(rec.FindHandle->handle, &rec.FindHandle->data)) return static_cast<int>(GetLastError());
    }
    FillRecord(rec);
    return 0;
}

// Starts the search of a pattern whose level is held by state (or not at all, when it could not be).
int StartSearch(const Path& pattern, std::unique_ptr<SearchState> state, TSearchRec& rec) {
    const std::optional<std::wstring> wide = WidePath(pattern);
    if (!wide) {
        if (state->directory != INVALID_HANDLE_VALUE) CloseHandle(state->directory);
        return ERROR_INVALID_NAME;
    }
    state->handle = FindFirstFileW(wide->c_str(), &state->data);
    if (state->handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (state->directory != INVALID_HANDLE_VALUE) CloseHandle(state->directory);
        return static_cast<int>(code);
    }
    rec.FindHandle = state.release();
    const int code = SkipExcluded(rec);
    if (code != 0) CloseEntrySearch(rec);
    return code;
}

} // namespace

Path ExcludeTrailingPathDelimiter(const Path& text) {
    if (!text.empty() && text.back() == '\\') return text.substr(0, text.size() - 1);
    return text;
}

int FindFirstEntry(const Path& pattern, AttributeWord attr, TSearchRec& rec) {
    rec.ExcludeAttr = SearchExclusion(attr);
    rec.FindHandle = nullptr;
    auto state = std::make_unique<SearchState>();
    // The level is held where it can be opened; a search goes on without it (a drive that refuses the
    // open lists as before), only less guarded.
    Path directory = pattern.substr(0, AfterLastDelimiter(pattern));
    if (!directory.empty() && directory.back() == '\\' && directory.size() > 1 &&
        directory[directory.size() - 2] != ':') {
        directory.pop_back();
    }
    if (const std::optional<std::wstring> wide = WidePath(directory.empty() ? Path(".") : directory)) {
        state->directory = HoldDirectory(*wide);
    }
    return StartSearch(pattern, std::move(state), rec);
}

// Windows has no search relative to an open directory: the level is held open instead, which keeps
// its path naming it, and entered only while it is still the directory examined.
int FindFirstEntry(const EntryAt& directory, const EntryIdentity& examined, AttributeWord attr, TSearchRec& rec) {
    rec.ExcludeAttr = SearchExclusion(attr);
    rec.FindHandle = nullptr;
    const std::optional<std::wstring> wide = WidePath(directory.path);
    if (!wide) return ERROR_INVALID_NAME;
    auto state = std::make_unique<SearchState>();
    state->directory = HoldDirectory(*wide);
    if (state->directory == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = GetFileInformationByHandle(state->directory, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                      info.dwVolumeSerialNumber == examined.device && FileIndex(info) == examined.inode;
    if (!same) {
        // Swapped since it was examined (for another directory, or a link): it has gone from that name.
        CloseHandle(state->directory);
        return ERROR_PATH_NOT_FOUND;
    }
    return StartSearch(directory.path + "\\*.*", std::move(state), rec);
}

int FindNextEntry(TSearchRec& rec) {
    if (rec.FindHandle == nullptr) return ERROR_INVALID_HANDLE;
    if (!FindNextFileW(rec.FindHandle->handle, &rec.FindHandle->data)) return static_cast<int>(GetLastError());
    return SkipExcluded(rec);
}

void CloseEntrySearch(TSearchRec& rec) {
    if (rec.FindHandle == nullptr) return;
    FindClose(rec.FindHandle->handle);
    if (rec.FindHandle->directory != INVALID_HANDLE_VALUE) CloseHandle(rec.FindHandle->directory);
    delete rec.FindHandle;
    rec.FindHandle = nullptr;
}

AttributeWord GetEntryAttributes(const EntryAt& entry, EntryIdentity* identity, int* cause) {
    if (identity == nullptr) return GetEntryAttributes(entry.path, cause);
    const std::optional<std::wstring> wide = WidePath(entry.path);
    if (!wide) return InvalidWord(cause, ERROR_INVALID_NAME);
    // No access asked: the entry's information only, a link's own and not its target's.
    const HandleGuard handle(CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle.Get() == INVALID_HANDLE_VALUE) return InvalidWord(cause);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.Get(), &info)) return InvalidWord(cause);
    identity->device = info.dwVolumeSerialNumber;
    identity->inode = FileIndex(info);
    return info.dwFileAttributes;
}

SearchStop CheckSearchCode(int code) {
    switch (code) {
    case ERROR_NO_MORE_FILES:
    // A pattern that matches nothing: a root without entries, which lists no "." either.
    case ERROR_FILE_NOT_FOUND: return SearchStop::End;
    case ERROR_TOO_MANY_OPEN_FILES: throw EInOutError(code);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: throw std::bad_alloc();
    default: return SearchStop::Unsearchable;
    }
}

AttributeWord GetEntryAttributes(const Path& path, int* cause) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return InvalidWord(cause, ERROR_INVALID_NAME);
    // INVALID_FILE_ATTRIBUTES is all 32 bits set: passed on unchanged. A reparse point reports its
    // own attributes (0x400 among them), so a link is never taken for a plain directory.
    const DWORD word = GetFileAttributesW(wide->c_str());
    if (word == INVALID_FILE_ATTRIBUTES) return InvalidWord(cause);
    return word;
}

Path ExpandPath(const Path& path) {
    if (!IsCString(path)) return {};
    const std::optional<std::wstring> wide = WidenIfValid(path);
    if (!wide || wide->empty()) return {};
    // Already full and normal (as the engine forms paths): the system's normalisation could only take
    // the last dot or blank off a name, or turn a device's name into the device, and so name another file.
    if (IsNormalFullPath(*wide)) return path;
    const DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
    // 0 is failure; a length at or past the size is the size the full form would need now.
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return Narrow(full);
}

// What the checks of a source compare, read through its handle: its size, last write time (in the
// system's ticks) and attributes. Read so, without the volume's serial number, which costs Wine a look
// at every directory up to the mount point on each call.
struct FileState {
    std::int64_t size = 0;
    std::uint64_t lastWrite = 0;
    DWORD attributes = 0;
};

bool StateOf(HANDLE handle, FileState& state) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return false;
    state.size = standard.EndOfFile.QuadPart;
    state.lastWrite = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
    state.attributes = basic.FileAttributes;
    return true;
}

// A source copied to another volume, its copy durable under its final name: held open (no other program
// may write, rename or remove it) until the group removes it, once the caller has made durable what
// must be first (the journal's done records).
struct PendingSource {
    HANDLE handle;
    FileState before; // the source as it was copied
    std::int64_t copiedSize;
    Path path; // for the error of a source that stays
};

// The size of each read of the program's own copy to another volume.
constexpr DWORD CopyBufferSize = 64 * 1024;

// How many copied sources a group holds open before its owner completes it: each is a handle, and
// each waits for the one sync of the caller's records that lets them go.
constexpr std::size_t GroupSourceLimit = 256;

// Each move to another volume is made and flushed (FlushFileBuffers is the only way to make one file
// durable without administrator rights) and put in place within its own RenameEntry; its source stays,
// held, until the group is completed. The group holds the control that can stop a copy between two
// of its chunks, the count of bytes copied that its progress reports go on from, and the held sources.
struct MoveGroup::State {
    MoveControl* control = nullptr;
    std::uint64_t bytesCopied = 0;
    std::vector<PendingSource> sources;
    // The directories of the last move that its rename found to cross volumes: the files of one
    // directory lie on its volume, so the next from there into the same directory goes straight to
    // its copy (a refused rename costs a look for the new name, which grows with the directory).
    std::wstring acrossFrom;
    std::wstring acrossTo;
    // The directory of the group's own, inside the destination directory copiesFor, that the copies
    // are built in (copiesIn, with its separator; empty where none could be made, and they are built
    // beside their names). Wine looks every new name up by reading its whole directory: a temporary
    // beside its final name would cost a read of the growing destination for each file besides the
    // one its name costs, a temporary in a directory of its own only a read of that small one.
    std::wstring copiesFor;
    std::wstring copiesIn;
    // Whether the volume of the last source directory copied from (streamsFrom) holds named streams,
    // which only the system's copy carries; the buffer of the program's own copies.
    std::wstring streamsFrom;
    bool namedStreams = true;
    std::vector<char> buffer;
};

MoveGroup::MoveGroup(MoveControl* control) : state_(std::make_unique<State>()) {
    state_->control = control;
}

MoveGroup::~MoveGroup() {
    Discard();
}

namespace {

bool Unchanged(HANDLE source, const FileState& before, std::int64_t copiedSize);

} // namespace

void MoveGroup::Complete() {
    // Taken out first: whatever happens below, no source is tried twice.
    std::vector<PendingSource> sources = std::move(state_->sources);
    state_->sources.clear();
    const Path* stays = nullptr;
    int cause = 0;
    for (PendingSource& source : sources) {
        // Removed through the handle held since its copy, only while it is still what was copied.
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!Unchanged(source.handle, source.before, source.copiedSize)) {
            if (stays == nullptr) stays = &source.path;
        } else if (!SetFileInformationByHandle(source.handle, FileDispositionInfo, &disposition, sizeof disposition)) {
            // The copy stands at its final name and the source stays: a duplicate, never a loss.
            if (stays == nullptr) {
                stays = &source.path;
                cause = static_cast<int>(GetLastError());
            }
        }
        // Closing the handle removes a source marked for removal.
        CloseHandle(source.handle);
    }
    if (stays != nullptr) throw ESourceChanged(*stays, cause);
}

// No thread of its own here: each source's removal is a call on its held handle.
void MoveGroup::CompleteBehind() {
    Complete();
}

void MoveGroup::Settle() {}

namespace {

// Removes the group's directory of copies, empty unless a temporary could not be removed (which then
// stays, with it, for a resume or an undo to know for a stale one).
void RemoveCopiesDirectory(MoveGroup::State& group) {
    if (!group.copiesIn.empty()) RemoveDirectoryW(group.copiesIn.c_str());
    group.copiesFor.clear();
    group.copiesIn.clear();
}

} // namespace

void MoveGroup::Discard() {
    for (const PendingSource& source : state_->sources) CloseHandle(source.handle);
    state_->sources.clear();
    RemoveCopiesDirectory(*state_);
}

// Each file is copied as it is moved here: the group makes no copies ahead.
void MoveGroup::CopyAhead(unsigned) {}

void MoveGroup::WalkHolds(std::size_t) {}

std::size_t MoveGroup::AheadWindow() const {
    return 0;
}

void MoveGroup::Ahead(const EntryAt&, const Path&) {}

bool MoveGroup::Full(bool) const {
    return state_->sources.size() >= GroupSourceLimit;
}

namespace {

// What the copy's progress routine reports to and asks of the group.
struct CopyProgress {
    MoveGroup::State& group;
    bool stopped = false;
};

DWORD CALLBACK OnCopyProgress(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                              HANDLE, HANDLE, LPVOID data) {
    auto& progress = *static_cast<CopyProgress*>(data);
    MoveControl* control = progress.group.control;
    if (control == nullptr) return PROGRESS_CONTINUE;
    control->Progress(progress.group.bytesCopied + static_cast<std::uint64_t>(transferred.QuadPart));
    if (!control->StopRequested()) return PROGRESS_CONTINUE;
    // The system removes its partial copy when the routine cancels it.
    progress.stopped = true;
    return PROGRESS_CANCEL;
}

// True when the file at the handle is still what it was before its copy, and the copy has its size.
// The handle names the one file it was opened on: its size and last write time are what can change.
bool Unchanged(HANDLE source, const FileState& before, std::int64_t copiedSize) {
    FileState now;
    return StateOf(source, now) && now.size == before.size && now.lastWrite == before.lastWrite &&
           now.size == copiedSize;
}

// The directory part of a wide path, its separator kept.
std::wstring WideDirectoryOf(const std::wstring& path) {
    const std::size_t at = path.find_last_of(L"\\:");
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

// A name of the process's own for a temporary: the prefix, the process's tag and a counter.
std::wstring TemporaryName() {
    static unsigned counter = 0;
    return Widen(Win32TemporaryPrefix + TemporaryTag()) + L"-" + std::to_wstring(++counter);
}

// Where the copies into the destination directory are built, with its separator: the group's own
// directory inside it, made at the first copy; the destination directory itself where none can be made.
const std::wstring& CopiesPlace(MoveGroup::State& group, const std::wstring& directory) {
    if (group.copiesFor == directory) return group.copiesIn.empty() ? group.copiesFor : group.copiesIn;
    RemoveCopiesDirectory(group);
    group.copiesFor = directory;
    for (int attempt = 0; attempt <= 100; ++attempt) {
        const std::wstring made = directory + TemporaryName();
        // Never one that stands: a directory of that name is an earlier process's (ids are given again).
        if (CreateDirectoryW(made.c_str(), nullptr)) {
            group.copiesIn = made + L"\\";
            break;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return group.copiesIn.empty() ? group.copiesFor : group.copiesIn;
}

// A copy under its temporary name, taken back on every way out until it has its final name; held
// open (without sharing) where the program made it itself.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { Drop(); }

    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;

    // Removes it: through its handle where it is held (no other program can have opened it since).
    void Drop() {
        if (path.empty()) return;
        if (handle != INVALID_HANDLE_VALUE) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            const bool marked = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                           sizeof disposition) != 0;
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
            if (marked) {
                path.clear();
                return;
            }
        }
        DeleteFileW(path.c_str());
        path.clear();
    }

    // Gives it the name to, never replacing what stands there; false with the cause when it cannot.
    bool Name(const std::wstring& to, DWORD& code) {
        if (handle != INVALID_HANDLE_VALUE) {
            // Through the handle: one call, where a rename by path opens and looks the file up again.
            std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
            auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
            rename->ReplaceIfExists = FALSE;
            rename->RootDirectory = nullptr;
            rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
            std::copy(to.begin(), to.end(), rename->FileName);
            if (SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
                Named();
                return true;
            }
            code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
            // A system that takes no path here: by path, once the handle no longer keeps the rename out.
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
        // Without MOVEFILE_REPLACE_EXISTING: a name taken meanwhile makes it fail.
        if (MoveFileExW(path.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            Named();
            return true;
        }
        code = GetLastError();
        return false;
    }

private:
    void Named() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        path.clear();
    }
};

// True when the program's own copy through the held handle is the whole file: no named streams
// (which only the system's copy carries), nor encryption, sparseness or compression (which it keeps).
// Whether the source's volume holds named streams is asked once per source directory.
bool OwnCopyIsWhole(MoveGroup::State& group, HANDLE source, const FileState& before,
                    const std::wstring& fromDirectory) {
    constexpr DWORD kept = FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED;
    if ((before.attributes & kept) != 0) return false;
    if (group.streamsFrom != fromDirectory) {
        DWORD flags = 0;
        group.namedStreams = !GetVolumeInformationByHandleW(source, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
                             (flags & FILE_NAMED_STREAMS) != 0;
        group.streamsFrom = fromDirectory;
    }
    if (!group.namedStreams) return true;
    // Its one stream the unnamed one: anything else, or no answer, is left to the system's copy.
    alignas(FILE_STREAM_INFO) unsigned char info[1024];
    if (!GetFileInformationByHandleEx(source, FileStreamInfo, info, sizeof info)) return false;
    const auto* stream = reinterpret_cast<const FILE_STREAM_INFO*>(info);
    return stream->NextEntryOffset == 0 &&
           std::wstring_view(stream->StreamName, stream->StreamNameLength / sizeof(wchar_t)) == L"::$DATA";
}

// Copies the source through its held handle into a new temporary in place, with the last write time and
// the attributes the system's copy gives, and makes it durable: true, or false with the cause (the
// temporary then goes); MoveStopped when the control asks to stop between two chunks, and EFCreateError
// naming newPath when the copy cannot be made durable.
bool CopyThroughHandle(HANDLE source, const FileState& before, const std::wstring& place, const Path& newPath,
                       MoveGroup::State& group, Temporary& copy, DWORD& code) {
    constexpr DWORD carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = (before.attributes & carried) != 0 ? before.attributes & carried : FILE_ATTRIBUTE_NORMAL;
    for (int attempt = 0; copy.handle == INVALID_HANDLE_VALUE; ++attempt) {
        copy.path = place + TemporaryName();
        // CREATE_NEW: the temporary is never anything else's; DELETE, to name it or take it back.
        copy.handle = CreateFileW(copy.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  attributes | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (copy.handle != INVALID_HANDLE_VALUE) break;
        code = GetLastError();
        copy.path.clear();
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 100) return false;
    }
    group.buffer.resize(CopyBufferSize);
    std::uint64_t copied = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source, group.buffer.data(), CopyBufferSize, &read, nullptr)) {
            code = GetLastError();
            copy.Drop();
            return false;
        }
        if (read == 0) break;
        DWORD written = 0;
        if (!WriteFile(copy.handle, group.buffer.data(), read, &written, nullptr) || written != read) {
            code = written != read && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
            copy.Drop();
            return false;
        }
        copied += read;
        if (MoveControl* control = group.control) {
            control->Progress(group.bytesCopied + copied);
            if (control->StopRequested()) {
                copy.Drop();
                throw MoveStopped();
            }
        }
    }
    // The source's last write time, as the system's copy keeps it; a time the target cannot take is no
    // reason to stop the move.
    const FILETIME lastWrite{static_cast<DWORD>(before.lastWrite & 0xFFFFFFFFu),
                             static_cast<DWORD>(before.lastWrite >> 32)};
    SetFileTime(copy.handle, nullptr, nullptr, &lastWrite);
    if (!FlushFileBuffers(copy.handle)) {
        code = GetLastError();
        copy.Drop();
        throw CreateError(newPath, static_cast<int>(code));
    }
    return true;
}

// The system's copy into a new temporary in place, made durable: true, or false with the cause (the
// temporary then goes); MoveStopped when the control asked to stop during it, and EFCreateError naming
// newPath when the copy cannot be made durable.
bool CopyBySystem(const std::wstring& from, const std::wstring& place, const Path& newPath, MoveGroup::State& group,
                  Temporary& copy, DWORD& code) {
    CopyProgress progress{group};
    for (int attempt = 0;; ++attempt) {
        copy.path = place + TemporaryName();
        // COPY_FILE_FAIL_IF_EXISTS: the temporary is never anything else's.
        if (CopyFileExW(from.c_str(), copy.path.c_str(), OnCopyProgress, &progress, nullptr,
                        COPY_FILE_FAIL_IF_EXISTS)) {
            break;
        }
        code = GetLastError();
        const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        // The system takes back a copy it could not finish; the name is ours, so make sure of it.
        if (taken) copy.path.clear();
        else copy.Drop();
        if (progress.stopped) throw MoveStopped();
        if (!taken || attempt == 100) return false;
    }
    // Opened again to be made durable, and held from then on as a copy of the program's own is.
    copy.handle = CreateFileW(copy.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (copy.handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(copy.handle)) {
        code = GetLastError();
        copy.Drop();
        throw CreateError(newPath, static_cast<int>(code));
    }
    return true;
}

// Moves a file to another volume as the walk needs it: the source held open so that no other program
// writes, renames or replaces it meanwhile; copied into a temporary on the final name's volume (in the
// group's directory of copies), through the held handle where that copy is the whole file, else by
// the system; flushed; given the final name without replacing anything; and handed, still held, to
// the group, which removes it through that handle once it still shows what was copied.
FileResult MoveAcrossVolumes(const std::wstring& from, const std::wstring& to, const Path& oldPath, const Path& newPath,
                             MoveGroup::State& group) {
    HandleGuard source(
        OnlyDiskFile(CreateFileW(from.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    // A program that holds it open for writing (or deleting) makes the open fail: the file is busy.
    if (source.Get() == INVALID_HANDLE_VALUE) return LastFailure();
    FileState before;
    if (!StateOf(source.Get(), before)) return LastFailure();
    // A directory is not copied, and a link would be copied as what it points at.
    if ((before.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return LastFailure(ERROR_NOT_SAME_DEVICE);
    }
    // A read-only file cannot be removed after its copy: refused before, so no duplicate is left.
    if ((before.attributes & FILE_ATTRIBUTE_READONLY) != 0) return LastFailure(ERROR_ACCESS_DENIED);

    const std::wstring& place = CopiesPlace(group, WideDirectoryOf(to));
    Temporary temporary;
    DWORD code = 0;
    const bool own = OwnCopyIsWhole(group, source.Get(), before, WideDirectoryOf(from));
    if (own ? !CopyThroughHandle(source.Get(), before, place, newPath, group, temporary, code)
            : !CopyBySystem(from, place, newPath, group, temporary, code)) {
        return LastFailure(code);
    }
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(temporary.handle, &length)) throw CreateError(newPath, static_cast<int>(GetLastError()));
    const std::int64_t copiedSize = length.QuadPart;
    // Told once more with the copy whole and durable: where the system's copy reports nothing between its
    // chunks, this is its one report, and the last moment a stop request keeps the file at its source.
    if (MoveControl* control = group.control) {
        control->Progress(group.bytesCopied + static_cast<std::uint64_t>(copiedSize));
        if (control->StopRequested()) throw MoveStopped();
    }
    if (!Unchanged(source.Get(), before, copiedSize)) throw ESourceChanged(oldPath);
    // Recorded, whole and durable, by whoever keeps a record of the run before it has its name (it keeps
    // its identity through the rename), so that a file found there after a crash is known for this copy
    // by a record, never by its bytes or its times.
    if (MoveControl* control = group.control; control != nullptr && control->RecordsCopies()) {
        BY_HANDLE_FILE_INFORMATION copy{};
        if (!GetFileInformationByHandle(temporary.handle, &copy))
            throw CreateError(newPath, static_cast<int>(GetLastError()));
        std::vector<MadeCopy> made(1);
        made[0].name = ExtractEntryName(newPath);
        made[0].device = copy.dwVolumeSerialNumber;
        made[0].inode = FileIndex(copy);
        made[0].size = copiedSize;
        made[0].mtime = FileTimeOf(copy.ftLastWriteTime);
        control->AwaitCopies(control->RecordCopies(made));
    }
    // A name taken meanwhile makes it fail, and the copy goes.
    if (!temporary.Name(to, code)) return LastFailure(code);
    group.bytesCopied += static_cast<std::uint64_t>(copiedSize);
    // The source goes when the group is completed, once what its owner records of this move is durable.
    group.sources.reserve(GroupSourceLimit);
    group.sources.push_back(PendingSource{INVALID_HANDLE_VALUE, before, copiedSize, oldPath});
    group.sources.back().handle = source.Release();
    return FileResult();
}

} // namespace

FileResult RenameEntry(const EntryAt& old, const Path& newPath, MoveGroup& group) {
    return RenameEntry(old.path, newPath, group);
}

FileResult RenameEntry(const Path& oldPath, const Path& newPath, MoveGroup& group) {
    const std::optional<std::wstring> from = WidePath(oldPath);
    const std::optional<std::wstring> to = WidePath(newPath);
    if (!from || !to) return LastFailure(ERROR_INVALID_NAME);
    MoveGroup::State& state = group.Platform();
    const std::size_t fromDirectory = WideDirectoryOf(*from).size();
    const std::size_t toDirectory = WideDirectoryOf(*to).size();
    const bool across = fromDirectory != 0 && toDirectory != 0 &&
                        std::wstring_view(*from).substr(0, fromDirectory) == state.acrossFrom &&
                        std::wstring_view(*to).substr(0, toDirectory) == state.acrossTo;
    // Without MOVEFILE_REPLACE_EXISTING the call fails whenever the new name is taken, and without
    // MOVEFILE_COPY_ALLOWED it never copies: a move to another volume is ours to make (whose final
    // rename refuses a taken name as well).
    if (!across) {
        if (MoveFileExW(from->c_str(), to->c_str(), 0)) return FileResult();
        const DWORD code = GetLastError();
        if (code != ERROR_NOT_SAME_DEVICE) return LastFailure(code);
        state.acrossFrom.assign(*from, 0, fromDirectory);
        state.acrossTo.assign(*to, 0, toDirectory);
    }
    // A move that went nowhere (a name taken, a failure, a changed source, a stop) has taken its copy
    // back: the progress, told of its bytes as they were copied, is told the bytes of the files that
    // arrived.
    const auto forget = [&state] {
        if (state.control != nullptr) state.control->Progress(state.bytesCopied);
    };
    FileResult moved;
    try {
        moved = MoveAcrossVolumes(*from, *to, oldPath, newPath, state);
    } catch (...) {
        forget();
        throw;
    }
    if (!moved) forget();
    return moved;
}

FileResult RenameEntry(const Path& oldPath, const Path& newPath) {
    MoveGroup group;
    const FileResult renamed = RenameEntry(oldPath, newPath, group);
    group.Complete();
    return renamed;
}

Path ExtractEntryName(const Path& path) {
    return path.substr(AfterLastDelimiter(path));
}

FileHandle OpenFileForRead(const Path& path) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return FailedHandle(ERROR_INVALID_NAME);
    HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    handle = OnlyDiskFile(handle);
    return handle == INVALID_HANDLE_VALUE ? FailedHandle() : ToFileHandle(handle);
}

FileHandle OpenFileForRead(const EntryAt& entry) {
    return OpenFileForRead(entry.path);
}

FileHandle CreateFileForWrite(const Path& path) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return FailedHandle(ERROR_INVALID_NAME);
    // CREATE_NEW fails when anything stands at the path and leaves it untouched.
    HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    handle = OnlyDiskFile(handle);
    return handle == INVALID_HANDLE_VALUE ? FailedHandle() : ToFileHandle(handle);
}

struct NewFileForWrite::State {
    DWORD cause = 0; // why it could not be created
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
    std::wstring temporary;
};

NewFileForWrite::NewFileForWrite(const Path& path) : state_(std::make_unique<State>()) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) {
        state_->cause = ERROR_INVALID_NAME;
        return;
    }
    state_->path = *wide;
    // Refused before anything is made: the path is taken.
    if (GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) {
        state_->cause = ERROR_FILE_EXISTS;
        return;
    }
    // A temporary beside the path, on its volume, so that placing it is a rename that never copies.
    const std::wstring directory = WideDirectoryOf(*wide);
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        const std::wstring temporary = directory + Widen(Win32TemporaryPrefix + TemporaryTag()) + L"-" +
                                       std::to_wstring(GetTickCount() + attempt);
        const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            state_->handle = handle;
            state_->temporary = temporary;
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    state_->cause = GetLastError();
}

NewFileForWrite::~NewFileForWrite() {
    if (state_->handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(state_->handle);
    DeleteFileW(state_->temporary.c_str());
}

FileHandle NewFileForWrite::Handle() const {
    return state_->handle == INVALID_HANDLE_VALUE ? FailedHandle(state_->cause) : ToFileHandle(state_->handle);
}

FileResult NewFileForWrite::Place() {
    if (state_->handle == INVALID_HANDLE_VALUE) return LastFailure(state_->cause);
    FileResult placed = FlushFileBuffers(state_->handle) != 0 ? FileResult() : LastFailure();
    CloseHandle(state_->handle);
    state_->handle = INVALID_HANDLE_VALUE;
    // MoveFileExW without the replacing flag never replaces: a path taken meanwhile makes it fail.
    if (placed) {
        if (MoveFileExW(state_->temporary.c_str(), state_->path.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return placed;
        placed = LastFailure();
    }
    DeleteFileW(state_->temporary.c_str());
    return placed;
}

int ReadChunk(FileHandle handle, void* buffer, int count) {
    if (count < 0) return static_cast<int>(FailedHandle(ERROR_INVALID_PARAMETER));
    DWORD read = 0;
    if (!ReadFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &read, nullptr))
        return static_cast<int>(FailedHandle());
    return static_cast<int>(read);
}

int WriteChunk(FileHandle handle, const void* buffer, int count) {
    if (count < 0) return static_cast<int>(FailedHandle(ERROR_INVALID_PARAMETER));
    DWORD written = 0;
    if (!WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &written, nullptr))
        return static_cast<int>(FailedHandle());
    return static_cast<int>(written);
}

std::int64_t FileHandleSize(FileHandle handle) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(ToHandle(handle), &size)) return -1;
    return size.QuadPart;
}

void CloseFileHandle(FileHandle handle) {
    CloseHandle(ToHandle(handle));
}

FileResult RemoveFile(const Path& path) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return LastFailure(ERROR_INVALID_NAME);
    return DeleteFileW(wide->c_str()) != 0 ? FileResult() : LastFailure();
}

FileResult RemoveEmptyDirectory(const Path& path) {
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide) return LastFailure(ERROR_INVALID_NAME);
    return RemoveDirectoryW(wide->c_str()) != 0 ? FileResult() : LastFailure();
}

std::string InOutErrorText(int errorCode) {
    // 2 to 5 are the system's codes for these; 100, 101 and 106 are the run-time library's own numbers,
    // not the system's (to it 100 is a semaphore limit and a full disk is 112), kept as the table has them.
    switch (errorCode) {
    case 2: return InOutErrorTextFor(SFileNotFound, errorCode);
    case 3: return InOutErrorTextFor(SInvalidFilename, errorCode);
    case 4: return InOutErrorTextFor(STooManyOpenFiles, errorCode);
    case 5: return InOutErrorTextFor(SAccessDenied, errorCode);
    case 100: return InOutErrorTextFor(SEndOfFile, errorCode);
    case 101: return InOutErrorTextFor(SDiskFull, errorCode);
    case 106: return InOutErrorTextFor(SInvalidInput, errorCode);
    default: return InOutErrorTextFor(SInOutError, errorCode);
    }
}

DestinationTraits ProbeDestination(const Path&) {
    // The walk hands no link to a move here (a reparse point is moved by the system's own call), and
    // Windows' filesystems tell names apart without regard to case.
    DestinationTraits traits;
    traits.caseless = true;
    return traits;
}

Path GetCurrentDir() {
    // The first call tells the size with its terminator; the directory may change in between, so retry.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        if (length < buffer.size()) return Narrow(std::wstring_view(buffer.data(), length));
        buffer.resize(length);
    }
}

int SetCurrentDir(const Path& path) {
    if (!IsCString(path)) return ERROR_INVALID_NAME;
    const std::optional<std::wstring> wide = WidenIfValid(path);
    if (!wide) return ERROR_INVALID_NAME;
    if (SetCurrentDirectoryW(wide->c_str())) return 0;
    return static_cast<int>(GetLastError());
}

} // namespace rtl
