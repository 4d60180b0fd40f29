// The tree walk: lists each level, descends into plain directories and relocates everything else.
#include "walk/Walk.h"

#include "FmxUtils/FmxUtils.h"
#include "rtl/Exception.h"
#include "rtl/RunLock.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace walk {

namespace {

// The observer as the group's control: the copy's progress and its stop request go through it; a
// claimed name and the copies about to be named go to the step.
class ObserverControl final : public rtl::MoveControl {
public:
    ObserverControl(WalkObserver* observer, EntryStep& step) : observer_(observer), step_(step) {}
    void Progress(std::uint64_t bytesCopied) override {
        if (observer_ != nullptr) observer_->Progress(bytesCopied);
    }
    bool StopRequested() override { return observer_ != nullptr && observer_->StopRequested(); }
    void MetadataDropped(unsigned kinds) override {
        if (observer_ != nullptr) observer_->MetadataDropped(kinds);
    }
    void Claimed(const rtl::Path& destination, std::uint64_t device, std::uint64_t inode) override {
        step_.Claimed(destination, device, inode);
    }
    bool RecordsCopies() const override { return step_.RecordsCopies(); }
    std::uint64_t RecordCopies(const std::vector<rtl::MadeCopy>& copies) override { return step_.RecordCopies(copies); }
    void AwaitCopies(std::uint64_t ticket) override { step_.AwaitCopies(ticket); }
    bool RecordingIdle() const override { return step_.RecordingIdle(); }
    void TakenBack(std::uint64_t moves) override { step_.TakenBack(moves); }

private:
    WalkObserver* observer_;
    EntryStep& step_;
};

// True for the entries a walk passes by: the directory's own "." and "..", and the files the engine
// itself names for a moment (a source set aside before it goes, a copy being built), which a killed
// run can leave behind and which are never the user's entries to move.
bool PassedBy(const rtl::Path& name) {
    return name == "." || name == ".." || rtl::IsEngineTemporaryName(name);
}

// Completes the group once the step has made durable what must be before any source goes; behind
// (where the step allows it), on a thread of its own while the next group moves.
void Complete(EntryStep& step, rtl::MoveGroup& group, bool behind = false) {
    step.Completing();
    FmxUtils::CompleteMoves(group, behind);
}

// Hands one entry that is not descended into to the step.
void HandOn(const rtl::EntryAt& entry, const rtl::Path& target, WalkObserver* observer, EntryStep& step,
            rtl::MoveGroup& group) {
    if (observer != nullptr) observer->Relocating(entry.path);
    step.Step(entry, target, group);
    // Between two moves, so that no move raises another one's failure.
    const bool behind = step.CompletionMayTrail();
    if (group.Full(behind)) Complete(step, group, behind);
}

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

// What the walk hands on, in its order: an entry for the step, a sub-directory whose descent ended
// (passed over when it could not be searched), a top directory passed over, or the error that ended
// the listing (raised only when the walk comes to it).
struct Pending {
    std::shared_ptr<OpenLevel> level; // the entry's level; null for every other kind
    rtl::Path name;
    rtl::Path source; // the entry, or the directory
    rtl::Path target;
    rtl::AttributeWord listed = rtl::faInvalid;
    int passedOver = 0;        // the system's reason the directory could not be searched
    bool descentEnded = false; // a sub-directory: the walk asks whether to stop, as after an entry
    std::exception_ptr error;

    // What the read-ahead counts: entries and directories passed over, not a descent's plain end.
    bool Counts() const { return level != nullptr || passedOver != 0 || error; }
};

// The walk. It lists the tree in its own order (the search's order, depth first, a sub-directory
// walked through when its entry is met), across levels, until the step's read-ahead of entries waits
// (one item of any kind without a read-ahead), tells the step of them, then hands them on. With a
// read-ahead only the time of listing moves ahead of the moves; without one, each entry is listed,
// its destination read and the entry handed on before the next one is listed.
class Walker {
public:
    Walker(const DestinationDirectory& destination, WalkObserver* observer, EntryStep& step, rtl::MoveGroup& group)
        : destination_(destination), observer_(observer), step_(step), group_(group), ahead_(step.ReadAhead()) {}

    // The level of the source directory text, opened by its path.
    void Top(const rtl::Path& sourceText) {
        const rtl::Path directory = rtl::ExcludeTrailingPathDelimiter(sourceText);
        auto top = std::make_shared<OpenLevel>(directory, alive_);
        const int code = rtl::FindFirstEntry(directory + rtl::PathDelim + "*.*", rtl::faAnyFile, top->rec);
        // A directory that cannot be searched counts as empty: no error, but the observer hears of it.
        if (code != 0) {
            if (rtl::CheckSearchCode(code) == rtl::SearchStop::Unsearchable && observer_ != nullptr) {
                observer_->PassedOver(directory, code);
            }
            return;
        }
        levels_.push_back(std::move(top));
        std::size_t batch = 0; // entries of the batch being handed on still in pending_
        for (;;) {
            TellHeld();
            if (batch == 0) {
                // The batch told of ahead (if any) is handed on now; the one after it is listed
                // and told of first, so that the step readies it while this one moves.
                if (pending_.empty()) {
                    List(0);
                    if (pending_.empty()) return;
                    Announce(0);
                }
                batch = pending_.size();
                if (step_.AheadWhileMoving() || group_.AheadWindow() > 0) {
                    List(batch);
                    Announce(batch);
                }
            }
            OfferAhead();
            const Pending item = std::move(pending_.front());
            pending_.pop_front();
            if (offered_ > 0) --offered_;
            --batch;
            Hand(item);
        }
    }

private:
    // Lists items after the first `from` waiting ones (there are no more) until the read-ahead is
    // full, the tree is listed, or an error ends the listing. Levels that only listed entries hold
    // open are bounded as well: a wide tree of small directories must not hold a descriptor for each.
    void List(std::size_t from) {
        std::size_t counted = 0;
        // The group copies files ahead of their moves once it knows they go to another filesystem:
        // it is told of as many entries as it can copy at once.
        const std::size_t window = std::max(ahead_, group_.AheadWindow());
        try {
            while (!levels_.empty() && !failed_ &&
                   (pending_.size() == from || (counted < window && alive_ < levels_.size() + kHeldLevels))) {
                const std::size_t before = pending_.size();
                Advance();
                TellHeld();
                if (pending_.size() != before && pending_.back().Counts()) ++counted;
            }
        } catch (...) {
            // Raised when the walk reaches this point, after the entries listed before it.
            pending_.emplace_back().error = std::current_exception();
            failed_ = true;
        }
        if (observer_ != nullptr) observer_->Listed(listed_);
    }

    // Lists the next entry of the deepest open level: descends into a plain directory, keeps anything
    // else for the step; or ends that level.
    void Advance() {
        const std::shared_ptr<OpenLevel> level = levels_.back();
        if (level->taken) {
            // The parent steps on only once the sub-directory listed last is listed through.
            const int code = rtl::FindNextEntry(level->rec);
            if (code != 0) {
                levels_.pop_back();
                SearchEnded(level->directory, code, !levels_.empty());
                return;
            }
        }
        level->taken = true;
        rtl::Path name = std::move(level->rec.Name);
        const rtl::AttributeWord listed = level->rec.Attr;
        // Read anew for every entry, dot entries included: the destination may be re-chosen between
        // entries.
        rtl::Path target = destination_.OpenedDirectory() + rtl::PathDelim + name;
        if (PassedBy(name)) return;
        rtl::Path source = level->directory + rtl::PathDelim + name;
        const rtl::EntryAt entry{level->rec, name, source, listed};
        // Equality, not a bit test: a directory with any further bit is handed on whole. The
        // search already tells an entry without the directory bit, whose word can never be
        // exactly that; only a directory (or an entry of unknown kind) is examined anew.
        rtl::EntryIdentity examined;
        if ((listed & rtl::faDirectory) != 0 && rtl::GetEntryAttributes(entry, &examined) == rtl::faDirectory) {
            auto inner = std::make_shared<OpenLevel>(source, alive_);
            const int code = rtl::FindFirstEntry(entry, examined, rtl::faAnyFile, inner->rec);
            if (code != 0) {
                SearchEnded(source, code, true);
                return;
            }
            levels_.push_back(std::move(inner));
            return;
        }
        ++listed_;
        Pending& item = pending_.emplace_back();
        item.level = level;
        item.name = std::move(name);
        item.source = std::move(source);
        item.target = std::move(target);
        item.listed = listed;
    }

    // The search of the directory ended with code; sub tells a sub-directory from the top one.
    void SearchEnded(const rtl::Path& directory, int code, bool sub) {
        const int passedOver = rtl::CheckSearchCode(code) == rtl::SearchStop::Unsearchable ? code : 0;
        if (passedOver == 0 && !sub) return;
        Pending& item = pending_.emplace_back();
        item.source = directory;
        item.passedOver = passedOver;
        item.descentEnded = sub;
    }

    // Tells the step, when it reads ahead, of every entry listed after the first `from` waiting ones,
    // in the order it will be handed them.
    void Announce(std::size_t from) {
        if (ahead_ == 0) return;
        std::vector<rtl::Path> sources;
        for (std::size_t i = from; i < pending_.size(); ++i) {
            if (pending_[i].level != nullptr) sources.push_back(pending_[i].source);
        }
        if (!sources.empty()) step_.Ahead(sources);
    }

    // Tells the group, while it copies ahead, of every listed entry it has not been told of, in the
    // order they will be handed on.
    void OfferAhead() {
        if (offered_ == pending_.size() || group_.AheadWindow() == 0) return;
        for (std::size_t i = offered_; i < pending_.size(); ++i) {
            const Pending& item = pending_[i];
            if (item.level != nullptr) {
                group_.Ahead(rtl::EntryAt{item.level->rec, item.name, item.source, item.listed}, item.target);
            }
        }
        offered_ = pending_.size();
    }

    // Tells the group how many levels the walk holds open now, whenever that changed.
    void TellHeld() {
        if (alive_ == told_) return;
        told_ = alive_;
        group_.WalkHolds(alive_);
    }

    void Hand(const Pending& item) {
        if (item.error) std::rethrow_exception(item.error);
        if (item.level != nullptr) {
            HandOn(rtl::EntryAt{item.level->rec, item.name, item.source, item.listed}, item.target, observer_, step_,
                   group_);
        } else {
            if (item.passedOver != 0 && observer_ != nullptr) observer_->PassedOver(item.source, item.passedOver);
            if (!item.descentEnded) return;
        }
        if (observer_ != nullptr && observer_->StopRequested()) throw rtl::MoveStopped();
    }

    static constexpr std::size_t kHeldLevels = 32;

    const DestinationDirectory& destination_;
    WalkObserver* observer_;
    EntryStep& step_;
    rtl::MoveGroup& group_;
    std::size_t ahead_;
    std::size_t alive_ = 0;                          // open levels, listed or held by listed entries
    std::size_t told_ = 0;                           // alive_ as the group was last told
    std::vector<std::shared_ptr<OpenLevel>> levels_; // the levels being listed, the deepest last
    std::deque<Pending> pending_;                    // listed, not yet handed on
    std::uint64_t listed_ = 0;                       // entries listed for the step so far
    std::size_t offered_ = 0;                        // the first so many of pending_ were told of to the group
    bool failed_ = false;
};

} // namespace

void RelocateStep::Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) {
    FmxUtils::RelocateFile(entry, destination, group);
}

WalkEnd checkf(const rtl::Path& source, const DestinationDirectory& destination, WalkObserver* observer,
               EntryStep* step, unsigned copyWorkers) {
    RelocateStep relocate;
    EntryStep& chosen = step != nullptr ? *step : relocate;
    // Two runs on one directory at once would each take names the other is about to take, or move
    // what the other is moving: a run is refused a directory another run holds, before anything.
    std::unique_ptr<rtl::RunLock> destinationLock;
    std::unique_ptr<rtl::RunLock> sourceLock;
    if (chosen.Moves()) {
        const rtl::Path into = destination.OpenedDirectory();
        destinationLock = std::make_unique<rtl::RunLock>(into);
        if (!destinationLock->Held()) throw rtl::CreateError(into, rtl::RunLock::InUseCause);
        sourceLock = std::make_unique<rtl::RunLock>(source);
        if (!sourceLock->Held()) throw rtl::OpenError(source, rtl::RunLock::InUseCause);
    }
    ObserverControl control(observer, chosen);
    rtl::MoveGroup group(&control);
    group.CopyAhead(copyWorkers);
    WalkEnd end = WalkEnd::Completed;
    try {
        Walker(destination, observer, chosen, group).Top(source);
    } catch (const rtl::MoveStopped&) {
        end = WalkEnd::Stopped;
    } catch (...) {
        std::exception_ptr raised = std::current_exception();
        // A completion of an earlier group that failed came first: the walk would have ended there,
        // and its moves since are taken back; that failure is the caller's error.
        try {
            FmxUtils::SettleMoves(group);
        } catch (...) {
            raised = std::current_exception();
        }
        // Moves already reported done are finished before the error leaves, so the outcome is the
        // one a per-file removal gives; the caller gets the original error unchanged.
        try {
            Complete(chosen, group);
        } catch (...) {
            // Completion failed (or the step could not make ready for it): the sources of that
            // group stay (a duplicate, never a loss), and the error the caller must see is still
            // the first one.
        }
        std::rethrow_exception(raised);
    }
    Complete(chosen, group);
    return end;
}

} // namespace walk
