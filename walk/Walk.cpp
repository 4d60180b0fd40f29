// The tree walk: lists each level, descends into plain directories and relocates everything else.
#include "walk/Walk.h"

#include "FmxUtils/FmxUtils.h"

namespace walk {

namespace {

// Closes the level's search on every way out, an error included.
class SearchGuard {
public:
    explicit SearchGuard(rtl::TSearchRec& rec) : rec_(rec) {}
    SearchGuard(const SearchGuard&) = delete;
    SearchGuard& operator=(const SearchGuard&) = delete;
    ~SearchGuard() { rtl::CloseEntrySearch(rec_); }

private:
    rtl::TSearchRec& rec_;
};

void WalkLevel(const rtl::Path& sourceText, const DestinationDirectory& destination, WalkObserver* observer) {
    const rtl::Path directory = rtl::ExcludeTrailingPathDelimiter(sourceText);
    const rtl::Path pattern = directory + rtl::PathDelim + "*.*";
    rtl::TSearchRec rec;
    // A directory that cannot be searched counts as empty: no error.
    if (rtl::FindFirstEntry(pattern, rtl::faAnyFile, rec) != 0) return;
    SearchGuard guard(rec);
    do {
        const rtl::Path name = rec.Name;
        // Read anew for every entry: the destination may be re-chosen between entries.
        const rtl::Path target = destination.OpenedDirectory() + rtl::PathDelim + name;
        if (name == "." || name == "..") continue;
        const rtl::Path source = directory + rtl::PathDelim + name;
        // Equality, not a bit test: a directory with any further bit is handed on whole.
        if (rtl::GetEntryAttributes(source) == rtl::faDirectory) {
            WalkLevel(source, destination, observer);
        } else {
            if (observer != nullptr) observer->Relocating(source);
            FmxUtils::RelocateFile(source, target);
        }
    } while (rtl::FindNextEntry(rec) == 0);
}

} // namespace

void checkf(const rtl::Path& source, const DestinationDirectory& destination, WalkObserver* observer) {
    try {
        WalkLevel(source, destination, observer);
    } catch (...) {
        // Moves already reported done are finished before the error leaves, so the outcome is the
        // one a per-file removal gives; the caller gets the original error unchanged.
        try {
            rtl::CompletePendingMoves();
        } catch (...) {
            // Completion failed: the sources of that group stay (a duplicate, never a loss), and
            // the error the caller must see is still the first one.
        }
        throw;
    }
    rtl::CompletePendingMoves();
}

} // namespace walk
