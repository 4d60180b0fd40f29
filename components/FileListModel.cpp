// The file list of a browsing column without its widget: one batch read, one sort per re-read.
#include "components/FileListModel.h"

#include "components/NameOrder.h"
#include "rtl/Exception.h"

#include <algorithm>

namespace components {

namespace {

// The entry kinds the list never shows: directories, hidden (dot) names, special files, volume labels.
constexpr rtl::AttributeWord kLeftOut = rtl::faDirectory | rtl::faHidden | rtl::faSysFile | rtl::faVolumeID;

// The wait cursor goes up once this many names have been read, and only then.
constexpr std::size_t kWaitCursorCount = 101;

std::vector<rtl::Path> SplitMask(const rtl::Path& mask) {
    std::vector<rtl::Path> patterns;
    std::size_t start = 0;
    while (start <= mask.size()) {
        std::size_t end = mask.find(';', start);
        if (end == rtl::Path::npos) end = mask.size();
        rtl::Path pattern = mask.substr(start, end - start);
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!pattern.empty() && blank(pattern.back())) pattern.pop_back();
        pattern.erase(pattern.begin(), std::find_if_not(pattern.begin(), pattern.end(), blank));
        if (!pattern.empty()) patterns.push_back(std::move(pattern));
        start = end + 1;
    }
    return patterns;
}

// Puts the noted cursor back however the listing ends.
class CursorGuard {
public:
    explicit CursorGuard(FileListView& view) : view_(view) { view_.NoteCursor(); }
    ~CursorGuard() { view_.RestoreCursor(); }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

private:
    FileListView& view_;
};

} // namespace

rtl::Path EnterDirectory(const rtl::Path& present, const rtl::Path& next) {
    // Relative paths are taken from the list's own directory, whatever another list entered last.
    rtl::SetCurrentDir(present);
    if (const int code = rtl::SetCurrentDir(next); code != 0) throw rtl::EInOutError(code);
    rtl::Path entered = rtl::GetCurrentDir();
    return entered.empty() ? next : entered;
}

FileListModel::FileListModel(FileListView& view) : view_(view), listed_(rtl::GetCurrentDir()) {}

void FileListModel::SetListedDirectory(const rtl::Path& directory) {
    if (SameDirectoryText(directory, listed_)) return;
    listed_ = EnterDirectory(listed_, directory);
    RereadFiles();
}

void FileListModel::RereadFiles() {
    if (!created_) return;
    if (const int code = rtl::SetCurrentDir(listed_); code != 0) throw rtl::EInOutError(code);

    CursorGuard cursor(view_);
    std::vector<rtl::Path> names;
    for (const rtl::Path& pattern : SplitMask(mask_)) {
        rtl::TSearchRec rec;
        // A search that excludes nothing reads each entry's kind from the directory itself; asking it to
        // exclude would stat every file for times and sizes that this list never shows.
        int code = rtl::FindFirstEntry(rtl::JoinPath(listed_, pattern), rtl::faAnyFile, rec);
        while (code == 0) {
            if ((rec.Attr & kLeftOut) == 0) {
                names.push_back(std::move(rec.Name));
                if (names.size() == kWaitCursorCount) view_.ShowWaitCursor();
            }
            code = rtl::FindNextEntry(rec);
        }
        rtl::CloseEntrySearch(rec);
    }
    SortNames(names);
    // Two patterns may both match a name; it is one file and is listed once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    names_ = std::move(names);
    view_.NamesReplaced();
}

void FileListModel::Create() {
    if (created_) return;
    created_ = true;
    RereadFiles();
}

} // namespace components
