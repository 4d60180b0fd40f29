// The journal's line format: every byte of a name survives, and a damaged line is refused by its number.
#include "journal/Journal.h"
#include "rtl/FileServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

// The counter is an int because an unsigned char is below 256 at all times and the loop would not
// end. NUL is left out here: the caller adds it with a counted string, since a literal would stop
// at it.
std::string AllBytes() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

TEST(JournalFieldTest, EveryByteSurvivesAndNoneEndsAFieldOrALine) {
    // The tail already looks like a written escape, \x41, and ends in a lone backslash. It has to
    // come back as those five characters, not as the letter A, which works only if the backslash
    // itself is escaped.
    const std::string bytes = AllBytes() + std::string(1, '\0') + "\\x41\\";
    const std::string field = journal::EscapeField(bytes);
    // A raw tab would split the field in two and a raw newline would split the record, so neither
    // may be left in the escaped text, whatever the name holds.
    EXPECT_EQ(field.find('\t'), std::string::npos);
    EXPECT_EQ(field.find('\n'), std::string::npos);
    EXPECT_EQ(field.find('\r'), std::string::npos);
    EXPECT_EQ(journal::UnescapeField(field), bytes);
    // Pins the written form, which a round trip alone would not: tab becomes \x09, a backslash is
    // doubled, and 0x7F becomes \x7F with capital hex digits. Journals already on disk depend on
    // it.
    EXPECT_EQ(journal::EscapeField("a\tb\\c\x7F"), "a\\x09b\\\\c\\x7F");
}

TEST(JournalFieldTest, EscapesItNeverWritesAreRefused) {
    // In order: a backslash with nothing after it, alone and at the end; an escape with one hex
    // digit, then with none; an unknown letter; a digit that is not hex; and a raw tab, which the
    // writer would have escaped.
    for (const char* text : {"\\", "a\\", "\\x4", "\\x", "\\y41", "\\xG1", "raw\ttab"})
        EXPECT_EQ(journal::UnescapeField(text), std::nullopt) << text;
}

// The tests write paths in POSIX form; where the separator is "\" they become "C:\..." paths, both
// as bytes (Native) and as a journal's escaped text and messages show them (NativeText).
std::string Native(std::string path) {
    if (rtl::PathDelim == '/') return path;
    for (char& c : path)
        if (c == '/') c = '\\';
    // An absolute path alone gets the drive: "/dst" becomes "C:\dst", while "sub/a" would become
    // "sub\a". The path must not be empty, since front() reads its first byte.
    return path.front() == '\\' ? "C:" + path : path;
}

// Works on text that is already escaped, so a slash becomes two backslashes and the backslashes of
// an escape such as \x09 stay as they are. Records and expected messages both go through it, which
// keeps the quoted paths equal on either platform.
std::string NativeText(const std::string& text) {
    if (rtl::PathDelim == '/') return text;
    std::string native;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // An absolute path begins a field or a quoted name.
        if (text[k] == '/' && (k == 0 || text[k - 1] == '\t' || text[k - 1] == '\'')) native += "C:";
        // With the drive added above, "source\t/src/../etc" turns into a field that reads
        // C:\\src\\..\\etc. The slash in "../outside" follows a dot, so it gets no drive and the
        // name stays relative.
        native += text[k] == '/' ? std::string("\\\\") : std::string(1, text[k]);
    }
    return native;
}

journal::JournalHeader Header() {
    return {"zorvant-flatten 1.0.0.4",
            "2026-12-18T12:00:00Z",
            1797595200000000000,
            Native("/src\tdir"),
            Native("/dst"),
            journal::ConflictPolicy::Path,
            "\t-"};
}

// The source must lie beneath the header's SOURCE, or the parser refuses the intent. The inode
// differs with the number, so entry 1 has 1001 and entry 2 has 1002, and a mix-up of entries would
// show. The time has a negative first part, so a sign has to survive too.
journal::JournalEntry Entry(std::uint64_t number, const std::string& name) {
    journal::JournalEntry entry;
    entry.number = number;
    entry.source = Native("/src\tdir/sub/" + name);
    // The mode is an octal literal: 0640 must be read back as that number, through a field the
    // journal keeps in octal.
    entry.identity = {2049, 1000 + number, 12345, rtl::FileTime{-1, 999999995}, 0640};
    entry.intendedName = name;
    return entry;
}

// The tag of the run's temporaries follows the header; a resume's or an undo's follows its note. A
// header without one, an older run's, reads back as before and proves no temporary.
TEST(JournalTest, ReadsBackTheTagsOfTheProcessesThatWroteIt) {
    // Header() sets no temporaries, so this first formatting gives the form without a tag, against
    // which the tagged one is compared below.
    journal::JournalHeader header = Header();
    const std::string untagged = journal::FormatHeader(header);
    EXPECT_EQ(untagged.find("temporaries"), std::string::npos);
    const journal::Journal old = journal::ParseJournal(untagged + journal::FormatIntent(Entry(1, "a")));
    EXPECT_EQ(old.header.temporaries, "");
    EXPECT_TRUE(old.temporaryTags.empty());

    header.temporaries = "4242-0123456789abcdef";
    const std::string text = journal::FormatHeader(header) + journal::FormatIntent(Entry(1, "a")) +
                             journal::FormatNote("resumed", "2026-12-18T13:00:00Z", 1797598800000000000) +
                             journal::FormatTemporaries("77-fedcba9876543210");
    // The tag's line comes last in the header and changes nothing before it, so a header without
    // one is the same bytes minus that line.
    EXPECT_EQ(journal::FormatHeader(header), untagged + "temporaries\t4242-0123456789abcdef\n");
    const journal::Journal read = journal::ParseJournal(text);
    EXPECT_EQ(read.header.temporaries, "4242-0123456789abcdef");
    // The tags are gathered in the order of the file: the header's first, then the one written
    // after the resume's note.
    EXPECT_EQ(read.temporaryTags, (std::vector<std::string>{"4242-0123456789abcdef", "77-fedcba9876543210"}));
    ASSERT_EQ(read.entries.size(), 1u);
    // The tag after the last note is a whole record too, so the length counts it although no entry
    // follows.
    EXPECT_EQ(read.wholeLength, text.size());
}

TEST(JournalTest, ReadsBackWhatWasWritten) {
    // Names with a newline and with 0xFF, a byte that UTF-8 never uses: names are bytes here, not
    // text in some encoding.
    journal::JournalEntry first = Entry(1, "a\nb");
    journal::JournalEntry second = Entry(2, "\xFF.txt");
    // Both intents are formatted before the first entry is claimed or done. The later records
    // therefore find their entry by its number, not by standing next to its intent.
    std::string text = journal::FormatHeader(Header()) + journal::FormatIntent(first) + journal::FormatIntent(second);
    first.claimed = true;
    first.claimedName = "a\nb (2)";
    first.claimIdentity = {2050, 77};
    text += journal::FormatClaim(first);
    first.done = true;
    first.givenName = "a\nb (2)";
    // Device, inode, time and mode all differ from the intent's identity, so a reader that stored
    // one identity in place of the other would fail below.
    first.doneIdentity = {2050, 77, 12345, rtl::FileTime{-1, 999999996}, 0600};
    text += journal::FormatDone(first) + journal::FormatNote("undo", "2026-12-18T13:00:00Z", 1797598800000000000) +
            journal::FormatUndone(1);

    const journal::Journal journal = journal::ParseJournal(text);

    EXPECT_EQ(journal.header.source, Native("/src\tdir"));
    EXPECT_EQ(journal.header.destination, Native("/dst"));
    EXPECT_EQ(journal.header.program, "zorvant-flatten 1.0.0.4");
    EXPECT_EQ(journal.header.began, 1797595200000000000);
    EXPECT_EQ(journal.header.policy, journal::ConflictPolicy::Path);
    EXPECT_EQ(journal.header.separator, "\t-");
    // The note's number is what is kept as the start of the undo: 1797598800 seconds, an hour
    // after the run began.
    EXPECT_EQ(journal.undoBegan, std::vector<std::int64_t>{1797598800000000000});
    EXPECT_EQ(journal.wholeLength, text.size());
    ASSERT_EQ(journal.entries.size(), 2u);
    const journal::JournalEntry& a = journal.entries[0];
    EXPECT_EQ(a.source, first.source);
    EXPECT_EQ(a.identity, first.identity);
    EXPECT_EQ(a.identity.mode, 0640u);
    EXPECT_EQ(a.intendedName, "a\nb");
    EXPECT_TRUE(a.done);
    EXPECT_EQ(a.givenName, "a\nb (2)");
    // The expected identity is given no mode, so the mode is checked by itself two lines below.
    EXPECT_EQ(a.doneIdentity, (journal::FileIdentity{2050, 77, 12345, rtl::FileTime{-1, 999999996}}));
    // The damage table below has done records of seven fields that get past the field count, so
    // the mode in the eighth may be absent. This flag says that it was there.
    EXPECT_TRUE(a.doneMode);
    EXPECT_EQ(a.doneIdentity.mode, 0600u);
    // An undone record adds to the entry and clears nothing: done, the given name and the claim
    // are still there to read.
    EXPECT_TRUE(a.undone);
    EXPECT_TRUE(a.claimed);
    EXPECT_EQ(a.claimedName, "a\nb (2)");
    EXPECT_EQ(a.claimIdentity.device, 2050u);
    EXPECT_EQ(a.claimIdentity.inode, 77u);
    EXPECT_EQ(journal.entries[1].intendedName, "\xFF.txt");
    EXPECT_FALSE(journal.entries[1].done);
    EXPECT_FALSE(journal.entries[1].claimed);
    EXPECT_FALSE(journal.torn);
}

// Each process that writes to a journal (the run, each resume and undo) says first under which mounts
// of its directories it records numbers, where they are numbered afresh; every record it writes is
// read back as made under them, and a process that says nothing records under none.
TEST(JournalTest, EachRecordIsReadBackWithTheMountsItWasMadeUnder) {
    journal::JournalEntry first = Entry(1, "a");
    journal::JournalEntry second = Entry(2, "b");
    // The names are set because the reader refuses a record whose name is empty; what they are
    // does not matter here.
    first.claimedName = first.givenName = second.givenName = "a";
    // The mount lines are spelled out by hand, so their written form is pinned as well. The text
    // holds three processes: the run with one mount, a resume with two, and an undo that names
    // none.
    std::string text = journal::FormatHeader(Header()) + "mount\tdestination\tboot-1/7\n" +
                       journal::FormatIntent(first) + journal::FormatClaim(first) +
                       journal::FormatNote("resumed", "2026-12-18T13:00:00Z", 1) +
                       "mount\tsource\tboot-1/8\nmount\tdestination\tboot-1/9\n" + journal::FormatIntent(second) +
                       journal::FormatDone(first);
    rtl::MadeCopy copy;
    copy.name = "b";
    journal::AppendCopy(text, copy);
    // No mount line follows this note. The done record after it must fall under a third, empty set
    // and not under the resume's boot-1/9.
    text += journal::FormatNote("undo", "2026-12-18T14:00:00Z", 2) + journal::FormatDone(second);

    const journal::Journal journal = journal::ParseJournal(text);

    // One set for the header and one for each of the two notes, in file order. The mounts members
    // of entries and copies checked below are indexes into this list.
    ASSERT_EQ(journal.mounts.size(), 3u);
    EXPECT_EQ(journal.mounts[0].source, "");
    EXPECT_EQ(journal.mounts[0].destination, "boot-1/7");
    EXPECT_EQ(journal.mounts[1].source, "boot-1/8");
    EXPECT_EQ(journal.mounts[1].destination, "boot-1/9");
    EXPECT_EQ(journal.mounts[2].source, "");
    EXPECT_EQ(journal.mounts[2].destination, "");
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].intentMounts, 0u);
    EXPECT_EQ(journal.entries[0].claimMounts, 0u);
    // Entry 1 was claimed by the run, set 0, and done by the resume, set 1. The index therefore
    // belongs to the record and not to the entry as a whole.
    EXPECT_EQ(journal.entries[0].doneMounts, 1u);
    EXPECT_EQ(journal.entries[1].intentMounts, 1u);
    EXPECT_EQ(journal.entries[1].doneMounts, 2u);
    ASSERT_EQ(journal.copies.size(), 1u);
    // The copy was written after the resume's note and before the undo's, so it falls under set 1.
    EXPECT_EQ(journal.copies[0].mounts, 1u);
}

TEST(JournalTest, ALastLineCutShortIsTakenAsNeverWritten) {
    const std::string intent = journal::FormatIntent(Entry(2, "b"));
    // Half of the second intent, without its newline, stands where a crash would leave it: at the
    // very end. The same cut in the middle of a file is refused, as the CutInTheMiddle row below
    // shows.
    const std::string text = journal::FormatHeader(Header()) + journal::FormatIntent(Entry(1, "a")) +
                             intent.substr(0, intent.size() / 2);

    const journal::Journal journal = journal::ParseJournal(text);

    EXPECT_EQ(journal.entries.size(), 1u);
    EXPECT_TRUE(journal.torn);
    // The length stops just after the last newline. The half is subtracted with the same rounding
    // as it was cut: of 61 bytes, 30 would be written and 30 taken off.
    EXPECT_EQ(journal.wholeLength, text.size() - intent.size() / 2);
}

// One bad line and the exact message it must give. The line is a string and not a pointer because
// the Huge row is put together at run time.
struct DamageCase {
    const char* label;
    std::string line; // put in place of line 10, the second intent record
    const char* message;
};

// GoogleTest finds this overload through the type's namespace and names a failing row by its
// label; without it the row would be printed as raw bytes.
void PrintTo(const DamageCase& row, std::ostream* os) {
    *os << row.label;
}

class DamagedJournalTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedJournalTest, IsRefusedNamingTheLine) {
    // The bad line ends in a newline and a good record follows it, so it cannot pass for a last
    // line cut short by a crash and has to be refused.
    const std::string text = journal::FormatHeader(Header()) + journal::FormatIntent(Entry(1, "a")) +
                             NativeText(GetParam().line) + "\n" + journal::FormatIntent(Entry(3, "c"));
    try {
        journal::ParseJournal(text);
        // Reached only when the parser raised nothing; without it an accepted line would let the
        // test pass unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const journal::JournalError& error) {
        // The whole message is compared, so the line number, the field named and the escaped
        // quoting are all fixed by the table.
        EXPECT_EQ(std::string(error.what()), NativeText(GetParam().message));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, DamagedJournalTest, ::testing::Values(
    DamageCase{"CutInTheMiddle", "intent\t2\t/src/b\t2049", "line 10: a intent record has 9 fields, this one 4"},
    DamageCase{"NotANumber", "intent\t2\t/src\\x09dir/b\t2049\t10x2\t5\t0\t644\tb",
               "line 10: the inode '10x2' is not a number"},
    DamageCase{"OutOfOrder", "intent\t5\t/src\\x09dir/b\t1\t2\t3\t4\t644\tb", "line 10: entry 5 where entry 2 comes next"},
    DamageCase{"BadEscape", "intent\t2\t/src\\x09dir/\\q\t1\t2\t3\t4\t644\tb",
               "line 10: the source path holds an escape that is not \\\\ or \\xNN"},
    DamageCase{"EmptyName", "intent\t2\t/src\\x09dir/b\t1\t2\t3\t4\t644\t", "line 10: the intended name is empty"},
    DamageCase{"DoneWithoutIntent", "done\t9\tb\t1\t2\t3\t4", "line 10: entry 9 has no intent record before this line"},
    DamageCase{"DoneOfTheOldFormat", "done\t1\tb\t1\t2", "line 10: a done record has 8 fields, this one 5"},
    DamageCase{"ModeNotOctal", "intent\t2\t/src\\x09dir/b\t1\t2\t3\t4\t9\tb",
               "line 10: the mode '9' is not an octal number of permission bits"},
    DamageCase{"ModeBeyondPermissions", "intent\t2\t/src\\x09dir/b\t1\t2\t3\t4\t100644\tb",
               "line 10: the mode '100644' is not an octal number of permission bits"},
    DamageCase{"UndoneNeverDone", "undone\t1", "line 10: entry 1 is undone but was never done"},
    DamageCase{"UnknownRecord", "garbage\x01here", "line 10: 'garbage\\x01here' is no record of a journal"},
    DamageCase{"Blank", "", "line 10: '' is no record of a journal"},
    // Crafted to reach outside both trees: a source path an undo would create or a resume remove, a
    // name that climbs out of DESTINATION.
    DamageCase{"SourceElsewhere", "intent\t2\t/elsewhere/target\t1\t2\t3\t4\t644\tb",
               "line 10: the source path '/elsewhere/target' does not lie beneath the journal's SOURCE"},
    DamageCase{"SourceClimbsOut", "intent\t2\t/src\\x09dir/../elsewhere/t3\t1\t2\t3\t4\t644\tb",
               "line 10: the source path '/src\\x09dir/../elsewhere/t3' does not lie beneath the journal's SOURCE"},
    DamageCase{"SourceThroughDot", "intent\t2\t/src\\x09dir/./b\t1\t2\t3\t4\t644\tb",
               "line 10: the source path '/src\\x09dir/./b' does not lie beneath the journal's SOURCE"},
    DamageCase{"SourceEmptyComponent", "intent\t2\t/src\\x09dir/sub//b\t1\t2\t3\t4\t644\tb",
               "line 10: the source path '/src\\x09dir/sub//b' does not lie beneath the journal's SOURCE"},
    DamageCase{"SourceIsSourceItself", "intent\t2\t/src\\x09dir/\t1\t2\t3\t4\t644\tb",
               "line 10: the source path '/src\\x09dir/' does not lie beneath the journal's SOURCE"},
    DamageCase{"SourceBesideSource", "intent\t2\t/src\\x09dirt/b\t1\t2\t3\t4\t644\tb",
               "line 10: the source path '/src\\x09dirt/b' does not lie beneath the journal's SOURCE"},
    DamageCase{"SourceCutByNul", "intent\t2\t/src\\x09dir/b\\x00/../../x\t1\t2\t3\t4\t644\tb",
               "line 10: the source path '/src\\x09dir/b\\x00/../../x' does not lie beneath the journal's SOURCE"},
    DamageCase{"IntendedNameClimbs", "intent\t2\t/src\\x09dir/b\t1\t2\t3\t4\t644\t../outside/victim",
               "line 10: the intended name '../outside/victim' is not a single name"},
    DamageCase{"IntendedNameDotDot", "intent\t2\t/src\\x09dir/b\t1\t2\t3\t4\t644\t..",
               "line 10: the intended name '..' is not a single name"},
    DamageCase{"GivenNameClimbs", "done\t1\t../outside/file\t1\t2\t3\t4",
               "line 10: the given name '../outside/file' is not a single name"},
    DamageCase{"GivenNameDot", "done\t1\t.\t1\t2\t3\t4", "line 10: the given name '.' is not a single name"},
    DamageCase{"GivenNameWithNul", "done\t1\ta\\x00b\t1\t2\t3\t4",
               "line 10: the given name 'a\\x00b' is not a single name"},
    // A claim is confined as a done record is: a known entry, a single name, numbers.
    DamageCase{"ClaimWithoutIntent", "claim\t9\tb\t1\t2", "line 10: entry 9 has no intent record before this line"},
    DamageCase{"ClaimCutShort", "claim\t1\tb\t1", "line 10: a claim record has 5 fields, this one 4"},
    DamageCase{"ClaimedNameClimbs", "claim\t1\t../outside/file\t1\t2",
               "line 10: the claimed name '../outside/file' is not a single name"},
    DamageCase{"ClaimedNameDotDot", "claim\t1\t..\t1\t2", "line 10: the claimed name '..' is not a single name"},
    DamageCase{"ClaimedNameEmpty", "claim\t1\t\t1\t2", "line 10: the claimed name is empty"},
    DamageCase{"ClaimedNameWithNul", "claim\t1\ta\\x00b\t1\t2",
               "line 10: the claimed name 'a\\x00b' is not a single name"},
    DamageCase{"ClaimDeviceNegative", "claim\t1\tb\t-1\t2", "line 10: the device '-1' is not a number"},
    DamageCase{"ClaimInodeNotANumber", "claim\t1\tb\t1\t2x", "line 10: the inode '2x' is not a number"},
    DamageCase{"MountOfNeitherDirectory", "mount\tjournal\tx/1", "line 10: the mount of 'journal' is of neither source nor destination"},
    DamageCase{"MountEmpty", "mount\tdestination\t", "line 10: the mount is empty"},
    DamageCase{"MountCutShort", "mount\tdestination", "line 10: a mount record has 3 fields, this one 2"},
    // A line no crash can leave: never held whole, however long.
    DamageCase{"Huge", "intent\t2\t/src\\x09dir/" + std::string(journal::MaxJournalLine, 'b') + "\t1\t2\t3\t4\t644\tb",
               "line 10: longer than 16777216 bytes: a damaged line"}),
    [](const ::testing::TestParamInfo<DamageCase>& row) { return row.param.label; });
// clang-format on

// The writer and the reader keep one bound: the longest intent a run would write (every identity
// field at its longest) is read back, and one byte more of its path is refused before the entry moves.
TEST(JournalTest, TheLongestRecordARunWritesIsReadBack) {
    // The tab makes the root longer in the journal than in memory: in POSIX form 9 bytes become
    // 12, which is why the escaped length is taken off the bound below.
    const std::string root = Native("/src\tdir/");
    const struct {
        const char* what;
        char byte;       // of which the path is made
        std::size_t per; // the bytes each of them takes in the journal
    } cases[] = {{"plain bytes", 'b', 1}, {"bytes written escaped", '\n', 4}, {"backslashes", '\\', 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Where "\\" separates a path, a name holds none.
        if (c.byte == rtl::PathDelim) continue;
        // Starts from the longest path that could fit if the line held nothing else, then steps
        // down until the other fields fit as well. With plain bytes and the POSIX root that is
        // 16777216 - 12 = 16777204; with newlines, four bytes apiece, it is 4194301.
        std::size_t n = (journal::MaxJournalLine - journal::EscapedLength(root)) / c.per;
        while (!journal::FitsTheJournal(root + std::string(n, c.byte), "b")) --n;
        EXPECT_FALSE(journal::FitsTheJournal(root + std::string(n + 1, c.byte), "b"));
        // The bound is not spent elsewhere: such a path fills nearly the whole line.
        EXPECT_GT((n + 1) * c.per + 200, journal::MaxJournalLine);
        // The same name as was given to FitsTheJournal, since the name takes room in the line as
        // well.
        journal::JournalEntry longest = Entry(1, "b");
        longest.source = root + std::string(n, c.byte);
        // The largest unsigned and the lowest signed values give the most digits, 20 characters
        // each with the sign counted, and 07777 sets all twelve permission bits.
        longest.identity = {UINT64_MAX, UINT64_MAX, INT64_MIN, rtl::FileTime{INT64_MIN, 1}, 07777};
        // Declared outside the try block so that the checks after it can still read what was
        // parsed.
        journal::Journal journal;
        try {
            journal = journal::ParseJournal(journal::FormatHeader(Header()) + journal::FormatIntent(longest));
        } catch (const journal::JournalError& error) {
            // The line itself is megabytes long: its start says enough.
            FAIL() << std::string(error.what()).substr(0, 200);
        }
        ASSERT_EQ(journal.entries.size(), 1u);
        EXPECT_EQ(journal.entries[0].source, longest.source);
        EXPECT_EQ(journal.entries[0].identity, longest.identity);
    }
}

TEST(JournalTest, AClaimComesOnceForAnEntryAndBeforeItsDoneRecord) {
    journal::JournalEntry entry = Entry(1, "a");
    entry.claimed = true;
    entry.claimedName = "a";
    entry.claimIdentity = {7, 8};
    entry.givenName = "a";
    // The done record names the same device and inode as the claim, so nothing but the repeated or
    // late claim can be what is refused.
    entry.doneIdentity = {7, 8, 12345, -5};
    const struct {
        std::string records;
        const char* message;
    } rows[] = {
        {journal::FormatClaim(entry) + journal::FormatClaim(entry), "line 11: entry 1 is claimed a second time"},
        {journal::FormatDone(entry) + journal::FormatClaim(entry), "line 11: entry 1 is claimed after it was done"},
    };
    for (const auto& row : rows) {
        try {
            journal::ParseJournal(journal::FormatHeader(Header()) + journal::FormatIntent(entry) + row.records);
            ADD_FAILURE() << "accepted: " << row.message;
        } catch (const journal::JournalError& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

TEST(JournalTest, AHeaderCutShortByACrashGivesAJournalOfNoRun) {
    const std::string header = journal::FormatHeader(Header());
    // Four cuts: nothing at all, inside the first line, just after the first line, and with only
    // the last newline missing. None of them raises: a header that merely stops is a crash, while
    // a wrong line in it is damage.
    for (const std::size_t length : {std::size_t{0}, std::size_t{7}, header.find('\n') + 1, header.size() - 1}) {
        const journal::Journal journal = journal::ParseJournal(header.substr(0, length));
        EXPECT_FALSE(journal.headerComplete) << length;
        EXPECT_TRUE(journal.entries.empty());
    }
    // The one byte more than the longest cut above makes the header complete, though the journal
    // still has no entries.
    EXPECT_TRUE(journal::ParseJournal(header).headerComplete);
}

TEST(JournalTest, AFileThatIsNoJournalIsRefusedAtItsFirstLine) {
    for (const char* text : {"hello\n", "#!/bin/sh\nrm -rf /\n"}) {
        try {
            journal::ParseJournal(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const journal::JournalError& error) {
            EXPECT_EQ(std::string(error.what()), "line 1: not a journal of zorvant-flatten");
        }
    }
    try {
        journal::ParseJournal("zorvant-journal\t9\n");
        ADD_FAILURE() << "accepted another version";
    } catch (const journal::JournalError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "line 1: a journal of another format version (this program reads version 2)");
    }
    try {
        journal::ParseJournal("zorvant-journal\t1\nprogram\tx\n");
        ADD_FAILURE() << "accepted the format before this one";
    } catch (const journal::JournalError& error) {
        EXPECT_EQ(std::string(error.what()), "line 1: a journal of format version 1, of an earlier version of this "
                                             "program (this program reads version 2): undo or resume it with the "
                                             "version that wrote it");
    }
    try {
        journal::ParseJournal("zorvant-journal\t2\nprogram\tx\nsource\t/s\n");
        ADD_FAILURE() << "accepted a header without its start time";
    } catch (const journal::JournalError& error) {
        EXPECT_EQ(std::string(error.what()), "line 3: the header's 'started' line was expected here");
    }
}

// Like DamageCase, but the line to replace varies, as each header line has its own key and rules.
struct HeaderCase {
    const char* label;
    std::size_t line; // the header line replaced, 1 for the first
    std::string text;
    const char* message;
};

void PrintTo(const HeaderCase& row, std::ostream* os) {
    *os << row.label;
}

class DamagedHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// The directories every other path is confined to, and what gives names: refused as they stand.
TEST_P(DamagedHeaderTest, IsRefusedNamingTheLine) {
    std::string text = journal::FormatHeader(Header());
    std::size_t start = 0;
    for (std::size_t k = 1; k < GetParam().line; ++k) start = text.find('\n', start) + 1;
    // The newline is left in place, so the lines after it keep their numbers.
    text.replace(start, text.find('\n', start) - start, NativeText(GetParam().text));
    try {
        // The text is a header and nothing else, so the refusal cannot come from an entry.
        journal::ParseJournal(text);
        ADD_FAILURE() << "accepted";
    } catch (const journal::JournalError& error) {
        EXPECT_EQ(std::string(error.what()), NativeText(GetParam().message));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, DamagedHeaderTest, ::testing::Values(
    HeaderCase{"RelativeSource", 5, "source\tsrc", "line 5: the source 'src' is not an absolute path without '.', "
                                                  "'..' or empty components"},
    HeaderCase{"SourceClimbs", 5, "source\t/src/../etc", "line 5: the source '/src/../etc' is not an absolute path "
                                                        "without '.', '..' or empty components"},
    HeaderCase{"DestinationWithEmptyPart", 6, "destination\t/dst//x", "line 6: the destination '/dst//x' is not an "
                                                                     "absolute path without '.', '..' or empty components"},
    HeaderCase{"UnknownPolicy", 7, "policy\treplace", "line 7: the policy 'replace' is not stop, skip, number or path"},
    HeaderCase{"SeparatorThatClimbs", 8, "separator\t/../", "line 8: the separator '/../' holds a path separator"},
    HeaderCase{"StartNotANumber", 4, "began\tnoon", "line 4: the start time 'noon' is not a number"},
    HeaderCase{"KeyOutOfPlace", 7, "separator\t_", "line 7: the header's 'policy' line was expected here"}),
    [](const ::testing::TestParamInfo<HeaderCase>& row) { return row.param.label; });
// clang-format on

} // namespace
