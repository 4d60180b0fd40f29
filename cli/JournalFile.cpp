// Reading a journal file line by line under a bound, checking the directories its header names, reopening it.
#include "cli/JournalFile.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Platform.h"

#include <vector>

namespace cli {

namespace {

std::string Label(const rtl::Path& path) {
    return Text(Msg::JournalLabel, {DisplayText(path)});
}

std::string WithCause(const rtl::Path& path, int error) {
    return Text(Msg::WithCause,
                {Label(path), error == ReadingFile::NotRegular ? Text(Msg::NotARegularFile) : SystemErrorText(error)});
}

// The text of why the recorded directory is not the one the run walked; empty when it is.
std::string NotTheRunsDirectory(Msg role, const rtl::Path& recorded) {
    const std::string label = Text(Msg::Labelled, {Text(role), DisplayText(recorded)});
    std::string reason;
    switch (InspectPath(recorded, reason)) {
    case PathKind::Missing: return Text(Msg::NoSuchDirectory, {label});
    case PathKind::NotDirectory: return Text(Msg::NotADirectory, {label});
    case PathKind::Unreadable: return Text(Msg::WithCause, {label, reason});
    case PathKind::Directory: break;
    }
    // The run recorded each with its links resolved: a link put in its place since leads elsewhere.
    const rtl::Path resolved = ResolveLinks(recorded);
    if (resolved != recorded)
        return Text(Msg::LeadsElsewhere, {Text(role), DisplayText(recorded), DisplayText(resolved)});
    return {};
}

} // namespace

std::optional<Journal> LoadJournal(const rtl::Path& path, JournalRefusal& refusal) {
    int error = 0;
    const std::unique_ptr<ReadingFile> file = ReadingFile::Open(path, error);
    if (!file) {
        refusal = {WithCause(path, error), false, Label(path)};
        return std::nullopt;
    }
    JournalParser parser;
    std::string held; // the start of a line whose end has not been read yet
    std::vector<char> buffer(65536);
    try {
        for (;;) {
            const long long n = file->Read(buffer.data(), buffer.size(), error);
            if (n < 0) {
                refusal = {WithCause(path, error), false, Label(path)};
                return std::nullopt;
            }
            if (n == 0) break;
            std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
            for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos;) {
                if (held.empty()) {
                    parser.Line(chunk.substr(0, end));
                } else {
                    held.append(chunk.substr(0, end));
                    parser.Line(held);
                    held.clear();
                }
                chunk.remove_prefix(end + 1);
            }
            held.append(chunk);
            // Never more than one line's bound held: a longer line is damage, whatever follows.
            if (held.size() >= MaxJournalLine) parser.Line(held);
        }
        Journal journal = parser.Finish(!held.empty());
        if (!journal.headerComplete) return journal;
        for (const auto& [role, recorded] :
             {std::pair<Msg, const rtl::Path&>{Msg::RoleJournalSource, journal.header.source},
              {Msg::RoleJournalDestination, journal.header.destination}}) {
            if (std::string why = NotTheRunsDirectory(role, recorded); !why.empty()) {
                refusal = {std::move(why), false, Label(path)};
                return std::nullopt;
            }
        }
        return journal;
    } catch (const JournalError& damaged) {
        refusal = {damaged.what(), true, Label(path)};
        return std::nullopt;
    }
}

std::unique_ptr<JournalWriter> ReopenJournal(const rtl::Path& path, const Journal& journal, std::string& why) {
    int error = 0;
    std::unique_ptr<AppendFile> file = AppendFile::Open(path, error);
    if (!file) {
        why = WithCause(path, error);
        return nullptr;
    }
    // A line cut short stays unread only while it is the last: the records that follow go after the
    // whole lines, never after half of one.
    if (journal.torn)
        if ((error = file->Truncate(journal.wholeLength)) != 0) {
            why = Text(Msg::JournalUnwritable, {DisplayText(path), SystemErrorText(error)});
            return nullptr;
        }
    return std::make_unique<JournalWriter>(std::move(file), path, journal.wholeLength);
}

} // namespace cli
