// The directory list of a browsing column without its widget: its content and the opening of entries.
#include "components/DirectoryListModel.h"

#include "components/FileListModel.h"
#include "components/NameOrder.h"

namespace components {

namespace {

// Only real directories are offered: no dot names, no special files, no links (a link would lead
// out of the tree the user sees).
constexpr rtl::AttributeWord kNotBrowsable = rtl::faHidden | rtl::faSysFile | rtl::faVolumeID | rtl::faReparsePoint;

std::vector<rtl::Path> SubDirectories(const rtl::Path& directory) {
    std::vector<rtl::Path> names;
    rtl::TSearchRec rec;
    // A directory that cannot be searched simply shows no sub-directories.
    int code = rtl::FindFirstEntry(rtl::JoinPath(directory, "*"), rtl::faDirectory, rec);
    while (code == 0) {
        if ((rec.Attr & rtl::faDirectory) != 0 && (rec.Attr & kNotBrowsable) == 0 && rec.Name != "." &&
            rec.Name != "..") {
            names.push_back(std::move(rec.Name));
        }
        code = rtl::FindNextEntry(rec);
    }
    rtl::CloseEntrySearch(rec);
    SortNames(names);
    return names;
}

} // namespace

std::vector<DirectoryEntry> DirectoryContent(const rtl::Path& opened) {
    std::vector<DirectoryEntry> entries;
    const rtl::Path root = PathRoot(opened);
    entries.push_back({root, root, 0, FolderKind::Open});
    // One entry for each directory on the path down to the opened one, found from the opened one
    // upwards by the file services' own rules for names and separators (a Shift-JIS name may hold the
    // byte of a backslash).
    std::vector<DirectoryEntry> chain;
    rtl::Path at = opened;
    while (at.size() > root.size()) {
        rtl::Path name = rtl::ExtractEntryName(at);
        if (name.empty() || name.size() >= at.size()) break;
        const rtl::Path parent = at.substr(0, at.size() - name.size());
        chain.push_back({at, std::move(name), 0, FolderKind::Open});
        at = parent == root ? root : rtl::ExcludeTrailingPathDelimiter(parent);
    }
    int level = 0;
    for (auto entry = chain.rbegin(); entry != chain.rend(); ++entry) {
        entry->indent = ++level;
        entries.push_back(std::move(*entry));
    }
    entries.back().kind = FolderKind::Current;
    for (rtl::Path& name : SubDirectories(opened)) {
        rtl::Path path = rtl::JoinPath(opened, name);
        entries.push_back({std::move(path), std::move(name), level + 1, FolderKind::Closed});
    }
    return entries;
}

DirectoryListModel::DirectoryListModel(DirectoryListView& view) : view_(view), opened_(rtl::GetCurrentDir()) {}

void DirectoryListModel::SetOpenedDirectory(const rtl::Path& directory) {
    opened_ = EnterDirectory(opened_, directory);
    if (created_) Rebuild();
    view_.DirectoryChanged();
    if (fileList_ != nullptr) fileList_->SetListedDirectory(opened_);
}

void DirectoryListModel::OpenEntry(int row) {
    if (row < 0 || row >= static_cast<int>(entries_.size())) return;
    const rtl::Path path = EntryPath(row);
    if (SameDirectoryText(path, opened_)) return;
    SetOpenedDirectory(path);
}

rtl::Path DirectoryListModel::EntryPath(int row) const {
    if (row < 0 || row >= static_cast<int>(entries_.size())) return {};
    return entries_[static_cast<std::size_t>(row)].path;
}

void DirectoryListModel::Create() {
    if (created_) return;
    created_ = true;
    Rebuild();
}

void DirectoryListModel::Rebuild() {
    entries_ = DirectoryContent(opened_);
    current_ = 0;
    while (entries_[static_cast<std::size_t>(current_)].kind != FolderKind::Current) ++current_;
    view_.EntriesReplaced();
}

} // namespace components
