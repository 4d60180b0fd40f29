// The journal's line format: every byte of a name survives, and a damaged line is refused by its number.
#include "cli/Journal.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

std::string AllBytes()
{
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

TEST(JournalFieldTest, EveryByteSurvivesAndNoneEndsAFieldOrALine)
{
    const std::string bytes = AllBytes() + std::string(1, '\0') + "\\x41\\";
    const std::string field = cli::EscapeField(bytes);
    EXPECT_EQ(field.find('\t'), std::string::npos);
    EXPECT_EQ(field.find('\n'), std::string::npos);
    EXPECT_EQ(field.find('\r'), std::string::npos);
    EXPECT_EQ(cli::UnescapeField(field), bytes);
    EXPECT_EQ(cli::EscapeField("a\tb\\c\x7F"), "a\\x09b\\\\c\\x7F");
}

TEST(JournalFieldTest, EscapesItNeverWritesAreRefused)
{
    for (const char* text : {"\\", "a\\", "\\x4", "\\x", "\\y41", "\\xG1", "raw\ttab"})
        EXPECT_EQ(cli::UnescapeField(text), std::nullopt) << text;
}

cli::JournalHeader Header()
{
    return {"zorvant-flatten 1.0.0.4", "2026-12-18T12:00:00Z", "/src\tdir", "/dst"};
}

cli::JournalEntry Entry(std::uint64_t number, const std::string& name)
{
    cli::JournalEntry entry;
    entry.number = number;
    entry.source = "/src\tdir/sub/" + name;
    entry.identity = {2049, 1000 + number, 12345, -5};
    entry.intendedName = name;
    return entry;
}

TEST(JournalTest, ReadsBackWhatWasWritten)
{
    cli::JournalEntry first = Entry(1, "a\nb");
    cli::JournalEntry second = Entry(2, "\xFF.txt");
    std::string text = cli::FormatHeader(Header()) + cli::FormatIntent(first) + cli::FormatIntent(second);
    first.done = true;
    first.givenName = "a\nb (2)";
    first.doneDevice = 2050;
    first.doneInode = 77;
    text += cli::FormatDone(first) + cli::FormatNote("undo", "2026-12-18T13:00:00Z") + cli::FormatUndone(1);

    const cli::Journal journal = cli::ParseJournal(text);

    EXPECT_EQ(journal.header.source, "/src\tdir");
    EXPECT_EQ(journal.header.destination, "/dst");
    EXPECT_EQ(journal.header.program, "zorvant-flatten 1.0.0.4");
    ASSERT_EQ(journal.entries.size(), 2u);
    const cli::JournalEntry& a = journal.entries[0];
    EXPECT_EQ(a.source, first.source);
    EXPECT_EQ(a.identity, first.identity);
    EXPECT_EQ(a.intendedName, "a\nb");
    EXPECT_TRUE(a.done);
    EXPECT_EQ(a.givenName, "a\nb (2)");
    EXPECT_EQ(a.doneDevice, 2050u);
    EXPECT_EQ(a.doneInode, 77u);
    EXPECT_TRUE(a.undone);
    EXPECT_EQ(journal.entries[1].intendedName, "\xFF.txt");
    EXPECT_FALSE(journal.entries[1].done);
    EXPECT_FALSE(journal.torn);
}

TEST(JournalTest, ALastLineCutShortIsTakenAsNeverWritten)
{
    const std::string intent = cli::FormatIntent(Entry(2, "b"));
    const std::string text =
        cli::FormatHeader(Header()) + cli::FormatIntent(Entry(1, "a")) + intent.substr(0, intent.size() / 2);

    const cli::Journal journal = cli::ParseJournal(text);

    EXPECT_EQ(journal.entries.size(), 1u);
    EXPECT_TRUE(journal.torn);
}

struct DamageCase {
    const char* label;
    std::string line; // put in place of line 7, the second intent record
    const char* message;
};

void PrintTo(const DamageCase& row, std::ostream* os)
{
    *os << row.label;
}

class DamagedJournalTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedJournalTest, IsRefusedNamingTheLine)
{
    const std::string text = cli::FormatHeader(Header()) + cli::FormatIntent(Entry(1, "a")) + GetParam().line +
                             "\n" + cli::FormatIntent(Entry(3, "c"));
    try {
        cli::ParseJournal(text);
        ADD_FAILURE() << "accepted";
    } catch (const cli::JournalError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, DamagedJournalTest, ::testing::Values(
    DamageCase{"CutInTheMiddle", "intent\t2\t/src/b\t2049", "line 7: a intent record has 8 fields, this one 4"},
    DamageCase{"NotANumber", "intent\t2\t/src/b\t2049\t10x2\t5\t0\tb", "line 7: the inode '10x2' is not a number"},
    DamageCase{"OutOfOrder", "intent\t5\t/src/b\t1\t2\t3\t4\tb", "line 7: entry 5 where entry 2 comes next"},
    DamageCase{"BadEscape", "intent\t2\t/src/\\q\t1\t2\t3\t4\tb",
               "line 7: the source path holds an escape that is not \\\\ or \\xNN"},
    DamageCase{"EmptyName", "intent\t2\t/src/b\t1\t2\t3\t4\t", "line 7: the intended name is empty"},
    DamageCase{"DoneWithoutIntent", "done\t9\tb\t1\t2", "line 7: entry 9 has no intent record before this line"},
    DamageCase{"UndoneNeverDone", "undone\t1", "line 7: entry 1 is undone but was never done"},
    DamageCase{"UnknownRecord", "garbage\x01here", "line 7: 'garbage\\x01here' is no record of a journal"},
    DamageCase{"Blank", "", "line 7: '' is no record of a journal"}),
    [](const ::testing::TestParamInfo<DamageCase>& row) { return row.param.label; });

TEST(JournalTest, AHeaderCutShortByACrashGivesAJournalOfNoRun)
{
    const std::string header = cli::FormatHeader(Header());
    for (const std::size_t length : {std::size_t{0}, std::size_t{7}, header.find('\n') + 1, header.size() - 1}) {
        const cli::Journal journal = cli::ParseJournal(header.substr(0, length));
        EXPECT_FALSE(journal.headerComplete) << length;
        EXPECT_TRUE(journal.entries.empty());
    }
    EXPECT_TRUE(cli::ParseJournal(header).headerComplete);
}

TEST(JournalTest, AFileThatIsNoJournalIsRefusedAtItsFirstLine)
{
    for (const char* text : {"hello\n", "#!/bin/sh\nrm -rf /\n"}) {
        try {
            cli::ParseJournal(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const cli::JournalError& error) {
            EXPECT_EQ(std::string(error.what()), "line 1: not a journal of zorvant-flatten");
        }
    }
    try {
        cli::ParseJournal("zorvant-journal\t9\n");
        ADD_FAILURE() << "accepted another version";
    } catch (const cli::JournalError& error) {
        EXPECT_EQ(std::string(error.what()), "line 1: a journal of another format version (this program reads version 1)");
    }
    try {
        cli::ParseJournal("zorvant-journal\t1\nprogram\tx\nsource\t/s\n");
        ADD_FAILURE() << "accepted a header without its start time";
    } catch (const cli::JournalError& error) {
        EXPECT_EQ(std::string(error.what()), "line 3: the header's 'started' line was expected here");
    }
}

} // namespace
