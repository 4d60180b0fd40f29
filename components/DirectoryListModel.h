// The directory list of a browsing column without its widget: the path down to the opened directory and its sub-directories.
#pragma once

#include "rtl/FileServices.h"

#include <vector>

namespace components {

class FileListModel;

/// The picture an entry carries: a directory on the path, the opened one, or a sub-directory.
enum class FolderKind { Open, Current, Closed };

/// One entry of a directory list.
struct DirectoryEntry {
    rtl::Path path; ///< the full path the entry opens, raw bytes
    rtl::Path name; ///< the bytes shown (the root in its own form)
    int indent = 0; ///< steps of indentation
    FolderKind kind = FolderKind::Closed;
    bool operator==(const DirectoryEntry&) const = default;
};

/// The root of the directory text with its separator ("/" or "C:\"); empty when it has none.
rtl::Path PathRoot(const rtl::Path& directory);

/// The entries for an opened directory: its root, one entry per directory down to it (the last marked
/// current), then its real sub-directories in caseless order (no hidden, system or dot entries, no links).
std::vector<DirectoryEntry> DirectoryContent(const rtl::Path& opened);

/// What a directory list's widget does for its model.
class DirectoryListView {
public:
    virtual ~DirectoryListView() = default;
    /// The entries have been rebuilt; the current entry is to be highlighted.
    virtual void EntriesReplaced() = 0;
    /// OpenedDirectory has changed.
    virtual void DirectoryChanged() = 0;
};

/// A directory list: OpenedDirectory, its entries, opening an entry and passing a change on to the file list.
class DirectoryListModel {
public:
    /// A list at the process's current directory, without content until Create.
    explicit DirectoryListModel(DirectoryListView& view);

    /// The directory the list has opened, in directory-text form; reading it has no side effect.
    const rtl::Path& OpenedDirectory() const { return opened_; }

    /// Opens a directory by its full path, as a drive selector does: enters the present directory, then
    /// the new one, takes the process's current directory, rebuilds the entries and passes the change on.
    /// Raises rtl::EInOutError, and leaves everything as it was, when it cannot be entered.
    void SetOpenedDirectory(const rtl::Path& directory);

    /// Opens the entry at the row, as a double-click or Enter does; nothing happens for a row out of
    /// range or for the entry of the directory already open.
    void OpenEntry(int row);

    /// The full path that the entry at the row stands for; empty for a row out of range.
    rtl::Path EntryPath(int row) const;

    /// The entries shown, first to last; none before Create.
    const std::vector<DirectoryEntry>& Entries() const { return entries_; }

    /// The row of the entry marked current; -1 before Create.
    int CurrentEntry() const { return created_ ? current_ : -1; }

    /// The linked file list, which follows every change of OpenedDirectory; null when there is none.
    FileListModel* FileList() const { return fileList_; }
    void SetFileList(FileListModel* fileList) { fileList_ = fileList; }

    /// The list's system window now exists: reads the entries.
    void Create();

private:
    void Rebuild();

    DirectoryListView& view_;
    rtl::Path opened_;
    std::vector<DirectoryEntry> entries_;
    FileListModel* fileList_ = nullptr;
    int current_ = 0;
    bool created_ = false;
};

} // namespace components
