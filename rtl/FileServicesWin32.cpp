// The file services on 32-bit Windows: each operation over the kernel32 call the engine was built around.
#include "rtl/FileServices.h"
#include "rtl/RenameEntry.h"

#include "rtl/Exception.h"
#include "rtl/ResStrings.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace rtl {

const char PathDelim = '\\';
const int UnexplainedFailure = ERROR_GEN_FAILURE;
const int ErrorNameTaken = ERROR_FILE_EXISTS;
const int ErrorIsDirectory = ERROR_ACCESS_DENIED;
const int ErrorNotAFile = ERROR_INVALID_FUNCTION;

/// The open FindFirstFileA search of one level and the entry data its last call filled in.
struct SearchState {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA data{};
};

namespace {

// The failure of the last system call, as the file services report it.
FileResult LastFailure() {
    return FileResult::Failure(static_cast<int>(GetLastError()));
}

// A failed handle or count for the last system call's cause (or the given one).
FileHandle FailedHandle(DWORD code = GetLastError()) {
    return FailedWith(static_cast<int>(code));
}

// Offsets at which the characters of the text start, in the ANSI code page: a lead byte and its trail
// byte are one character, so a trail byte 0x5C is never mistaken for a separator.
template <typename Visit>
void ForEachCharacter(const Path& text, Visit visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        visit(i);
        i += (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
}

// Offset just past the last real separator ('\\' or the drive colon) of the text, 0 when none.
std::size_t AfterLastDelimiter(const Path& text) {
    std::size_t after = 0;
    ForEachCharacter(text, [&](std::size_t i) {
        if (text[i] == '\\' || text[i] == ':') after = i + 1;
    });
    return after;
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

void FillRecord(TSearchRec& rec) {
    const WIN32_FIND_DATAA& data = rec.FindHandle->data;
    FILETIME local{};
    WORD dosDate = 0;
    WORD dosTime = 0;
    // A time before 1980 or after 2107 has no DOS form; the words then stay 0.
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &dosDate, &dosTime)) {
        dosDate = 0;
        dosTime = 0;
    }
    rec.Time = static_cast<std::int32_t>((static_cast<std::uint32_t>(dosDate) << 16) | dosTime);
    rec.Size = static_cast<std::int32_t>(data.nFileSizeLow);
    rec.Attr = data.dwFileAttributes;
    // The long name only, up to its first NUL and never past the array; the 8.3 alias is not used.
    rec.Name.assign(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName));
}

// Passes over the entries the exclusion mask rules out; 0 when one remains, else FindNextFileA's code.
int SkipExcluded(TSearchRec& rec) {
    while (ExcludedBySearch(rec, rec.FindHandle->data.dwFileAttributes)) {
        if (!FindNextFileA(rec.FindHandle->handle, &rec.FindHandle->data)) return static_cast<int>(GetLastError());
    }
    FillRecord(rec);
    return 0;
}

} // namespace

Path ExcludeTrailingPathDelimiter(const Path& text) {
    std::size_t lastStart = 0;
    ForEachCharacter(text, [&](std::size_t i) { lastStart = i; });
    // Only a single-byte last character can be a separator: "表" (0x95 0x5C) keeps its trail byte.
    if (!text.empty() && lastStart == text.size() - 1 && text.back() == '\\') return text.substr(0, lastStart);
    return text;
}

int FindFirstEntry(const Path& pattern, AttributeWord attr, TSearchRec& rec) {
    rec.ExcludeAttr = SearchExclusion(attr);
    rec.FindHandle = nullptr;
    if (!IsCString(pattern)) return ERROR_INVALID_NAME;
    auto state = std::make_unique<SearchState>();
    state->handle = FindFirstFileA(pattern.c_str(), &state->data);
    if (state->handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    rec.FindHandle = state.release();
    const int code = SkipExcluded(rec);
    if (code != 0) CloseEntrySearch(rec);
    return code;
}

// Windows has no calls relative to an open directory: an entry of a level is reached by its path.
int FindFirstEntry(const EntryAt& directory, const EntryIdentity&, AttributeWord attr, TSearchRec& rec) {
    return FindFirstEntry(directory.path + "\\*.*", attr, rec);
}

int FindNextEntry(TSearchRec& rec) {
    if (rec.FindHandle == nullptr) return ERROR_INVALID_HANDLE;
    if (!FindNextFileA(rec.FindHandle->handle, &rec.FindHandle->data)) return static_cast<int>(GetLastError());
    return SkipExcluded(rec);
}

void CloseEntrySearch(TSearchRec& rec) {
    if (rec.FindHandle == nullptr) return;
    FindClose(rec.FindHandle->handle);
    delete rec.FindHandle;
    rec.FindHandle = nullptr;
}

AttributeWord GetEntryAttributes(const EntryAt& entry, EntryIdentity*, int* cause) {
    return GetEntryAttributes(entry.path, cause);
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
    if (!IsCString(path)) {
        if (cause != nullptr) *cause = ERROR_INVALID_NAME;
        return faInvalid;
    }
    // INVALID_FILE_ATTRIBUTES is all 32 bits set: passed on unchanged. A reparse point reports its
    // own attributes (0x400 among them), so a link is never taken for a plain directory.
    const DWORD word = GetFileAttributesA(path.c_str());
    if (word == INVALID_FILE_ATTRIBUTES && cause != nullptr) *cause = static_cast<int>(GetLastError());
    return word;
}

Path ExpandPath(const Path& path) {
    if (!IsCString(path)) return {};
    char buffer[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
    // 0 is failure; MAX_PATH or more is the size the full form would need: longer than the buffer.
    if (length == 0 || length >= MAX_PATH) return {};
    return Path(buffer, length);
}

// MoveFileA copies a file to another volume itself and is complete when it returns: a group on
// Windows never holds anything, and its copies are out of our sight.
struct MoveGroup::State {};

MoveGroup::MoveGroup(MoveControl*) : state_(std::make_unique<State>()) {}

MoveGroup::~MoveGroup() = default;

void MoveGroup::Complete() {}

void MoveGroup::Discard() {}

bool MoveGroup::Full() const {
    return false;
}

FileResult RenameEntry(const EntryAt& old, const Path& newPath, MoveGroup&) {
    return RenameEntry(old.path, newPath);
}

FileResult RenameEntry(const Path& oldPath, const Path& newPath, MoveGroup&) {
    return RenameEntry(oldPath, newPath);
}

FileResult RenameEntry(const Path& oldPath, const Path& newPath) {
    if (!IsCString(oldPath) || !IsCString(newPath)) return FileResult::Failure(ERROR_INVALID_NAME);
    // Without MOVEFILE_REPLACE_EXISTING the call fails whenever the new name is taken; it copies a
    // file to another volume itself and is complete when it returns.
    return MoveFileA(oldPath.c_str(), newPath.c_str()) != 0 ? FileResult() : LastFailure();
}

Path ExtractEntryName(const Path& path) {
    return path.substr(AfterLastDelimiter(path));
}

FileHandle OpenFileForRead(const Path& path) {
    if (!IsCString(path)) return FailedHandle(ERROR_INVALID_NAME);
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    handle = OnlyDiskFile(handle);
    return handle == INVALID_HANDLE_VALUE ? FailedHandle() : ToFileHandle(handle);
}

FileHandle OpenFileForRead(const EntryAt& entry) {
    return OpenFileForRead(entry.path);
}

FileHandle CreateFileForWrite(const Path& path) {
    if (!IsCString(path)) return FailedHandle(ERROR_INVALID_NAME);
    // CREATE_NEW fails when anything stands at the path and leaves it untouched.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    handle = OnlyDiskFile(handle);
    return handle == INVALID_HANDLE_VALUE ? FailedHandle() : ToFileHandle(handle);
}

struct NewFileForWrite::State {
    DWORD cause = 0; // why it could not be created
    HANDLE handle = INVALID_HANDLE_VALUE;
    Path path;
    Path temporary;
};

NewFileForWrite::NewFileForWrite(const Path& path) : state_(std::make_unique<State>()) {
    state_->path = path;
    if (!IsCString(path)) {
        state_->cause = ERROR_INVALID_NAME;
        return;
    }
    // Refused before anything is made: the path is taken.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        state_->cause = ERROR_FILE_EXISTS;
        return;
    }
    // A temporary beside the path, on its volume, so that placing it is a rename that never copies.
    const Path directory = path.substr(0, AfterLastDelimiter(path));
    for (DWORD attempt = 0; attempt < 100; ++attempt) {
        const Path temporary = directory + Win32TemporaryPrefix + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount() + attempt);
        const HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
    DeleteFileA(state_->temporary.c_str());
}

FileHandle NewFileForWrite::Handle() const {
    return state_->handle == INVALID_HANDLE_VALUE ? FailedHandle(state_->cause) : ToFileHandle(state_->handle);
}

FileResult NewFileForWrite::Place() {
    if (state_->handle == INVALID_HANDLE_VALUE) return FileResult::Failure(static_cast<int>(state_->cause));
    FileResult placed = FlushFileBuffers(state_->handle) != 0 ? FileResult() : LastFailure();
    CloseHandle(state_->handle);
    state_->handle = INVALID_HANDLE_VALUE;
    // MoveFileA without a flag never replaces: a path taken meanwhile makes it fail.
    if (placed) {
        if (MoveFileExA(state_->temporary.c_str(), state_->path.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return placed;
        placed = LastFailure();
    }
    DeleteFileA(state_->temporary.c_str());
    return placed;
}

int ReadChunk(FileHandle handle, void* buffer, int count) {
    if (count < 0) return static_cast<int>(FailedHandle(ERROR_INVALID_PARAMETER));
    DWORD read = 0;
    if (!ReadFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &read, nullptr)) return static_cast<int>(FailedHandle());
    return static_cast<int>(read);
}

int WriteChunk(FileHandle handle, const void* buffer, int count) {
    if (count < 0) return static_cast<int>(FailedHandle(ERROR_INVALID_PARAMETER));
    DWORD written = 0;
    if (!WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &written, nullptr)) return static_cast<int>(FailedHandle());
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
    if (!IsCString(path)) return FileResult::Failure(ERROR_INVALID_NAME);
    return DeleteFileA(path.c_str()) != 0 ? FileResult() : LastFailure();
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
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        if (length < buffer.size()) return Path(buffer.data(), length);
        buffer.resize(length);
    }
}

int SetCurrentDir(const Path& path) {
    if (!IsCString(path)) return ERROR_INVALID_NAME;
    if (SetCurrentDirectoryA(path.c_str())) return 0;
    return static_cast<int>(GetLastError());
}

} // namespace rtl
