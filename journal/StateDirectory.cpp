// The journals' directory by the environment's rule, a run's new journal in it, and the list of those kept there.
#include "journal/StateDirectory.h"

#include "journal/JournalFile.h"
#include "rtl/AppendFile.h"
#include "rtl/FileIdentity.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace journal {

namespace {

bool Absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// The journals' own ending: another file in the directory is no journal of a run.
constexpr std::string_view Ending = ".journal";

bool NamesAJournal(const rtl::Path& name) {
    return name.size() > Ending.size() && name.compare(name.size() - Ending.size(), Ending.size(), Ending) == 0;
}

} // namespace

std::optional<rtl::Path> StateJournalDirectory(const char* stateHome, const char* home) {
    // A relative or empty value is no directory: the rule for such a value is the default.
    if (Absolute(stateHome)) return rtl::ExcludeTrailingPathDelimiter(stateHome) + "/zorvant";
    if (Absolute(home)) return rtl::ExcludeTrailingPathDelimiter(home) + "/.local/state/zorvant";
    return std::nullopt;
}

bool WithinDirectory(const rtl::Path& directory, const rtl::Path& root) {
    if (root.empty()) return false;
    const rtl::Path inside = root.back() == rtl::PathDelim ? root : root + rtl::PathDelim;
    return directory == root || (directory + rtl::PathDelim).compare(0, inside.size(), inside) == 0;
}

std::unique_ptr<JournalWriter> CreateRunJournal(const rtl::Path& directory, const std::string& stem,
                                                const JournalHeader& header, rtl::Path& path, int& error) {
    std::unique_ptr<rtl::AppendFile> file;
    // Two runs of one process within a second share the stem: the second takes the next number.
    for (unsigned attempt = 1; !file && attempt <= 100; ++attempt) {
        path = rtl::JoinPath(directory, stem + (attempt == 1 ? std::string() : "-" + std::to_string(attempt)) +
                                            std::string(Ending));
        file = rtl::AppendFile::Create(path, error);
        if (!file && rtl::IdentityOf(path) == std::nullopt) return nullptr; // not a taken name: no other will do
    }
    if (!file) return nullptr;
    auto writer = std::make_unique<JournalWriter>(std::move(file), path, 0);
    try {
        writer->AppendDurably(FormatHeader(header) + FormatMounts(header.source, header.destination));
    } catch (const JournalWriteError& failure) {
        error = failure.cause;
        return nullptr;
    }
    return writer;
}

std::vector<ListedJournal> ListJournals(const rtl::Path& directory, int& error) {
    error = 0;
    std::vector<ListedJournal> journals;
    int cause = 0;
    if (rtl::InspectPath(directory, cause) == rtl::PathKind::Missing) return journals;
    rtl::TSearchRec rec;
    const int code = rtl::FindFirstEntry(rtl::JoinPath(directory, "*.*"), rtl::faAnyFile & ~rtl::faDirectory, rec);
    if (code != 0) {
        if (rtl::CheckSearchCode(code) == rtl::SearchStop::Unsearchable) error = code;
        return journals;
    }
    do
        if ((rec.Attr & (rtl::faDirectory | rtl::faReparsePoint)) == 0 && NamesAJournal(rec.Name))
            journals.push_back({rtl::JoinPath(directory, rec.Name), std::nullopt});
    while (rtl::FindNextEntry(rec) == 0);
    rtl::CloseEntrySearch(rec);
    for (ListedJournal& listed : journals) listed.header = ReadJournalHeader(listed.path);
    std::sort(journals.begin(), journals.end(), [](const ListedJournal& a, const ListedJournal& b) {
        const auto key = [](const ListedJournal& listed) {
            return std::make_tuple(listed.header.has_value(), listed.header ? listed.header->began : 0,
                                   std::cref(listed.path));
        };
        return key(a) < key(b);
    });
    return journals;
}

} // namespace journal
