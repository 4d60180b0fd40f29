// The tree walk: lists each level, descends into plain directories and relocates everything else.
#include "walk/Walk.h"

#include "FmxUtils/FmxUtils.h"

#include <deque>
#include <exception>
#include <memory>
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

// True for the entries a walk passes by: the directory's own "." and "..", and the files the engine
// itself names for a moment (a source set aside before it goes, a copy being built), which a killed
// run can leave behind and which are never the user's entries to move.
bool PassedBy(const rtl::Path& name) {
    return name == "." || name == ".." || rtl::IsEngineTemporaryName(name);
}

// Completes the group once the step has made durable what must be before any source goes.
void Complete(EntryStep& step, rtl::MoveGroup& group) {
    step.Completing();
    FmxUtils::CompleteMoves(group);
}

// Hands one entry that is not descended into to the step.
void HandOn(const rtl::EntryAt& entry, const rtl::Path& target, WalkObserver* observer, EntryStep& step,
            rtl::MoveGroup& group) {
    if (observer != nullptr) observer->Relocating(entry.path);
    step.Step(entry, target, group);
    // Between two moves, so that no move raises another one's failure.
    if (group.Full()) Complete(step, group);
}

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
        do
            // The record's name is filled anew by the next search step.
            Entry(directory, rec, std::move(rec.Name), rec.Attr);
        while ((code = rtl::FindNextEntry(rec)) == 0);
        SearchEnded(directory, code);
    }

    // Handles one entry of the level: descends into a plain directory, hands anything else to the step.
    void Entry(const rtl::Path& directory, rtl::TSearchRec& rec, rtl::Path name, rtl::AttributeWord listed) {
        // Read anew for every entry: the destination may be re-chosen between entries.
        const rtl::Path target = destination_.OpenedDirectory() + rtl::PathDelim + name;
        if (PassedBy(name)) return;
        const rtl::Path source = directory + rtl::PathDelim + name;
        const rtl::EntryAt entry{rec, name, source, listed};
        // Equality, not a bit test: a directory with any further bit is handed on whole. The
        // search already tells an entry without the directory bit, whose word can never be
        // exactly that; only a directory (or an entry of unknown kind) is examined anew.
        rtl::EntryIdentity examined;
        if ((listed & rtl::faDirectory) != 0 && rtl::GetEntryAttributes(entry, &examined) == rtl::faDirectory) {
            rtl::TSearchRec inner;
            Level(source, inner, rtl::FindFirstEntry(entry, examined, rtl::faAnyFile, inner));
        } else {
            HandOn(entry, target, observer_, step_, group_);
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

// A level whose search stays open while the walk lists it, or an entry listed from it waits.
struct OpenLevel {
    OpenLevel(rtl::Path path, std::size_t& count) : directory(std::move(path)), alive(count) { ++alive; }
    OpenLevel(const OpenLevel&) = delete;
    OpenLevel& operator=(const OpenLevel&) = delete;
    ~OpenLevel() {
        rtl::CloseEntrySearch(rec);
        --alive;
    }

    rtl::Path directory;
    rtl::TSearchRec rec;
    bool taken = false; // the entry in rec was listed: the search steps on before the next one
    std::size_t& alive;
};

// What the walk hands on, in its order: an entry for the step, a directory passed over, or the
// error that ended the listing (raised only when the walk comes to it).
struct Pending {
    std::shared_ptr<OpenLevel> level;
    rtl::Path name;
    rtl::Path source;
    int passedOver = 0;
    std::exception_ptr error;
    rtl::AttributeWord listed = rtl::faInvalid;
};

// The walk with a read-ahead: lists the tree in the walk's own order, across levels, up to the
// step's count of entries ahead, tells the step of them, then hands them on. The order, the
// handle-relative opening of each level and the examination of each directory are those of Walker;
// only the time of listing moves ahead of the moves.
class AheadWalker {
public:
    AheadWalker(const DestinationDirectory& destination, WalkObserver* observer, EntryStep& step,
                rtl::MoveGroup& group, std::size_t ahead)
        : destination_(destination), observer_(observer), step_(step), group_(group), ahead_(ahead) {}

    void Top(const rtl::Path& sourceText) {
        const rtl::Path directory = rtl::ExcludeTrailingPathDelimiter(sourceText);
        auto top = std::make_shared<OpenLevel>(directory, alive_);
        const int code = rtl::FindFirstEntry(directory + rtl::PathDelim + "*.*", rtl::faAnyFile, top->rec);
        if (code != 0) {
            if (rtl::CheckSearchCode(code) == rtl::SearchStop::Unsearchable && observer_ != nullptr) {
                observer_->PassedOver(directory, code);
            }
            return;
        }
        levels_.push_back(std::move(top));
        const bool overlapped = step_.AheadWhileMoving();
        std::size_t batch = 0; // entries of the batch being handed on still in pending_
        for (;;) {
            if (batch == 0) {
                // The batch told of ahead (if any) is handed on now; the one after it is listed
                // and told of first, so that the step readies it while this one moves.
                if (pending_.empty()) {
                    List(0);
                    if (pending_.empty()) return;
                    Announce(0);
                }
                batch = pending_.size();
                if (overlapped) {
                    List(batch);
                    Announce(batch);
                }
            }
            const Pending item = std::move(pending_.front());
            pending_.pop_front();
            --batch;
            Hand(item);
        }
    }

private:
    // Lists entries after the first `from` waiting ones until the read-ahead is full, the tree is
    // listed, or an error ends the listing. Levels that only listed entries hold open are bounded as
    // well: a wide tree of small directories must not hold a descriptor for each of them.
    void List(std::size_t from) {
        try {
            while (!levels_.empty() && !failed_ &&
                   (pending_.size() == from ||
                    (pending_.size() - from < ahead_ && alive_ < levels_.size() + kHeldLevels))) {
                Advance();
            }
        } catch (...) {
            // Raised when the walk reaches this point, after the entries listed before it.
            pending_.push_back({nullptr, {}, {}, 0, std::current_exception()});
            failed_ = true;
        }
    }

    // Lists the next entry of the deepest open level, or ends that level.
    void Advance() {
        const std::shared_ptr<OpenLevel> level = levels_.back();
        if (level->taken) {
            // The parent steps on only once the sub-directory listed last is listed through.
            const int code = rtl::FindNextEntry(level->rec);
            if (code != 0) {
                levels_.pop_back();
                SearchEnded(level->directory, code);
                return;
            }
        }
        level->taken = true;
        rtl::Path name = std::move(level->rec.Name);
        const rtl::AttributeWord listed = level->rec.Attr;
        if (PassedBy(name)) return;
        rtl::Path source = level->directory + rtl::PathDelim + name;
        const rtl::EntryAt entry{level->rec, name, source};
        // As Walker: equality, so that a directory with any further bit is handed on whole.
        rtl::EntryIdentity examined;
        if ((listed & rtl::faDirectory) != 0 && rtl::GetEntryAttributes(entry, &examined) == rtl::faDirectory) {
            auto inner = std::make_shared<OpenLevel>(source, alive_);
            const int code = rtl::FindFirstEntry(entry, examined, rtl::faAnyFile, inner->rec);
            if (code != 0) {
                SearchEnded(source, code);
                return;
            }
            levels_.push_back(std::move(inner));
            return;
        }
        pending_.push_back({level, std::move(name), std::move(source), 0, nullptr, listed});
    }

    void SearchEnded(const rtl::Path& directory, int code) {
        if (rtl::CheckSearchCode(code) == rtl::SearchStop::Unsearchable) {
            pending_.push_back({nullptr, {}, directory, code, nullptr});
        }
    }

    // Tells the step of every entry listed after the first `from` waiting ones, in the order it
    // will be handed them.
    void Announce(std::size_t from) {
        std::vector<rtl::Path> sources;
        for (std::size_t i = from; i < pending_.size(); ++i) {
            if (pending_[i].level != nullptr) sources.push_back(pending_[i].source);
        }
        if (!sources.empty()) step_.Ahead(sources);
    }

    void Hand(const Pending& item) {
        if (item.error) std::rethrow_exception(item.error);
        if (item.level == nullptr) {
            if (observer_ != nullptr) observer_->PassedOver(item.source, item.passedOver);
            return;
        }
        // Read anew for every entry: the destination may be re-chosen between entries.
        const rtl::Path target = destination_.OpenedDirectory() + rtl::PathDelim + item.name;
        HandOn(rtl::EntryAt{item.level->rec, item.name, item.source, item.listed}, target, observer_, step_, group_);
        if (observer_ != nullptr && observer_->StopRequested()) throw rtl::MoveStopped();
    }

    static constexpr std::size_t kHeldLevels = 32;

    const DestinationDirectory& destination_;
    WalkObserver* observer_;
    EntryStep& step_;
    rtl::MoveGroup& group_;
    std::size_t ahead_;
    std::size_t alive_ = 0;                          // open levels, listed or held by listed entries
    std::vector<std::shared_ptr<OpenLevel>> levels_; // the levels being listed, the deepest last
    std::deque<Pending> pending_;                    // listed, not yet handed on
    bool failed_ = false;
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
    EntryStep& chosen = step != nullptr ? *step : relocate;
    try {
        if (const std::size_t ahead = chosen.ReadAhead(); ahead != 0) {
            AheadWalker(destination, observer, chosen, group, ahead).Top(source);
        } else {
            Walker(destination, observer, chosen, group).Top(source);
        }
    } catch (const rtl::MoveStopped&) {
        end = WalkEnd::Stopped;
    } catch (...) {
        // Moves already reported done are finished before the error leaves, so the outcome is the
        // one a per-file removal gives; the caller gets the original error unchanged.
        try {
            Complete(chosen, group);
        } catch (...) {
            // Completion failed (or the step could not make ready for it): the sources of that
            // group stay (a duplicate, never a loss), and the error the caller must see is still
            // the first one.
        }
        throw;
    }
    Complete(chosen, group);
    return end;
}

} // namespace walk
