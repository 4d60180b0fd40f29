// The journal's line format: escaping, the header, the records and the reader that checks every line.
#include "journal/Journal.h"

#include <charconv>
#include <utility>
#include <climits>
#include <cstdint>

namespace journal {

namespace {

// Writes and reads a text journal of file moves, one record per line, its fields split by tabs and
// escaped so that a raw tab or newline is only ever a delimiter. The record writers end their
// lines with a newline; JournalParser takes lines without it, first the fixed header, then the
// records, and gathers them in one Journal. Order matters: an intent opens an entry, and claim,
// done and undone records refer back to it by number. Mount records belong to the latest process,
// begun by the header or by a resumed or undo record. A line that breaks a rule raises
// JournalError with its line number.
constexpr std::string_view Magic = "zorvant-journal";
constexpr std::string_view FormatVersion = "2";

// The header's lines after the first, in their order.
constexpr const char* HeaderKeys[] = {"program", "started", "began", "source", "destination", "policy", "separator"};
// The magic line plus the seven keys makes 8. The optional temporaries line is not counted: it
// comes ninth and is read as a record.
constexpr std::size_t HeaderLineCount = 1 + std::size(HeaderKeys);

// Splits at every tab and keeps empty fields: "a\t\tb" gives "a", "" and "b", and an empty line
// gives one empty field, so the result has at least one element. The views point into the line's
// own bytes and must not outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// Matches against PolicyName, so the spelling lives in one place. A new policy must also join the
// list here, or the reader refuses the journals that name it.
std::optional<ConflictPolicy> PolicyOfName(std::string_view name) {
    for (const ConflictPolicy policy :
         {ConflictPolicy::Stop, ConflictPolicy::Skip, ConflictPolicy::Number, ConflictPolicy::Path})
        if (name == PolicyName(policy)) return policy;
    return std::nullopt;
}

// A separator of either kind the system takes, NUL (which ends a path at the system call), and on a
// system whose separator is "\" the drive colon (which would name a stream of another file).
bool BreaksAName(char c) {
    return c == '/' || c == rtl::PathDelim || c == '\0' || (rtl::PathDelim == '\\' && c == ':');
}

// One name component that stays where it is put: no separator, not "." or "..", not empty.
bool SingleComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (BreaksAName(c)) return false;
    return true;
}

// The path, after the part given as its root, is one or more components, each a SingleComponent.
bool Components(std::string_view rest) {
    // Catches a path that is its root alone; a trailing delimiter, as in "a/", leaves an empty
    // last component, which SingleComponent refuses below.
    if (rest.empty()) return false;
    for (;;) {
        const std::size_t delimiter = rest.find(rtl::PathDelim);
        if (!SingleComponent(rest.substr(0, delimiter))) return false;
        if (delimiter == std::string_view::npos) return true;
        rest.remove_prefix(delimiter + 1);
    }
}

// An absolute path in the form the run gives its directories: a root ("/"; "X:\" or "\\" where the
// separator is "\") and then components with nothing to normalise lexically.
bool NormalAbsolute(std::string_view path) {
    std::size_t root;
    if (rtl::PathDelim == '/') root = !path.empty() && path[0] == '/' ? 1 : std::string_view::npos;
    else if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') root = 3;
    else root = path.substr(0, 2) == "\\\\" ? 2 : std::string_view::npos;
    if (root == std::string_view::npos) return false;
    // The root alone is accepted, so "/" passes; "/a//b", "/a/" and "/a/../b" do not.
    return path.size() == root || Components(path.substr(root));
}

// Takes the text only when the whole of it is one decimal number that fits the type. from_chars
// skips no spaces and takes no "+", and takes "-" only for signed types, so "12x", " 12", an
// overflow and, for an unsigned type, "-5" all give nullopt.
template <typename Number>
std::optional<Number> IntegerOf(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

const char* PolicyName(ConflictPolicy policy) {
    switch (policy) {
    case ConflictPolicy::Stop: return "stop";
    case ConflictPolicy::Skip: return "skip";
    case ConflictPolicy::Number: return "number";
    case ConflictPolicy::Path: return "path";
    }
    // Reached only for a value that none of the cases names.
    return "stop";
}

// The form for building a line by concatenation; AppendEscaped does the work without a temporary
// string.
std::string EscapeField(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    AppendEscaped(text, bytes);
    return text;
}

// A backslash is doubled; a control byte or 0x7F becomes \xNN with two upper-case digits, so a tab
// is written \x09 and a newline \x0A. Bytes from 0x80 up pass unchanged, which keeps names in any
// encoding byte for byte. UnescapeField reverses it.
void AppendEscaped(std::string& out, std::string_view bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::size_t plain = 0; // the start of the bytes not yet appended, none of which needs an escape
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // A plain byte only lengthens the current run. For "a", tab, "b" the run "a" is flushed at
        // the tab, the escape follows, and "b" is appended after the loop.
        if (byte != '\\' && byte >= 0x20 && byte != 0x7F) continue;
        // Runs of bytes that stand as they are go in whole: most names hold no byte to escape.
        out.append(bytes.data() + plain, i - plain);
        plain = i + 1;
        if (byte == '\\') {
            out += "\\\\";
        } else {
            const char escape[4] = {'\\', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
    out.append(bytes.data() + plain, bytes.size() - plain);
}

// The size AppendEscaped would add, found without building the text: two bytes for a backslash
// (one more than its own) and four for a control byte (three more). The two functions must agree
// on which bytes are escaped.
std::size_t EscapedLength(std::string_view bytes) {
    std::size_t length = bytes.size();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') length += 1;
        else if (byte < 0x20 || byte == 0x7F) length += 3;
    }
    return length;
}

// Asks before anything is written whether an intent for this source and name stays below the
// length at which JournalParser::Line refuses a line. The escaped lengths count, not the raw ones:
// a name of ten control bytes takes 40.
bool FitsTheJournal(std::string_view source, std::string_view name) {
    // An intent's other fields: its kind, number, identity, mode and tabs, at their longest.
    constexpr std::size_t Fields = 7 + 20 + 20 + 20 + 20 + 30 + 5 + 8 + 1;
    // Fields adds up to 131, so a plain source of 100 bytes and a name of 20 need a limit above
    // 251. The comparison is strict because the reader refuses a line that is exactly
    // MaxJournalLine long.
    return EscapedLength(source) + EscapedLength(name) + Fields < MaxJournalLine;
}

// Accepts the two escapes AppendEscaped writes, a doubled backslash and \xNN, and returns nullopt
// for any other. The hex digits may be of either case, and an empty text gives an empty string,
// which Field then refuses.
std::optional<std::string> UnescapeField(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A raw control byte is never written: one here means the line was damaged.
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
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
        // All four characters of \xNN must be there: with the backslash at i, the last digit is at
        // i + 3.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        const auto [end, error] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
        // Both digits must be consumed: in "\x4g" the conversion stops after the "4", and the
        // field is refused.
        if (error != std::errc() || end != text.data() + i + 4) return std::nullopt;
        bytes += static_cast<char>(value);
        i += 3;
    }
    return bytes;
}

// The lines must come in the order of HeaderKeys, since HeaderLine expects one given key at each
// position. The temporaries line is left out when there is no tag, because an empty tag would be
// refused on reading.
std::string FormatHeader(const JournalHeader& header) {
    return std::string(Magic) + "\t" + std::string(FormatVersion) + "\n" + "program\t" + EscapeField(header.program) +
           "\n" + "started\t" + EscapeField(header.started) + "\n" + "began\t" + std::to_string(header.began) + "\n" +
           "source\t" + EscapeField(header.source) + "\n" + "destination\t" + EscapeField(header.destination) + "\n" +
           "policy\t" + PolicyName(header.policy) + "\n" + "separator\t" + EscapeField(header.separator) + "\n" +
           (header.temporaries.empty() ? std::string() : FormatTemporaries(header.temporaries));
}

std::string FormatTemporaries(std::string_view tag) {
    return "temporaries\t" + EscapeField(tag) + "\n";
}

namespace {

// The number in decimal (base 8 for a mode), as std::to_string writes it, appended to out.
template <typename Number>
void AppendNumber(std::string& out, Number value, int base = 10) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, base);
    static_cast<void>(error); // 24 digits hold any 64-bit number
    out.append(digits, end);
}

} // namespace

// Writes the time as one count of nanoseconds since 1970. FileTime counts its nanoseconds forward
// from the second even before 1970, so a negative time is turned into sign and magnitude: -2 s
// with 500000000 ns is -1.5 s and is written "-1500000000". TimeOf reads it back.
void AppendTime(std::string& out, const rtl::FileTime& time) {
    // seconds * 10^9 + nanoseconds written digit by digit: no 64-bit product to overflow. A time
    // before 1970 is -(A * 10^9 + B), with B the last nine digits.
    constexpr std::uint32_t Billion = 1000000000;
    std::uint64_t whole;
    std::uint32_t part;
    if (time.seconds >= 0) {
        whole = static_cast<std::uint64_t>(time.seconds);
        part = time.nanoseconds;
    } else {
        out += '-';
        // -(seconds) without overflow at the lowest seconds: 0 - (seconds + 1), then one more.
        const std::uint64_t below = static_cast<std::uint64_t>(-(time.seconds + 1));
        // With nanoseconds present, the magnitude has one whole second less than -seconds: for -2
        // s and 500000000 ns, below is 1, whole is 1 and part is 500000000. With none, the second
        // taken off is put back.
        whole = time.nanoseconds == 0 ? below + 1 : below;
        part = time.nanoseconds == 0 ? 0 : Billion - time.nanoseconds;
    }
    // Without whole seconds the part goes out unpadded: 5 ns is "5", and -1 s with 999999999 ns is
    // "-1".
    if (whole == 0) {
        AppendNumber(out, part);
        return;
    }
    AppendNumber(out, whole);
    char digits[9];
    // Padded to nine digits, or the seconds would shift on reading: 12 s and 34 ns must be
    // "12000000034", not "1234".
    for (int k = 8; k >= 0; --k, part /= 10) digits[k] = static_cast<char>('0' + part % 10);
    out.append(digits, sizeof digits);
}

// The reverse of AppendTime: the last nine digits are nanoseconds, whatever stands before them is
// seconds. "12000000034" gives 12 s and 34 ns; a text of nine digits or fewer has no seconds.
// Anything but digits after an optional "-" gives nullopt, as does a time outside the 64-bit range
// of seconds.
std::optional<rtl::FileTime> TimeOf(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // Twenty digits for the largest unsigned 64-bit number of seconds and nine for the nanoseconds
    // make 29.
    if (text.empty() || text.size() > 29) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const std::size_t split = text.size() > 9 ? text.size() - 9 : 0;
    std::uint64_t whole = 0;
    if (split != 0) {
        const std::optional<std::uint64_t> value = IntegerOf<std::uint64_t>(text.substr(0, split));
        if (!value) return std::nullopt;
        whole = *value;
    }
    // Dereferenced without a check because it cannot fail: the text here is one to nine digits,
    // and 999999999 fits in 32 bits.
    const std::uint32_t part = *IntegerOf<std::uint32_t>(text.substr(split));
    constexpr std::uint64_t Most = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative) {
        if (whole > Most) return std::nullopt;
        return rtl::FileTime{static_cast<std::int64_t>(whole), part};
    }
    if (part == 0) {
        if (whole > Most + 1) return std::nullopt;
        // The lowest second has a magnitude one above INT64_MAX, so it is named outright; negating
        // it as a signed number would overflow.
        return rtl::FileTime{whole == Most + 1 ? INT64_MIN : -static_cast<std::int64_t>(whole), 0};
    }
    if (whole > Most) return std::nullopt;
    // Back to nanoseconds that count forward: "-1500000000" has whole 1 and part 500000000 and
    // becomes -2 s with 500000000 ns.
    return rtl::FileTime{-static_cast<std::int64_t>(whole) - 1, 1000000000 - part};
}

namespace {

// Four fields in the order JournalParser::Identity reads them: device, inode, size, modification
// time. The mode is not among them; intent and done records add it themselves.
void AppendIdentityFields(std::string& out, const FileIdentity& identity) {
    AppendNumber(out, identity.device);
    out += '\t';
    AppendNumber(out, identity.inode);
    out += '\t';
    AppendNumber(out, identity.size);
    out += '\t';
    AppendTime(out, identity.mtime);
}

} // namespace

// Nine fields, which Record reads by position: kind, number, source, four of identity, mode and
// intended name. A change here needs the same change there, and in the sum in FitsTheJournal.
void AppendIntent(std::string& out, std::uint64_t number, std::string_view source, const FileIdentity& identity,
                  std::string_view intendedName) {
    out += "intent\t";
    AppendNumber(out, number);
    out += '\t';
    AppendEscaped(out, source);
    out += '\t';
    AppendIdentityFields(out, identity);
    out += '\t';
    // Masked to the permission bits and written in octal, so 0644 appears as "644". The reader
    // refuses anything above 7777.
    AppendNumber(out, static_cast<unsigned>(identity.mode & 07777), 8);
    out += '\t';
    AppendEscaped(out, intendedName);
    out += '\n';
}

// Eight fields, the mode last. The record carries no source: the number ties it to its intent,
// which must already stand in the journal.
void AppendDone(std::string& out, std::uint64_t number, std::string_view givenName, const FileIdentity& doneIdentity) {
    out += "done\t";
    AppendNumber(out, number);
    out += '\t';
    AppendEscaped(out, givenName);
    out += '\t';
    AppendIdentityFields(out, doneIdentity);
    // The mode the destination kept, so that an undo gives back only what it could not hold.
    out += '\t';
    AppendNumber(out, static_cast<unsigned>(doneIdentity.mode & 07777), 8);
    out += '\n';
}

// Stands on its own, without an entry number; the reader gathers these in a list apart from the
// entries. The birth time follows the four identity fields.
void AppendCopy(std::string& out, const rtl::MadeCopy& copy) {
    out += "copy\t";
    AppendEscaped(out, copy.name);
    out += '\t';
    AppendIdentityFields(out, FileIdentity{copy.device, copy.inode, copy.size, copy.mtime});
    out += '\t';
    AppendTime(out, copy.birth);
    out += '\n';
}

std::string FormatIntent(const JournalEntry& entry) {
    std::string line;
    AppendIntent(line, entry.number, entry.source, entry.identity, entry.intendedName);
    return line;
}

std::string FormatDone(const JournalEntry& entry) {
    std::string line;
    AppendDone(line, entry.number, entry.givenName, entry.doneIdentity);
    return line;
}

std::string FormatUndone(std::uint64_t number) {
    return "undone\t" + std::to_string(number) + "\n";
}

// Holds the device and inode of the claimed file but neither its size nor its time. The reader
// accepts it only between the entry's intent and its done record.
std::string FormatClaim(const JournalEntry& entry) {
    return "claim\t" + std::to_string(entry.number) + "\t" + EscapeField(entry.claimedName) + "\t" +
           std::to_string(entry.claimIdentity.device) + "\t" + std::to_string(entry.claimIdentity.inode) + "\n";
}

// The kind goes in unescaped, so it must be a plain word that Record knows; "resumed" and "undo"
// are the records with these three fields.
std::string FormatNote(std::string_view what, std::string_view time, std::int64_t nanoseconds) {
    return std::string(what) + "\t" + EscapeField(time) + "\t" + std::to_string(nanoseconds) + "\n";
}

// Gives no, one or two lines: a directory is left out when NumbersFilesAfresh is false for it or
// its mount session is empty. The lines must follow the header or the note of the process they
// describe, because the reader adds them to the latest process it has seen.
std::string FormatMounts(const rtl::Path& source, const rtl::Path& destination) {
    std::string lines;
    for (const auto& [role, directory] : {std::pair{"source", &source}, std::pair{"destination", &destination}}) {
        if (!rtl::NumbersFilesAfresh(*directory)) continue;
        const std::string session = rtl::MountSession(*directory);
        if (!session.empty()) lines += std::string("mount\t") + role + "\t" + EscapeField(session) + "\n";
    }
    return lines;
}

// Does not return, and callers count on that: they dereference an optional right after a failed
// check would have come here. The number counts from 1, since Line raises it before looking at the
// line.
void JournalParser::Fail(const std::string& what) const {
    throw JournalError("line " + std::to_string(number_) + ": " + what);
}

// For fields that must say something: an empty one is refused like a bad escape. The separator,
// which may be empty, goes to UnescapeField directly.
std::string JournalParser::Field(std::string_view text, const char* what) const {
    const std::optional<std::string> bytes = UnescapeField(text);
    if (!bytes) Fail(std::string("the ") + what + " holds an escape that is not \\\\ or \\xNN");
    if (bytes->empty()) Fail(std::string("the ") + what + " is empty");
    return *bytes;
}

// The check runs on the decoded bytes, so a separator written as \x2F is found as well. The
// message escapes the name again, which keeps control bytes out of the error text.
std::string JournalParser::Name(std::string_view text, const char* what) const {
    std::string name = Field(text, what);
    if (!SingleComponent(name)) Fail(std::string("the ") + what + " '" + EscapeField(name) + "' is not a single name");
    return name;
}

// Reads the four fields from first on and does not check that they exist: the caller must have
// checked the record's field count. The mode and birth time are left for the caller to set, from
// the record kinds that carry them.
FileIdentity JournalParser::Identity(const std::vector<std::string_view>& fields, std::size_t first) const {
    const auto number = [&](std::size_t k, const char* what) {
        const std::optional<std::int64_t> value = IntegerOf<std::int64_t>(fields[k]);
        if (!value) Fail(std::string("the ") + what + " '" + EscapeField(fields[k]) + "' is not a number");
        return *value;
    };
    const auto unsignedNumber = [&](std::size_t k, const char* what) {
        const std::optional<std::uint64_t> value = IntegerOf<std::uint64_t>(fields[k]);
        if (!value) Fail(std::string("the ") + what + " '" + EscapeField(fields[k]) + "' is not a number");
        return *value;
    };
    const std::optional<rtl::FileTime> mtime = TimeOf(fields[first + 3]);
    if (!mtime) Fail("the modification time '" + EscapeField(fields[first + 3]) + "' is not a number");
    return FileIdentity{unsignedNumber(first, "device"), unsignedNumber(first + 1, "inode"), number(first + 2, "size"),
                        *mtime};
}

// The whole text must be octal digits: "644" gives 0644, while "8", an empty text and "10000" are
// refused.
std::uint32_t JournalParser::Mode(std::string_view text) const {
    unsigned mode = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || mode > 07777)
        Fail("the mode '" + EscapeField(text) + "' is not an octal number of permission bits");
    return mode;
}

// Entry n sits at index n - 1, which holds because Record accepts intents only as 1, 2, 3 and so
// on. The reference points into the vector, so it is good only until the next intent is added.
JournalEntry& JournalParser::EntryFor(std::string_view field) {
    const std::optional<std::uint64_t> number = IntegerOf<std::uint64_t>(field);
    if (!number) Fail("the entry number '" + EscapeField(field) + "' is not a number");
    if (*number == 0 || *number > journal_.entries.size())
        Fail("entry " + std::to_string(*number) + " has no intent record before this line");
    return journal_.entries[*number - 1];
}

void JournalParser::HeaderLine(std::string_view line) {
    if (headerLines_ == 0) {
        if (line != std::string(Magic) + "\t" + std::string(FormatVersion)) {
            if (line == std::string(Magic) + "\t1")
                Fail("a journal of format version 1, of an earlier version of this program (this program reads "
                     "version " +
                     std::string(FormatVersion) + "): undo or resume it with the version that wrote it");
            if (line.substr(0, Magic.size()) == Magic)
                Fail("a journal of another format version (this program reads version " + std::string(FormatVersion) +
                     ")");
            Fail("not a journal of zorvant-flatten");
        }
        ++headerLines_;
        return;
    }
    // The first line is counted but has no key, so the second line takes HeaderKeys[0]. Line calls
    // this only while the header is incomplete, which keeps the index at 6 or below.
    const char* const key = HeaderKeys[headerLines_ - 1];
    ++headerLines_;
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != 2 || fields[0] != key) Fail(std::string("the header's '") + key + "' line was expected here");
    JournalHeader& header = journal_.header;
    const std::string_view name = key;
    if (name == "separator") {
        // The only field that may be empty; it goes into names, so it holds no separator.
        const std::optional<std::string> separator = UnescapeField(fields[1]);
        if (!separator) Fail("the separator holds an escape that is not \\\\ or \\xNN");
        for (const char c : *separator)
            if (BreaksAName(c)) Fail("the separator '" + EscapeField(*separator) + "' holds a path separator");
        header.separator = *separator;
        return;
    }
    if (name == "began") {
        const std::optional<std::int64_t> began = IntegerOf<std::int64_t>(fields[1]);
        if (!began) Fail("the start time '" + EscapeField(fields[1]) + "' is not a number");
        header.began = *began;
        return;
    }
    std::string value = Field(fields[1], key);
    if (name == "program") {
        header.program = std::move(value);
    } else if (name == "started") {
        header.started = std::move(value);
    } else if (name == "source" || name == "destination") {
        // What every other path of the journal is confined to: absolute, nothing to normalise.
        if (!NormalAbsolute(value))
            Fail("the " + std::string(name) + " '" + EscapeField(value) +
                 "' is not an absolute path without '.', '..' or empty components");
        (name == "source" ? header.source : header.destination) = std::move(value);
    } else {
        const std::optional<ConflictPolicy> policy = PolicyOfName(value);
        if (!policy) Fail("the policy '" + EscapeField(value) + "' is not stop, skip, number or path");
        header.policy = *policy;
    }
}

// Checks one record against the journal read so far and adds it. The field count is checked before
// any field past the kind is used, and each entry follows one order: intent, at most one claim,
// one done, one undone.
void JournalParser::Record(std::string_view line) {
    const std::vector<std::string_view> fields = SplitFields(line);
    const std::string_view kind = fields[0];
    const auto expect = [&](std::size_t count) {
        if (fields.size() != count)
            Fail("a " + std::string(kind) + " record has " + std::to_string(count) + " fields, this one " +
                 std::to_string(fields.size()));
    };
    if (kind == "intent") {
        expect(9);
        JournalEntry entry;
        const std::optional<std::uint64_t> number = IntegerOf<std::uint64_t>(fields[1]);
        if (!number) Fail("the entry number '" + EscapeField(fields[1]) + "' is not a number");
        entry.number = *number;
        // Numbers run without a gap, which lets EntryFor find an entry by index; a lost or
        // repeated intent shows here.
        if (entry.number != journal_.entries.size() + 1)
            Fail("entry " + std::to_string(entry.number) + " where entry " +
                 std::to_string(journal_.entries.size() + 1) + " comes next");
        entry.source = Field(fields[2], "source path");
        // Beneath SOURCE by its text alone: an undo creates this path, a resume removes what stands there.
        const rtl::Path& root = journal_.header.source;
        // The prefix ends in exactly one separator. With a root of "/a" it is "/a/", so "/ab/c" is
        // not taken as beneath it; a root of "/" stays "/" instead of becoming "//".
        const rtl::Path prefix = !root.empty() && root.back() == rtl::PathDelim ? root : root + rtl::PathDelim;
        if (entry.source.compare(0, prefix.size(), prefix) != 0 ||
            !Components(std::string_view(entry.source).substr(prefix.size())))
            Fail("the source path '" + EscapeField(entry.source) + "' does not lie beneath the journal's SOURCE");
        entry.identity = Identity(fields, 3);
        entry.identity.mode = Mode(fields[7]);
        entry.intendedName = Name(fields[8], "intended name");
        // The index of the latest process's mounts, not a copy: mount lines that follow still fill
        // in the same element.
        entry.intentMounts = journal_.mounts.size() - 1;
        journal_.entries.push_back(std::move(entry));
    } else if (kind == "done") {
        // Without the mode at its end as this version wrote it until it was added.
        if (fields.size() != 7) expect(8);
        JournalEntry& entry = EntryFor(fields[1]);
        // An entry is done once; a second record would overwrite the name and identity that the
        // first one gave.
        if (entry.done) Fail("entry " + std::to_string(entry.number) + " is recorded done a second time");
        entry.givenName = Name(fields[2], "given name");
        entry.doneIdentity = Identity(fields, 3);
        if (fields.size() == 8) {
            entry.doneIdentity.mode = Mode(fields[7]);
            // Tells a mode that was read from one that the shorter form of the record lacks.
            entry.doneMode = true;
        }
        entry.done = true;
        entry.doneMounts = journal_.mounts.size() - 1;
    } else if (kind == "claim") {
        expect(5);
        JournalEntry& entry = EntryFor(fields[1]);
        // A run claims one name for an entry, before its copy and so before its done record.
        if (entry.claimed || entry.done)
            Fail("entry " + std::to_string(entry.number) +
                 (entry.claimed ? " is claimed a second time" : " is claimed after it was done"));
        entry.claimedName = Name(fields[2], "claimed name");
        for (std::size_t k = 3; k < 5; ++k) {
            const std::optional<std::uint64_t> value = IntegerOf<std::uint64_t>(fields[k]);
            if (!value)
                Fail(std::string("the ") + (k == 3 ? "device" : "inode") + " '" + EscapeField(fields[k]) +
                     "' is not a number");
            (k == 3 ? entry.claimIdentity.device : entry.claimIdentity.inode) = *value;
        }
        entry.claimed = true;
        entry.claimMounts = journal_.mounts.size() - 1;
    } else if (kind == "copy") {
        expect(7);
        CopyRecord copy;
        copy.name = Name(fields[1], "copied name");
        copy.identity = Identity(fields, 2);
        const std::optional<rtl::FileTime> birth = TimeOf(fields[6]);
        if (!birth) Fail("the birth time '" + EscapeField(fields[6]) + "' is not a number");
        copy.identity.birth = *birth;
        copy.mounts = journal_.mounts.size() - 1;
        journal_.copies.push_back(std::move(copy));
    } else if (kind == "undone") {
        expect(2);
        JournalEntry& entry = EntryFor(fields[1]);
        // Undone needs a done record first and may come once, so an entry without a done record is
        // refused here.
        if (!entry.done || entry.undone)
            Fail("entry " + std::to_string(entry.number) +
                 (entry.undone ? " is recorded undone a second time" : " is undone but was never done"));
        entry.undone = true;
    } else if (kind == "temporaries") {
        expect(2);
        std::string tag = Field(fields[1], "tag");
        // Right after the header it is the header's own: the tag of the run that began the journal.
        if (number_ == HeaderLineCount + 1) journal_.header.temporaries = tag;
        // Every tag is gathered here, the header's own included, in the order of the file.
        journal_.temporaryTags.push_back(std::move(tag));
    } else if (kind == "resumed" || kind == "undo") {
        expect(3);
        // Checked for being readable and not empty; the text itself is not kept.
        Field(fields[1], "time");
        const std::optional<std::int64_t> began = IntegerOf<std::int64_t>(fields[2]);
        if (!began) Fail("the start time '" + EscapeField(fields[2]) + "' is not a number");
        if (kind == "undo") journal_.undoBegan.push_back(*began);
        // A process of its own: its records are made under the mounts it saw.
        journal_.mounts.emplace_back();
    } else if (kind == "mount") {
        expect(3);
        // Compared raw, before unescaping: the role must be written exactly as FormatMounts writes
        // it.
        if (fields[1] != "source" && fields[1] != "destination")
            Fail("the mount of '" + EscapeField(fields[1]) + "' is of neither source nor destination");
        (fields[1] == "source" ? journal_.mounts.back().source : journal_.mounts.back().destination) = Field(fields[2],
                                                                                                             "mount");
    } else {
        Fail("'" + EscapeField(kind) + "' is no record of a journal");
    }
}

void JournalParser::Line(std::string_view line) {
    ++number_;
    // The length is without the newline, and it is checked before the line is split or decoded.
    if (line.size() >= MaxJournalLine) Fail("longer than " + std::to_string(MaxJournalLine) + " bytes: a damaged line");
    if (headerLines_ < HeaderLineCount) HeaderLine(line);
    else Record(line);
    // Added only once the line was accepted, with one for its newline. The sum is thus the length
    // of the whole lines, and a torn last line begins at that offset.
    journal_.wholeLength += line.size() + 1;
}

bool JournalParser::HeaderComplete() const {
    return headerLines_ == HeaderLineCount;
}

// Hands the journal over; the parser keeps an empty one. Whether the text ended in a cut line is
// for the caller to say, since the parser sees only the lines it is given.
Journal JournalParser::Finish(bool torn) {
    Journal journal = std::move(journal_);
    journal.torn = torn;
    // A crash before the header was durable leaves it cut short: its run moved nothing.
    journal.headerComplete = headerLines_ == HeaderLineCount;
    journal_ = Journal{};
    return journal;
}

// Parses each line that has its newline. A shorter remainder without one is not parsed but makes
// the journal torn; empty text gives a journal that is not torn and whose header is incomplete.
// Raises JournalError for a line that breaks a rule.
Journal ParseJournal(std::string_view text) {
    JournalParser parser;
    for (;;) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) break;
        parser.Line(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // No crash cuts a line longer than any line written: such a remainder is damage.
    if (text.size() >= MaxJournalLine) parser.Line(text);
    return parser.Finish(!text.empty());
}

} // namespace journal
