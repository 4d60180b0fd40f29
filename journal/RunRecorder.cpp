// A run's intents, copy records and done records, in the order and with the durability a resume and an undo rely on.
#include "journal/RunRecorder.h"

#include <algorithm>
#include <utility>

namespace journal {

bool LiesIn(const rtl::Path& directory, const rtl::Path& source, const rtl::Path& name) {
    return source.size() == directory.size() + 1 + name.size() && source.compare(0, directory.size(), directory) == 0;
}

RunRecorder::RunRecorder(JournalWriter& journal, const rtl::Path& destinationDirectory, std::uint64_t entriesBefore)
    : journal_(journal), directory_(destinationDirectory), lastNumber_(entriesBefore) {}

RunRecorder::~RunRecorder() {
    journal_.AwaitWritten();
}

void RunRecorder::Ahead(const std::vector<rtl::Path>& sources) {
    if (sources.empty()) return;
    AnnouncedBatch batch;
    if (!spare_.empty()) {
        batch = std::move(spare_.back());
        spare_.pop_back();
        batch.entries.clear();
        batch.next = 0;
    }
    for (const rtl::Path& source : sources) {
        const rtl::Path name = rtl::ExtractEntryName(source);
        // One whose intent would not fit a line is refused when its move comes, by Intend.
        if (LiesIn(directory_, source, name) || !FitsTheJournal(source, name)) continue;
        if (batch.entries.size() == batch.sources.size()) batch.sources.emplace_back();
        batch.sources[batch.entries.size()].assign(source);
        batch.entries.push_back({name.size(), ++lastNumber_, FileIdentity{}});
    }
    if (batch.entries.empty()) {
        spare_.push_back(std::move(batch));
        return;
    }
    // The deque keeps the batch where it is while later ones are added and earlier ones go.
    AnnouncedBatch& ahead = announced_.emplace_back(std::move(batch));
    // The done records of the entries moved since the last records were made go first, made on the
    // journal's thread too: it is done with the ones before.
    journal_.AwaitWritten();
    std::swap(arrivals_, arrivalsAhead_);
    arrivals_.moved.clear();
    arrivals_.names.clear();
    try {
        // With those: one sync for all, made while the entries before these move, and so are the
        // looks at the sources for their identities. Each entry waits for it before it moves.
        ahead.ticket = journal_.AppendDurablyAhead([this, &ahead](std::string& records) {
            AppendArrivals(arrivalsAhead_, arrivedAhead_, arrivedPathAhead_, records);
            for (std::size_t k = 0; k < ahead.entries.size(); ++k) {
                Announced& entry = ahead.entries[k];
                const std::string_view source = ahead.sources[k];
                entry.identity = identities_.Of(ahead.sources[k]).value_or(FileIdentity{});
                AppendIntent(records, entry.number, source, entry.identity,
                             source.substr(source.size() - entry.nameLength));
            }
        });
    } catch (...) {
        // Nothing was made: the done records are still to be made (or their copies counted).
        std::swap(arrivals_, arrivalsAhead_);
        announced_.pop_back();
        throw;
    }
}

bool RunRecorder::TakeAnnounced(const rtl::Path& source) {
    while (!announced_.empty()) {
        AnnouncedBatch& batch = announced_.front();
        for (; batch.next < batch.entries.size(); ++batch.next) {
            if (batch.sources[batch.next] != source) continue;
            journal_.AwaitDurable(batch.ticket);
            current_.number = batch.entries[batch.next].number;
            current_.identity = batch.entries[batch.next].identity;
            ++batch.next;
            return true;
        }
        // The journal's thread may still be at the batch: it is reused only once it is durable.
        journal_.AwaitDurable(batch.ticket);
        spare_.push_back(std::move(batch));
        announced_.pop_front();
    }
    return false;
}

void RunRecorder::Intend(const rtl::Path& source, const rtl::Path& name) {
    // An announced entry that the walk did not hand on (it was stopped, or the entry went) never moved.
    if (TakeAnnounced(source)) return;
    // Refused before it moves: a record longer than a journal's line could not be read back.
    if (!FitsTheJournal(source, name)) throw JournalWriteError(JournalWriteError::Kind::LineTooLong, source, 0);
    RecordArrivals();
    current_.number = ++lastNumber_;
    current_.identity = rtl::IdentityOf(source).value_or(FileIdentity{});
    records_.clear();
    AppendIntent(records_, current_.number, source, current_.identity, name);
    journal_.AppendDurably(records_);
}

void RunRecorder::Moved(const rtl::Path& name) {
    arrivals_.moved.push_back({current_.number, name.size(), current_.identity});
    arrivals_.names += name;
    sinceCompleting_.push_back(current_.number);
}

void RunRecorder::AppendArrivals(const Arrivals& arrivals, rtl::IdentityReader& reader, rtl::Path& path,
                                 std::string& records) {
    std::size_t offset = 0;
    for (const Arrivals::Arrival& arrival : arrivals.moved) {
        const std::string_view name = std::string_view(arrivals.names).substr(offset, arrival.nameLength);
        offset += arrival.nameLength;
        path.assign(directory_);
        path += rtl::PathDelim;
        path += name;
        // The file as the destination's filesystem reports it, which is what a later look there sees
        // (a stick keeps times to the second or two, a network mount gives inode numbers of its own).
        // Looked at even after a rename within one device: two mounts of one filesystem share the
        // device, and between them the move was a copy.
        const FileIdentity found = reader.Of(path).value_or(arrival.identity);
        const bool renamed = found.device == arrival.identity.device && found.inode == arrival.identity.inode &&
                             found.inode != 0;
        // A copy's move is done once its source goes, when the group is completed: its record is made
        // durable before then (Completing), with those of the group's other copies. A rename is done
        // at once and is found by identity without its record.
        if (!renamed) ++copiesAwaiting_;
        AppendDone(records, arrival.number, name, found);
    }
}

void RunRecorder::RecordArrivals() {
    if (arrivals_.moved.empty()) return;
    records_.clear();
    AppendArrivals(arrivals_, arrived_, arrivedPath_, records_);
    arrivals_.moved.clear();
    arrivals_.names.clear();
    journal_.Append(records_);
}

void RunRecorder::Completing(std::uint64_t& lost) {
    lost = 0;
    // The group is completed behind the walk once the completion before it is known to have
    // succeeded: its moves may still be taken back until then.
    completing_.swap(sinceCompleting_);
    sinceCompleting_.clear();
    try {
        RecordArrivals();
        journal_.Sync();
    } catch (const JournalWriteError&) {
        // Their records are not written, so their sources stay: those copies did not move.
        lost = copiesAwaiting_.exchange(0);
        throw;
    }
    copiesAwaiting_ = 0;
}

void RunRecorder::TakenBack() noexcept {
    // Every move made while a completion trails is a copy beside it (a rename waits for it), so
    // every one of them is taken back when it fails: those since the last Completing, or where the
    // failure came in the completion that followed it, those Completing made ready.
    std::vector<std::uint64_t>& taken = sinceCompleting_.empty() ? completing_ : sinceCompleting_;
    try {
        journal_.AwaitWritten();
        // Those whose done records were not made yet: the arrivals waiting are all among them.
        std::vector<std::uint64_t> unrecorded;
        for (const Arrivals::Arrival& arrival : arrivals_.moved) unrecorded.push_back(arrival.number);
        arrivals_.moved.clear();
        arrivals_.names.clear();
        records_.clear();
        for (const std::uint64_t number : taken)
            if (std::find(unrecorded.begin(), unrecorded.end(), number) == unrecorded.end())
                records_ += FormatUndone(number);
        // After the done records they follow, those formatted ahead among them: the sync writes
        // those first.
        journal_.Append(records_);
        journal_.Sync();
    } catch (...) {
        // The journal is broken, and says so with the next call: the walk ends with the failure
        // of the completion first.
    }
    taken.clear();
}

void RunRecorder::Claimed(const rtl::Path& destination, std::uint64_t device, std::uint64_t inode) {
    // What tells a partial copy left by a crash from a file another program made at the name: a
    // failure here stops the move, which takes the claim back.
    RecordArrivals();
    current_.claimed = true;
    current_.claimedName = rtl::ExtractEntryName(destination);
    current_.claimIdentity = FileIdentity{device, inode};
    journal_.AppendDurably(FormatClaim(current_));
}

std::uint64_t RunRecorder::RecordCopies(const std::vector<rtl::MadeCopy>& copies) {
    // What alone tells this run's copy, found at a name after a crash, from a file another program
    // put there: a failure here stops the move, which takes the copy back. The done records of the
    // moves before go first, as every record keeps the order of what it records. Durable before
    // the copy is named, so that neither a kill nor a power cut leaves a named copy without its
    // record; one sync for the copies ready together, begun on the journal's thread while the walk
    // names those recorded before.
    RecordArrivals();
    records_.clear();
    for (const rtl::MadeCopy& copy : copies) AppendCopy(records_, copy);
    return journal_.WriteDurablyAhead(records_);
}

void RunRecorder::AwaitCopies(std::uint64_t ticket) {
    journal_.AwaitDurable(ticket);
}

bool RunRecorder::RecordingIdle() const {
    // While a sync is under way the copies ready since wait for the next one: they are recorded
    // together once it is done, or when the first of them is to be named.
    return journal_.Idle();
}

} // namespace journal
