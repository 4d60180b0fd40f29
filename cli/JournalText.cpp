// The journal layer's refusals and failures in the command line's words.
#include "cli/JournalText.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Platform.h"
#include "cli/Report.h"

#include <string>

namespace cli {

namespace {

// Callers hand this label to Msg::WithCause or keep it in a refusal; messages with a slot of their
// own for the journal take DisplayText(path) instead.
std::string Label(const rtl::Path& path) {
    return Text(Msg::JournalLabel, {DisplayText(path)});
}

// The reason decides which fields of the refusal are read: cause for the two unreadable cases,
// directory and role for the four directory cases, resolved for LeadsElsewhere alone. Damaged
// passes on the text the journal layer already made, without adding the label, which LoadJournal
// hands over separately.
std::string RefusalText(const rtl::Path& path, const journal::JournalRefusal& refusal) {
    using Reason = journal::JournalRefusal::Reason;
    // Worked out for every reason but used only by the directory cases; whatever is not Source is
    // worded as the destination.
    const Msg role = refusal.role == journal::JournalRefusal::Role::Source ? Msg::RoleJournalSource
                                                                           : Msg::RoleJournalDestination;
    // A lambda, so that the directory is put into words only in the cases that name one.
    const auto directory = [&] { return Text(Msg::Labelled, {Text(role), DisplayText(refusal.directory)}); };
    switch (refusal.reason) {
    case Reason::Unreadable: return Text(Msg::WithCause, {Label(path), SystemErrorText(refusal.cause)});
    case Reason::NotRegular: return Text(Msg::WithCause, {Label(path), Text(Msg::NotARegularFile)});
    case Reason::Damaged: return refusal.damage;
    case Reason::DirectoryMissing: return Text(Msg::NoSuchDirectory, {directory()});
    case Reason::NotADirectory: return Text(Msg::NotADirectory, {directory()});
    case Reason::DirectoryUnreadable: return Text(Msg::WithCause, {directory(), SystemErrorText(refusal.cause)});
    // Takes the role and the recorded path as separate arguments, not the joined label, because
    // the message also needs the path the links now lead to.
    case Reason::LeadsElsewhere:
        return Text(Msg::LeadsElsewhere, {Text(role), DisplayText(refusal.directory), DisplayText(refusal.resolved)});
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new reason is left out.
    return refusal.damage;
}

} // namespace

// The caller's refusal is written only when nothing was read; after a success it keeps what it
// held before.
std::optional<Journal> LoadJournal(const rtl::Path& path, JournalRefusal& refusal) {
    journal::JournalRefusal why;
    std::optional<Journal> read = journal::LoadJournal(path, why);
    if (!read) refusal = {RefusalText(path, why), why.reason == journal::JournalRefusal::Reason::Damaged, Label(path)};
    return read;
}

std::unique_ptr<JournalWriter> ReopenJournal(const rtl::Path& path, const Journal& journal, std::string& why) {
    journal::JournalReopenFailure failure;
    // The failure tells two stages apart: with opened set, the file was there but could not be
    // written, otherwise it could not be opened at all. The two messages differ in this, and why
    // is left alone on success.
    std::unique_ptr<JournalWriter> writer = journal::ReopenJournal(path, journal, failure);
    if (!writer)
        why = failure.opened ? Text(Msg::JournalUnwritable, {DisplayText(path), SystemErrorText(failure.cause)})
                             : Text(Msg::WithCause, {Label(path), SystemErrorText(failure.cause)});
    return writer;
}

std::string JournalWriteText(const JournalWriteError& failure) {
    switch (failure.kind) {
    case JournalWriteError::Kind::LineTooLong:
        // The path goes through DisplayText only when stderr is a terminal; elsewhere its bytes
        // are passed on as they are. The limit is given as decimal digits.
        return Text(Msg::JournalLineTooLong, {StderrIsTerminal() ? DisplayText(failure.path) : failure.path,
                                              std::to_string(journal::MaxJournalLine)});
    case JournalWriteError::Kind::Unwritable: break;
    }
    return Text(Msg::JournalUnwritable, {failure.path, SystemErrorText(failure.cause)});
}

std::string RecoveryLine(const journal::RecoveryNote& note) {
    using Kind = journal::RecoveryNote::Kind;
    const std::string path = DisplayText(note.path);
    const std::string other = DisplayText(note.other);
    // Called only by the kinds that stem from a system error, so the other kinds never look at
    // note.cause.
    const auto cause = [&] { return SystemErrorText(note.cause); };
    switch (note.kind) {
    case Kind::ChangedWhileResumed: return ReportLine(Text(Msg::ChangedWhileResumed, {path}));
    case Kind::CannotBeRemoved: return ReportLine(Text(Msg::CannotBeRemoved, {path, cause()}));
    case Kind::CannotBeCompared: return ReportLine(Text(Msg::CannotBeCompared, {path, other, cause()}));
    case Kind::CannotBeMadeDurable: return ReportLine(Text(Msg::CannotBeMadeDurable, {path, cause()}));
    case Kind::NotProvenCopy: return ReportLine(Text(Msg::NotProvenCopy, {path, other}));
    case Kind::NotACopy: return ReportLine(Text(Msg::NotACopy, {path, other}));
    case Kind::NotProvenLeft: return ReportLine(Text(Msg::NotProvenLeft, {path, other}));
    case Kind::MayBeCopyStop: return ReportLine(Text(Msg::MayBeCopyStop, {path, other}));
    case Kind::MayBeCopyLeft: return ReportLine(Text(Msg::MayBeCopyLeft, {path, other}));
    case Kind::SetAsideNotPutBack: return ReportLine(Text(Msg::SetAsideNotPutBack, {path, other, cause()}));
    case Kind::LeftNotTheMovedFile: return ReportLine(Text(Msg::LeftNotTheMovedFile, {path, other}));
    case Kind::TemporaryLeft: return ReportLine(Text(Msg::TemporaryLeft, {path}));
    }
    // A kind outside the enumerators still yields a line that names the file.
    return ReportLine(path);
}

} // namespace cli
