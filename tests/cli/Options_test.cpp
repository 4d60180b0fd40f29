// Reading the command line: the forms each option is taken in, and every call that is refused.
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Checks how cli::ParseOptions turns an argument list into cli::Options, or into the message that
// refuses it. Four tables feed four parameterized suites: accepted calls with their settings,
// refused calls with their exact message, and two narrower ones for the job count and the
// verbosity. Each test hands its row to the parser with a fresh Options and compares the result,
// so a setting the row does not mention is checked at its default. An empty optional from the
// parser means the call was taken; a string in it is the refusal.
struct AcceptedCase {
    const char* label;
    // The arguments without the program's name: {"s", "d"} already yields both operands.
    std::vector<std::string> arguments;
    // Flatten unless the line asks for another mode. Help ends the reading where it stands: {"-h",
    // "--bogus"} is accepted though the second argument is no known option, and {"s", "--help",
    // "d"} keeps only s as an operand.
    cli::Mode mode;
    bool dryRun;
    // True only in rows that also have --dry-run, since -0 with neither --dry-run nor --verbose is
    // refused, as the table further down shows.
    bool null;
    cli::ConflictPolicy policy;
    // "_" where the line gives none, which differs from an empty one given on purpose:
    // --path-separator= yields "". A value standing apart is taken as it is, so in
    // {"--path-separator", "--"} the dashes are the value and do not end the options.
    std::string separator;
    // Holds the file of --journal, and also that of --undo and --resume. For --undo the name need
    // not follow at once: {"--undo", "--dry-run", "j"} gives j here.
    std::string journal;
    // What is left once options and their values are taken out, in the order given: {"s",
    // "--journal", "j", "d"} leaves s and d. Under --undo the file moves to the journal field, so
    // this stays empty.
    std::vector<std::string> operands;
};

// GoogleTest finds this through the namespace of the row's type and shows the label in a failure,
// in place of a dump of the row's bytes.
void PrintTo(const AcceptedCase& row, std::ostream* os) {
    *os << row.label;
}

class AcceptedOptionsTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedOptionsTest, GiveTheModeAndSettings) {
    const AcceptedCase& row = GetParam();
    cli::Options options;
    const std::optional<std::string> error = cli::ParseOptions(row.arguments, options);
    // ASSERT ends the test at a refusal, since the settings below would mean nothing then. Reading
    // *error is sound because the streamed part runs only when the comparison fails, and then the
    // optional holds a message.
    ASSERT_EQ(error, std::nullopt) << *error;
    EXPECT_EQ(options.mode, row.mode);
    EXPECT_EQ(options.dryRun, row.dryRun);
    EXPECT_EQ(options.null, row.null);
    EXPECT_EQ(options.policy, row.policy);
    EXPECT_EQ(options.pathSeparator, row.separator);
    EXPECT_EQ(options.journal, row.journal);
    EXPECT_EQ(options.operands, row.operands);
}

using cli::ConflictPolicy;
using cli::Mode;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calls, AcceptedOptionsTest, ::testing::Values(
    AcceptedCase{"Plain", {"s", "d"}, Mode::Flatten, false, false, ConflictPolicy::Stop, "_", "", {"s", "d"}},
    AcceptedCase{"DryRunNull", {"--dry-run", "-0", "s", "d"}, Mode::Flatten, true, true, ConflictPolicy::Stop, "_", "",
                 {"s", "d"}},
    AcceptedCase{"PolicyWithEquals", {"--on-conflict=number", "s", "d"}, Mode::Flatten, false, false,
                 ConflictPolicy::Number, "_", "", {"s", "d"}},
    // A value may be shortened as an option may: to any beginning no other value shares.
    AcceptedCase{"PolicyShortened", {"--on=num", "s", "d"}, Mode::Flatten, false, false, ConflictPolicy::Number, "_",
                 "", {"s", "d"}},
    AcceptedCase{"PolicyShortenedApart", {"--on-conflict", "st", "s", "d"}, Mode::Flatten, false, false,
                 ConflictPolicy::Stop, "_", "", {"s", "d"}},
    AcceptedCase{"PolicyAndSeparatorApart", {"--on-conflict", "path", "--path-separator", "--", "s", "d"},
                 Mode::Flatten, false, false, ConflictPolicy::Path, "--", "", {"s", "d"}},
    AcceptedCase{"EmptySeparator", {"--on-conflict=path", "--path-separator=", "s", "d"}, Mode::Flatten, false, false,
                 ConflictPolicy::Path, "", "", {"s", "d"}},
    AcceptedCase{"Journal", {"s", "--journal", "j", "d"}, Mode::Flatten, false, false, ConflictPolicy::Stop, "_", "j",
                 {"s", "d"}},
    AcceptedCase{"OperandsAfterDoubleDash", {"--", "--dry-run", "-0"}, Mode::Flatten, false, false,
                 ConflictPolicy::Stop, "_", "", {"--dry-run", "-0"}},
    AcceptedCase{"Undo", {"--undo", "j"}, Mode::Undo, false, false, ConflictPolicy::Stop, "_", "j", {}},
    AcceptedCase{"UndoDryRun", {"--undo", "--dry-run", "j"}, Mode::Undo, true, false, ConflictPolicy::Stop, "_", "j",
                 {}},
    AcceptedCase{"UndoWithEquals", {"--undo=j"}, Mode::Undo, false, false, ConflictPolicy::Stop, "_", "j", {}},
    AcceptedCase{"Resume", {"--resume", "j"}, Mode::Resume, false, false, ConflictPolicy::Stop, "_", "j", {}},
    AcceptedCase{"ResumeWithPolicy", {"--on-conflict=number", "--resume=j"}, Mode::Resume, false, false,
                 ConflictPolicy::Number, "_", "j", {}},
    AcceptedCase{"HelpAmongOperands", {"s", "--help", "d"}, Mode::Help, false, false, ConflictPolicy::Stop, "_", "",
                 {"s"}},
    AcceptedCase{"ShortHelp", {"-h", "--bogus"}, Mode::Help, false, false, ConflictPolicy::Stop, "_", "", {}},
    // A long option by a beginning of its name that no other option shares.
    AcceptedCase{"Abbreviated", {"--dry", "--nu", "--on=skip", "s", "d"}, Mode::Flatten, true, true,
                 ConflictPolicy::Skip, "_", "", {"s", "d"}},
    AcceptedCase{"AbbreviatedWithValueApart", {"--on", "path", "--pa", "-", "--jou", "j", "s", "d"}, Mode::Flatten,
                 false, false, ConflictPolicy::Path, "-", "j", {"s", "d"}},
    AcceptedCase{"AbbreviatedUndo", {"--un", "--dry-r", "j"}, Mode::Undo, true, false, ConflictPolicy::Stop, "_", "j",
                 {}},
    AcceptedCase{"AbbreviatedResume", {"--res=j"}, Mode::Resume, false, false, ConflictPolicy::Stop, "_", "j", {}},
    AcceptedCase{"ShortSwitchesTogether", {"--dry-run", "-0v", "s", "d"}, Mode::Flatten, true, true,
                 ConflictPolicy::Stop, "_", "", {"s", "d"}},
    AcceptedCase{"DashAloneIsAnOperand", {"-", "d"}, Mode::Flatten, false, false, ConflictPolicy::Stop, "_", "",
                 {"-", "d"}}),
    [](const ::testing::TestParamInfo<AcceptedCase>& row) { return row.param.label; });
// clang-format on

struct RefusedCase {
    // Also the last part of the test's name, through the lambda given to the suite. GoogleTest
    // wants such names unique within the suite and made of letters and digits, so a label takes no
    // spaces or dashes.
    const char* label;
    std::vector<std::string> arguments;
    // The whole text, without program name or line end. A shortened option that is recognised
    // appears under its full name, --dry=yes being reported as '--dry-run', while an unknown or
    // ambiguous one is quoted as typed, less its value: --ve=x gives '--ve'.
    const char* message;
};

void PrintTo(const RefusedCase& row, std::ostream* os) {
    *os << row.label;
}

class RefusedOptionsTest : public ::testing::TestWithParam<RefusedCase> {};

// Some rows differ only in order or form, to show that neither changes the answer: --journal
// before or after --resume gets the same message, and a job count of twenty digits is refused like
// 17 instead of wrapping into the range.
TEST_P(RefusedOptionsTest, SayWhy) {
    cli::Options options;
    // An empty optional never equals a string, so a call that is wrongly accepted fails here too.
    // What the refused call left in options is not looked at.
    EXPECT_EQ(cli::ParseOptions(GetParam().arguments, options), std::string(GetParam().message));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calls, RefusedOptionsTest, ::testing::Values(
    RefusedCase{"UnknownPolicy", {"--on-conflict=replace", "s", "d"},
                "--on-conflict takes stop, skip, number or path, not 'replace'"},
    RefusedCase{"PolicyShortenedAmbiguously", {"--on-conflict=s", "s", "d"},
                "--on-conflict takes stop, skip, number or path, not 's'"},
    RefusedCase{"EmptyPolicy", {"--on-conflict=", "s", "d"}, "--on-conflict takes stop, skip, number or path, not ''"},
    RefusedCase{"PolicyWithoutValue", {"s", "d", "--on-conflict"}, "option '--on-conflict' needs a value"},
    RefusedCase{"SeparatorWithSlash", {"--on-conflict=path", "--path-separator=/", "s", "d"},
                "--path-separator may not hold a path separator"},
    RefusedCase{"SeparatorWithoutPathPolicy", {"--path-separator=-", "s", "d"},
                "--path-separator is for --on-conflict=path"},
    RefusedCase{"NullWithoutDryRunOrVerbose", {"-0", "s", "d"}, "--null is for the lists of --dry-run and --verbose"},
    RefusedCase{"JobsNotANumber", {"--jobs=two", "s", "d"}, "--jobs takes a number from 0 to 16, not 'two'"},
    RefusedCase{"JobsTooMany", {"--jobs", "17", "s", "d"}, "--jobs takes a number from 0 to 16, not '17'"},
    RefusedCase{"JobsNegative", {"--jobs=-1", "s", "d"}, "--jobs takes a number from 0 to 16, not '-1'"},
    RefusedCase{"JobsEmpty", {"--jobs=", "s", "d"}, "--jobs takes a number from 0 to 16, not ''"},
    RefusedCase{"JobsHuge", {"--jobs=99999999999999999999", "s", "d"},
                "--jobs takes a number from 0 to 16, not '99999999999999999999'"},
    RefusedCase{"DryRunWithJournal", {"--dry-run", "--journal=j", "s", "d"}, "--dry-run writes no journal"},
    RefusedCase{"EmptyJournal", {"--journal=", "s", "d"}, "--journal needs a file name"},
    RefusedCase{"TwoJournals", {"--journal=a", "--journal=b", "s", "d"}, "only one --journal is taken"},
    RefusedCase{"UndoWithOperands", {"--undo", "j", "s", "d"},
                "--undo takes one journal FILE, and no SOURCE or DESTINATION"},
    RefusedCase{"UndoWithoutFile", {"--undo"}, "--undo takes one journal FILE, and no SOURCE or DESTINATION"},
    RefusedCase{"TwoUndos", {"--undo", "--undo=j"}, "only one --undo is taken"},
    RefusedCase{"UndoWithPolicy", {"--undo", "j", "--on-conflict=number"},
                "--undo puts every entry back under its own name; --on-conflict is not taken"},
    RefusedCase{"UndoWithJournal", {"--undo", "j", "--journal", "k"},
                "--undo writes to the journal it reads; --journal is not taken"},
    RefusedCase{"ResumeWithOperands", {"--resume", "j", "s", "d"},
                "--resume takes SOURCE and DESTINATION from the journal; none is taken on the line"},
    RefusedCase{"ResumeWithoutFile", {"--resume"}, "option '--resume' needs a value"},
    RefusedCase{"ResumeWithJournal", {"--journal=k", "--resume", "j"},
                "--resume appends to the journal it reads; --journal is not taken"},
    RefusedCase{"JournalAfterResume", {"--resume", "j", "--journal=k"},
                "--resume appends to the journal it reads; --journal is not taken"},
    RefusedCase{"ResumeAndUndo", {"--undo", "--resume", "j"}, "--undo and --resume are two modes; only one is taken"},
    RefusedCase{"ResumeDryRun", {"--dry-run", "--resume", "j"}, "--resume has no --dry-run"},
    RefusedCase{"FlagWithValue", {"--dry-run=yes", "s", "d"}, "option '--dry-run' takes no value"},
    RefusedCase{"UnknownShortOption", {"-x", "s", "d"}, "unknown option '-x'"},
    RefusedCase{"UnknownShortOptionAmongSwitches", {"-0x", "s", "d"}, "unknown option '-x'"},
    RefusedCase{"UnknownLongOptionWithValue", {"--force=yes", "s", "d"}, "unknown option '--force'"},
    RefusedCase{"Ambiguous", {"--ver", "s", "d"}, "option '--ver' is ambiguous: --verbose, --version"},
    RefusedCase{"AmbiguousWithValue", {"--ve=x", "s", "d"}, "option '--ve' is ambiguous: --verbose, --version"},
    RefusedCase{"AbbreviatedSwitchWithValue", {"--dry=yes", "s", "d"}, "option '--dry-run' takes no value"},
    RefusedCase{"AbbreviatedWithoutValue", {"s", "d", "--on"}, "option '--on-conflict' needs a value"},
    RefusedCase{"VerboseAndQuiet", {"-v", "--quiet", "s", "d"},
                "--verbose and --quiet ask for opposites; only one is taken"}),
    [](const ::testing::TestParamInfo<RefusedCase>& row) { return row.param.label; });
// clang-format on

struct JobsCase {
    const char* label;
    std::vector<std::string> arguments;
    // From 0 to 16, both ends taken; the neighbours -1 and 17 stand in the refused table. Without
    // --jobs the count is 2. The ForAResume row asks for 2 as well, so it shows that the option is
    // accepted there, not that it changes the value.
    unsigned jobs;
};

void PrintTo(const JobsCase& row, std::ostream* os) {
    *os << row.label;
}

class JobsTest : public ::testing::TestWithParam<JobsCase> {};

TEST_P(JobsTest, AreTakenFromEitherForm) {
    cli::Options options;
    // Must come first: without an accepted call, the count compared next could be a mere default
    // and pass by chance, as it would in a row that expects 2.
    ASSERT_EQ(cli::ParseOptions(GetParam().arguments, options), std::nullopt);
    EXPECT_EQ(options.jobs, GetParam().jobs);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calls, JobsTest, ::testing::Values(
    JobsCase{"Default", {"s", "d"}, 2},
    JobsCase{"None", {"--jobs=0", "s", "d"}, 0},
    JobsCase{"ValueApart", {"--jobs", "4", "s", "d"}, 4},
    JobsCase{"Most", {"--job=16", "s", "d"}, 16},
    JobsCase{"ForAResume", {"--resume", "j", "--jobs=2"}, 2}),
    [](const ::testing::TestParamInfo<JobsCase>& row) { return row.param.label; });
// clang-format on

struct VerbosityCase {
    const char* label;
    std::vector<std::string> arguments;
    // Normal when the line has neither switch. Verbose and Quiet each come from a short and a long
    // form, and a line with both is refused, so no row has to settle which one wins.
    cli::Verbosity verbosity;
};

void PrintTo(const VerbosityCase& row, std::ostream* os) {
    *os << row.label;
}

class VerbosityTest : public ::testing::TestWithParam<VerbosityCase> {};

// The switches are tried before, between and after the operands, and with --undo, since their
// place on the line and the mode are not meant to matter.
TEST_P(VerbosityTest, IsTakenFromEitherForm) {
    cli::Options options;
    ASSERT_EQ(cli::ParseOptions(GetParam().arguments, options), std::nullopt);
    EXPECT_EQ(options.verbosity, GetParam().verbosity);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calls, VerbosityTest, ::testing::Values(
    VerbosityCase{"Default", {"s", "d"}, cli::Verbosity::Normal},
    VerbosityCase{"Verbose", {"-v", "s", "d"}, cli::Verbosity::Verbose},
    VerbosityCase{"VerboseLong", {"--verb", "s", "d"}, cli::Verbosity::Verbose},
    VerbosityCase{"Quiet", {"s", "-q", "d"}, cli::Verbosity::Quiet},
    VerbosityCase{"QuietLong", {"--undo", "j", "--quiet"}, cli::Verbosity::Quiet}),
    [](const ::testing::TestParamInfo<VerbosityCase>& row) { return row.param.label; });
// clang-format on

} // namespace
