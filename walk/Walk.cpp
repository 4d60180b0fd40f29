// The tree walk: lists each level, descends into plain directories and relocates everything else.
#include "walk/Walk.h"

#include "FmxUtils/FmxUtils.h"

#include <utility>
#include <vector>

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

// The observer as the group's control: the copy's progress and its stop request go through it.
class ObserverControl final : public rtl::MoveControl {
public:
    explicit ObserverControl(WalkObserver* observer) : observer_(observer) {}
    void Progress(std::uint64_t bytesCopied) override {
        if (observer_ != nullptr) observer_->Progress(bytesCopied);
    }
    bool StopRequested() override { return observer_ != nullptr && observer_->StopRequested(); }
    void MetadataDropped(unsigned kinds) override {
        if (observer_ != nullptr) observer_->MetadataDropped(kinds);
    }

private:
    WalkObserver* observer_;
};

// One run's walk: what every level shares.
class Walker {
public:
    Walker(const DestinationDirectory& destination, WalkObserver* observer, EntryStep& step, rtl::MoveGroup& group)
        : destination_(destination), observer_(observer), step_(step), group_(group) {}

    // The level of the source directory text, opened by its path.
    void Top(const rtl::Path& sourceText) {
        const rtl::Path directory = rtl::ExcludeTrailingPathDelimiter(sourceText);
        rtl::TSearchRec rec;
        Level(directory, rec, rtl::FindFirstEntry(directory + rtl::PathDelim + "*.*", rtl::faAnyFile, rec));
    }

private:
    // Handles every entry of the level whose search start gave code.
    void Level(const rtl::Path& directory, rtl::TSearchRec& rec, int code) {
        // A directory that cannot be searched counts as empty: no error, but the observer hears of it.
        if (code != 0) {
            SearchEnded(directory, code);
            return;
        }
        SearchGuard guard(rec);
        const std::size_t ahead = step_.ReadAhead();
        std::vector<Listed> listed;
        do {
            // The record's name is filled anew by the next search step.
            if (ahead == 0) {
                Entry(directory, rec, std::move(rec.Name), rec.Attr);
                continue;
            }
            listed.push_back({std::move(rec.Name), rec.Attr});
            if (listed.size() >= ahead) HandleListed(directory, rec, listed);
        } while ((code = rtl::FindNextEntry(rec)) == 0);
        HandleListed(directory, rec, listed);
        SearchEnded(directory, code);
    }

    // An entry of the level as its search gave it.
    struct Listed {
        rtl::Path name;
        rtl::AttributeWord attributes;
    };

    // Tells the step which of the listed entries it will be handed, then handles them in order.
    void HandleListed(const rtl::Path& directory, rtl::TSearchRec& rec, std::vector<Listed>& listed) {
        if (listed.empty()) return;
        std::vector<rtl::Path> sources;
        for (const Listed& entry : listed) {
            if (entry.name != "." && entry.name != ".." && (entry.attributes & rtl::faDirectory) == 0) {
                sources.push_back(directory + rtl::PathDelim + entry.name);
            }
        }
        step_.Ahead(sources);
        for (Listed& entry : listed) Entry(directory, rec, std::move(entry.name), entry.attributes);
        listed.clear();
    }

    // Handles one entry of the level: descends into a plain directory, hands anything else to the step.
    void Entry(const rtl::Path& directory, rtl::TSearchRec& rec, rtl::Path name, rtl::AttributeWord listed) {
        // Read anew for every entry: the destination may be re-chosen between entries.
        const rtl::Path target = destination_.OpenedDirectory() + rtl::PathDelim + name;
        if (name == "." || name == "..") return;
        const rtl::Path source = directory + rtl::PathDelim + name;
        const rtl::EntryAt entry{rec, name, source};
        // Equality, not a bit test: a directory with any further bit is handed on whole. The
        // search already tells an entry without the directory bit, whose word can never be
        // exactly that; only a directory (or an entry of unknown kind) is examined anew.
        rtl::EntryIdentity examined;
        if ((listed & rtl::faDirectory) != 0 && rtl::GetEntryAttributes(entry, &examined) == rtl::faDirectory) {
            rtl::TSearchRec inner;
            Level(source, inner, rtl::FindFirstEntry(entry, examined, rtl::faAnyFile, inner));
        } else {
            if (observer_ != nullptr) observer_->Relocating(source);
            step_.Step(entry, target, group_);
            // Between two moves, so that no move raises another one's failure.
            if (group_.Full()) FmxUtils::CompleteMoves(group_);
        }
        if (observer_ != nullptr && observer_->StopRequested()) throw rtl::MoveStopped();
    }

    void SearchEnded(const rtl::Path& directory, int code) {
        if (rtl::CheckSearchCode(code) == rtl::SearchStop::Unsearchable && observer_ != nullptr) {
            observer_->PassedOver(directory, code);
        }
    }

    const DestinationDirectory& destination_;
    WalkObserver* observer_;
    EntryStep& step_;
    rtl::MoveGroup& group_;
};

} // namespace

void RelocateStep::Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) {
    FmxUtils::RelocateFile(entry, destination, group);
}

WalkEnd checkf(const rtl::Path& source, const DestinationDirectory& destination, WalkObserver* observer,
               EntryStep* step) {
    RelocateStep relocate;
    ObserverControl control(observer);
    rtl::MoveGroup group(&control);
    WalkEnd end = WalkEnd::Completed;
    try {
        Walker(destination, observer, step != nullptr ? *step : relocate, group).Top(source);
    } catch (const rtl::MoveStopped&) {
        end = WalkEnd::Stopped;
    } catch (...) {
        // Moves already reported done are finished before the error leaves, so the outcome is the
        // one a per-file removal gives; the caller gets the original error unchanged.
        try {
            FmxUtils::CompleteMoves(group);
        } catch (...) {
            // Completion failed: the sources of that group stay (a duplicate, never a loss), and
            // the error the caller must see is still the first one.
        }
        throw;
    }
    FmxUtils::CompleteMoves(group);
    return end;
}

} // namespace walk
