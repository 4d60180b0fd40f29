// What the command line does with each entry the walk hands on: a move under a conflict policy, or a prediction.
#pragma once

#include "cli/Options.h"
#include "cli/Platform.h"
#include "FmxUtils/FmxUtils.h"
#include "journal/JournalWriter.h"
#include "journal/Naming.h"
#include "journal/RunRecorder.h"
#include "walk/Walk.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace cli {

using journal::NameCandidates;
using journal::NumberMemo;

/// True when anything stands at the path (a dangling link included).
bool Taken(const rtl::Path& path);

/// The step of a real run with a conflict policy or a journal: each entry takes the first free name it
/// may have, claimed by the engine's move that never replaces (under stop, its own name, as the walk's
/// own step); an entry left without one stays where it is. With a journal, the entry's intent is
/// durable before it moves, and its done record before the group that holds it removes its source; its
/// entries are numbered on from entriesBefore (those of the journal's earlier runs).
class PolicyStep final : public walk::EntryStep {
public:
    PolicyStep(const Options& options, const rtl::Path& root, const rtl::Path& destinationDirectory,
               journal::JournalWriter* journal = nullptr, std::uint64_t entriesBefore = 0);
    void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) override;
    /// With a journal, the intents of up to this many entries are made durable with one sync.
    std::size_t ReadAhead() const override;
    void Ahead(const std::vector<rtl::Path>& sources) override;
    /// With a journal, the intents of the next entries are made durable while the ones before move.
    bool AheadWhileMoving() const override;
    /// With a journal, the done records of the group's copies are made durable before their sources go.
    void Completing() override;
    /// With a journal, the claim of the entry's final name is made durable before its copy begins.
    void Claimed(const rtl::Path& destination, std::uint64_t device, std::uint64_t inode) override;
    /// With a journal, the copies made out of sight are recorded durable before they are named, those
    /// ready together with one sync.
    bool RecordsCopies() const override { return recorder_.has_value(); }
    std::uint64_t RecordCopies(const std::vector<rtl::MadeCopy>& copies) override;
    void AwaitCopies(std::uint64_t ticket) override;
    bool RecordingIdle() const override;
    /// Not when verbose (each move is named as it comes). With a journal, the moves a failed
    /// completion takes back are recorded as not done.
    bool CompletionMayTrail() const override;
    void TakenBack(std::uint64_t moves) override;

    /// The entries left where they were because every name they might take was taken, in walk order.
    const std::vector<rtl::Path>& Skipped() const { return skipped_; }
    /// How many entries have moved so far.
    std::uint64_t EntriesMoved() const { return moved_; }

private:
    // True when the source, of this name, lies in the destination directory itself.
    bool InDestination(const rtl::Path& source, const rtl::Path& name) const;
    // The intent of the entry, durable, with a journal.
    void Intend(const rtl::EntryAt& entry, const rtl::Path& name);
    // Records the move of the entry last intended, under the name it took, and counts it (naming it when
    // verbose).
    void Moved(const rtl::EntryAt& entry, const rtl::Path& name);
    // The destination path of the name, in target_.
    const rtl::Path& TargetOf(const rtl::Path& name);

    const Options& options_;
    rtl::Path root_;
    rtl::Path directory_;
    std::optional<journal::RunRecorder> recorder_; // with a journal
    rtl::Path target_;                             // a destination path, kept between entries
    std::vector<rtl::Path> skipped_;
    NumberMemo numbers_;
    std::uint64_t moved_ = 0;
    bool outputTerminal_;
};

/// The step of a dry run: predicts what a real run with the same options would do with each entry and
/// touches nothing; the list goes to standard output, the summary to standard error.
class DryRunStep final : public walk::EntryStep {
public:
    DryRunStep(const Options& options, const rtl::Path& root, const rtl::Path& destinationDirectory);
    bool Moves() const override { return false; }
    void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) override;

    /// Writes what the list has not yet written.
    void FlushList();
    /// Writes every conflict and note foreseen, and where a run would stop; the exit status a real run
    /// would end with (without interrupts).
    int Finish(std::uint64_t directoriesPassedOver);
    /// The one line that ends a dry run: what would move, the bytes to copy against the free space,
    /// the directories passed over, the time taken.
    std::string Summary(std::uint64_t directoriesPassedOver, std::chrono::steady_clock::duration taken) const;

private:
    void Write(const rtl::Path& source, const rtl::Path& target);
    std::uint64_t DeviceOf(const rtl::EntryAt& entry);
    bool TakenInDestination(const rtl::Path& name) const;
    void Conflict(const rtl::Path& source, const std::string& why, const std::string& error);

    // The name an entry would take: the first of its candidates neither standing in the destination
    // nor claimed by an earlier entry (empty when none is free).
    struct NameChoice {
        rtl::Path free;
        bool earlier = false; // the entry's own name is taken by an earlier entry of this run
    };
    NameChoice ChooseName(const rtl::EntryAt& entry) const;
    static std::string WhyTaken(const NameChoice& choice);
    FmxUtils::MoveFacts GatherFacts(const rtl::EntryAt& entry, bool across, const NameChoice& choice,
                                    const rtl::Path& target, std::uint64_t& bytes);
    std::string WhyRefused(const NameChoice& choice, const FmxUtils::MoveFacts& facts) const;
    void Accept(const rtl::EntryAt& entry, const rtl::Path& name, const rtl::Path& target,
                const FmxUtils::MoveFacts& facts, std::uint64_t bytes);

    const Options& options_;
    rtl::Path root_;
    rtl::Path directory_;
    std::uint64_t destinationDevice_ = 0;
    rtl::Path parent_; // the directory of the entries last looked at, and its device
    std::uint64_t parentDevice_ = 0;
    bool parentKeeps_ = false;               // no entry may leave it
    bool parentOwnersOnly_ = false;          // only this user's own entries may leave it (the sticky bit)
    bool parentIsDestination_ = false;       // it is the destination itself
    std::unordered_set<rtl::Path> standing_; // the names in the destination before the run (NameKey)
    bool destinationWritable_ = true;
    rtl::DestinationTraits traits_;
    std::optional<std::uint64_t> free_; // the destination's free bytes
    bool terminal_;
    std::unordered_set<rtl::Path> claimed_; // names that earlier entries of the run take (NameKey)
    mutable NumberMemo numbers_;
    std::string list_;         // lines not yet written
    std::uint64_t moving_ = 0; // entries that would move before a stop
    std::uint64_t bytesAcross_ = 0;
    std::uint64_t skipped_ = 0;
    bool stops_ = false;
    std::string stopMessage_;
    rtl::Path stopEntry_;
    std::vector<std::string> notes_; // conflicts, warnings and skipped entries, in walk order
};

} // namespace cli
