// The journal's line format: escaping, the header, the three records and the reader that checks every line.
#include "cli/Journal.h"

#include <charconv>
#include <cstdio>

namespace cli {

namespace {

// Writes and reads a journal as lines of tab-separated fields, the first field naming the kind of
// line. The Format functions build the header and the records as text ready to append, passing
// names through EscapeField so that a tab or line end inside one cannot split a line. ParseJournal
// goes the other way: a Reader hands it whole lines, SplitFields cuts them, and the records are
// replayed in order onto the list of entries. An intent adds an entry, and later done and undone
// records find it again by its number. A malformed line ends the parse with a JournalError, while
// a last line without its end is only marked as torn.
constexpr std::string_view Magic = "zorvant-journal";
constexpr std::string_view FormatVersion = "1";

// The fields are views into the line and live no longer than its text. There is always at least
// one: an empty line gives one empty field, and a tab at the end gives an empty last one, so
// callers may read the first field unchecked.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        // Without a further tab the position is npos, and substr then takes the whole rest as the
        // last field.
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        line.remove_prefix(tab + 1);
    }
}

// Reads one line after another, each error naming the line it is about.
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}

    // The next whole line without its end; false at the end of the text. A last line without its
    // end is an append cut short: it is set aside, not read.
    bool Next(std::string_view& line)
    {
        if (rest_.empty())
            return false;
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) {
            torn_ = true;
            rest_ = {};
            return false;
        }
        line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        // Only whole lines are counted, so the number is that of the line last handed out, counted
        // from 1, which is the one Fail names.
        ++number_;
        return true;
    }

    // Always throws, so callers use the checked value right after a failed test's branch without
    // another return.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw JournalError("line " + std::to_string(number_) + ": " + what);
    }

    // Undoes the escaping of one field. An empty field is refused as well, so a name or time
    // written empty would make its line unreadable.
    std::string Field(std::string_view text, const char* what) const
    {
        const std::optional<std::string> bytes = UnescapeField(text);
        if (!bytes)
            Fail(std::string("the ") + what + " holds an escape that is not \\\\ or \\xNN");
        if (bytes->empty())
            Fail(std::string("the ") + what + " is empty");
        return *bytes;
    }

    // The whole field must be the number: from_chars skips no blanks and takes no plus sign, and a
    // value too large for the type is an error. "12x" parses as 12 but stops before the x, so the
    // end check refuses it. A minus sign passes only for the signed types.
    template <typename Number>
    Number Integer(std::string_view text, const char* what) const
    {
        Number value{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            Fail(std::string("the ") + what + " '" + std::string(text) + "' is not a number");
        return value;
    }

    // The value of a header line "key<TAB>value"; nothing when the text ends before it.
    std::optional<std::string> HeaderValue(const char* key)
    {
        std::string_view line;
        if (!Next(line))
            return std::nullopt;
        const std::vector<std::string_view> fields = SplitFields(line);
        if (fields.size() != 2 || fields[0] != key)
            Fail(std::string("the header's '") + key + "' line was expected here");
        return Field(fields[1], key);
    }

    bool Torn() const { return torn_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
    bool torn_ = false;
};

// Finds the entry a later record speaks of. Zero is refused first, since number - 1 would wrap
// around. The reference points into the vector and holds only until the next intent is appended.
JournalEntry& EntryFor(Reader& reader, Journal& journal, std::string_view field)
{
    const auto number = reader.Integer<std::uint64_t>(field, "entry number");
    if (number == 0 || number > journal.entries.size())
        reader.Fail("entry " + std::to_string(number) + " has no intent record before this line");
    return journal.entries[number - 1];
}

} // namespace

// Only the backslash, bytes below 0x20 and 0x7F are rewritten; bytes from 0x80 up stay as they
// are. A name "a", tab, "b" becomes a\x09b, which holds no field separator.
std::string EscapeField(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed, and a byte from 0x80 up would then compare as below 0x20 and
        // be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Backslash, x, two digits and the closing NUL make five.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text;
}

std::optional<std::string> UnescapeField(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A raw control byte is never written: one here means the line was damaged.
        if (byte < 0x20 || byte == 0x7F)
            return std::nullopt;
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
            continue;
        }
        unsigned value = 0;
        // An escape needs three more characters after the backslash. In "\x09" at i = 0 the last
        // index 3 is below the size 4; "\x0" has size 3 and is refused, as is a lone backslash at
        // the end.
        if (i + 3 >= text.size() || text[i + 1] != 'x')
            return std::nullopt;
        const auto [end, error] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
        // Both digits must be consumed: "\x0g" yields a value from the 0 alone, but stops one
        // character early.
        if (error != std::errc() || end != text.data() + i + 4)
            return std::nullopt;
        bytes += static_cast<char>(value);
        // The loop's own step adds the fourth character of the escape.
        i += 3;
    }
    return bytes;
}

// The order of the lines is part of the format, as ParseJournal expects these keys one after
// another.
std::string FormatHeader(const JournalHeader& header)
{
    return std::string(Magic) + "\t" + std::string(FormatVersion) + "\n" + "program\t" + EscapeField(header.program) +
           "\n" + "started\t" + EscapeField(header.started) + "\n" + "source\t" + EscapeField(header.source) + "\n" +
           "destination\t" + EscapeField(header.destination) + "\n";
}

// Eight fields with the kind, the count ParseJournal demands. Entries must be numbered from 1
// without gaps, in the order their intents are appended.
std::string FormatIntent(const JournalEntry& entry)
{
    return "intent\t" + std::to_string(entry.number) + "\t" + EscapeField(entry.source) + "\t" +
           std::to_string(entry.identity.device) + "\t" + std::to_string(entry.identity.inode) + "\t" +
           std::to_string(entry.identity.size) + "\t" + std::to_string(entry.identity.mtime) + "\t" +
           EscapeField(entry.intendedName) + "\n";
}

std::string FormatDone(const JournalEntry& entry)
{
    return "done\t" + std::to_string(entry.number) + "\t" + EscapeField(entry.givenName) + "\t" + std::to_string(entry.doneDevice) +
           "\t" + std::to_string(entry.doneInode) + "\n";
}

std::string FormatUndone(std::uint64_t number)
{
    return "undone\t" + std::to_string(number) + "\n";
}

// The first word is written unescaped and serves as the record's kind; the reader accepts only
// "resumed" and "undo" here.
std::string FormatNote(std::string_view what, std::string_view time)
{
    return std::string(what) + "\t" + EscapeField(time) + "\n";
}

Journal ParseJournal(std::string_view text)
{
    Reader reader(text);
    Journal journal;
    std::string_view line;
    // A crash before the header was durable leaves it cut short: its run moved nothing.
    const auto cutShort = [&] {
        journal.headerComplete = false;
        journal.torn = reader.Torn();
        return journal;
    };
    if (!reader.Next(line))
        return cutShort();
    if (line != std::string(Magic) + "\t" + std::string(FormatVersion)) {
        if (line.substr(0, Magic.size()) == Magic)
            reader.Fail("a journal of another format version (this program reads version " +
                        std::string(FormatVersion) + ")");
        throw JournalError("line 1: not a journal of zorvant-flatten");
    }
    // Paired with the keys below by index, so both arrays must keep the same order.
    std::string* const values[] = {&journal.header.program, &journal.header.started, &journal.header.source,
                                   &journal.header.destination};
    const char* const keys[] = {"program", "started", "source", "destination"};
    for (std::size_t k = 0; k < 4; ++k) {
        std::optional<std::string> value = reader.HeaderValue(keys[k]);
        if (!value)
            return cutShort();
        *values[k] = std::move(*value);
    }

    while (reader.Next(line)) {
        const std::vector<std::string_view> fields = SplitFields(line);
        const std::string_view kind = fields[0];
        // The count includes the kind itself, and is checked before any further field is indexed.
        const auto expect = [&](std::size_t count) {
            if (fields.size() != count)
                reader.Fail("a " + std::string(kind) + " record has " + std::to_string(count) + " fields, this one " +
                            std::to_string(fields.size()));
        };
        if (kind == "intent") {
            expect(8);
            JournalEntry entry;
            entry.number = reader.Integer<std::uint64_t>(fields[1], "entry number");
            // Numbers without gaps or repeats let EntryFor use number - 1 as the index: with two
            // entries read, only 3 is accepted next.
            if (entry.number != journal.entries.size() + 1)
                reader.Fail("entry " + std::to_string(entry.number) + " where entry " +
                            std::to_string(journal.entries.size() + 1) + " comes next");
            entry.source = reader.Field(fields[2], "source path");
            entry.identity.device = reader.Integer<std::uint64_t>(fields[3], "device");
            entry.identity.inode = reader.Integer<std::uint64_t>(fields[4], "inode");
            entry.identity.size = reader.Integer<std::int64_t>(fields[5], "size");
            entry.identity.mtime = reader.Integer<std::int64_t>(fields[6], "modification time");
            entry.intendedName = reader.Field(fields[7], "intended name");
            journal.entries.push_back(std::move(entry));
        } else if (kind == "done") {
            expect(5);
            JournalEntry& entry = EntryFor(reader, journal, fields[1]);
            // The flag stays set after an undo, so an entry goes through done and undone at most
            // once each.
            if (entry.done)
                reader.Fail("entry " + std::to_string(entry.number) + " is recorded done a second time");
            entry.givenName = reader.Field(fields[2], "given name");
            entry.doneDevice = reader.Integer<std::uint64_t>(fields[3], "device");
            entry.doneInode = reader.Integer<std::uint64_t>(fields[4], "inode");
            entry.done = true;
        } else if (kind == "undone") {
            expect(2);
            JournalEntry& entry = EntryFor(reader, journal, fields[1]);
            if (!entry.done || entry.undone)
                reader.Fail("entry " + std::to_string(entry.number) +
                            (entry.undone ? " is recorded undone a second time" : " is undone but was never done"));
            entry.undone = true;
        } else if (kind == "resumed" || kind == "undo") {
            expect(2);
            // Called for its checks alone: the time must unescape and not be empty, but is not
            // kept.
            reader.Field(fields[1], "time");
        } else {
            // An empty line ends up here too, with an empty kind. The kind is escaped because a
            // damaged line may hold control bytes.
            reader.Fail("'" + EscapeField(kind) + "' is no record of a journal");
        }
    }
    // Known only once Next has returned false, so it is read after the loop.
    journal.torn = reader.Torn();
    return journal;
}

} // namespace cli
