// What the real zorvant-flatten tells its user: the summary line, -v and -q, the help, output it cannot write.
#include "tests/support/FlattenRun.h"

#include <algorithm>
#include <clocale>
#include <locale.h>

namespace {

using namespace clitest;

// Standard output replaced in the child by /dev/full, where every write fails with ENOSPC.
void OutputToFullDevice() {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) ::_exit(125);
}

// Standard output replaced in the child by a pipe whose reader has already gone.
void OutputToClosedPipe() {
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) ::_exit(125);
    ::close(ends[0]);
}

TEST_F(FlattenTest, VerboseNamesEachMoveAsItIsMade) {
    WriteFile(src_ + "/a", "a");
    WriteFile(src_ + "/b", "b");
    WriteFile(dst_ + "/b", "stood here");

    const Outcome run = RunFlatten(root_, {"-v", "--on-conflict=number", src_, dst_});

    EXPECT_EQ(run.status, 0) << run.err;
    // In walk order, each under the name it took.
    std::vector<Bytes> lines;
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != Bytes::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<Bytes>{src_ + "/a -> " + dst_ + "/a", src_ + "/b -> " + dst_ + "/b (2)"}));
    EXPECT_EQ(SummaryLine(run.err),
              "zorvant-flatten: moved 2 entries, copied 0 B across filesystems, passed over 0 directories, in # s\n");
}

TEST_F(FlattenTest, QuietSaysOnlyWhatWentWrong) {
    WriteFile(src_ + "/a", "a");
    const Outcome done = RunFlatten(root_, {"--quiet", src_, dst_});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(done.out, "");

    WriteFile(src_ + "/a", "again");
    const Outcome failed = RunFlatten(root_, {"-q", src_, dst_});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, CreateErrorLine(dst_ + "/a") + TakenCause(src_ + "/a"));
}

TEST_F(FlattenTest, QuietResumeAndUndoSayNothingWhenAllGoesWell) {
    const Bytes journal = root_ + "/journal";
    WriteFile(src_ + "/a", "a");
    MakeDir(src_ + "/sub");
    WriteFile(src_ + "/sub/b", "b");
    WriteFile(dst_ + "/b", "stood here");
    ASSERT_EQ(RunFlatten(root_, {"--journal", journal, src_, dst_}).status, 1);
    ASSERT_EQ(::rename((dst_ + "/b").c_str(), (root_ + "/b").c_str()), 0);

    const Outcome resume = RunFlatten(root_, {"-q", "--resume", journal});
    const Outcome undo = RunFlatten(root_, {"--undo", journal, "--quiet"});

    EXPECT_EQ(resume.status, 0) << resume.err;
    EXPECT_EQ(resume.err, "");
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(ReadFile(src_ + "/sub/b"), "b");
}

TEST_F(FlattenTest, DryRunEndsWithItsSummaryLine) {
    MakeDir(src_ + "/sub");
    WriteFile(src_ + "/sub/a", "a");
    WriteFile(src_ + "/b", "b");

    const Outcome dry = RunFlatten(root_, {"--dry-run", src_, dst_});

    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(BeforeSummary(dry.err), "");
    const Bytes summary = SummaryLine(dry.err);
    EXPECT_EQ(summary.rfind("zorvant-flatten: dry run: 2 entries would be moved, 0 B to copy across "
                            "filesystems (the destination has ",
                            0),
              0u)
        << dry.err;
    EXPECT_NE(summary.find(" free), 0 directories passed over, in # s\n"), Bytes::npos) << dry.err;
}

TEST_F(FlattenTest, NoTerminalSequencesWhereTheTerminalIsDumb) {
    WriteFile(src_ + "/a", "a");

    const std::optional<Outcome> terminal = RunOnTerminal(root_, {src_, dst_}, 80, "dumb");
    if (!terminal) GTEST_SKIP() << "no pseudo-terminal available";

    EXPECT_EQ(terminal->status, 0);
    // No progress line, which only terminal sequences could redraw: the summary alone.
    EXPECT_EQ(BeforeSummary(terminal->err), "");
    EXPECT_NE(SummaryLine(terminal->err), "");
    EXPECT_EQ(terminal->err.find_first_of("\r\x1b"), Bytes::npos) << terminal->err;
}

struct BrokenOutputCase {
    const char* label;
    std::vector<Bytes> args; // SRC and DST stand for the test's directories
    void (*output)();
    int status;
    Bytes err; // standard error, all of it
};

void PrintTo(const BrokenOutputCase& row, std::ostream* os) {
    *os << row.label;
}

class BrokenOutputTest : public FlattenTest, public ::testing::WithParamInterface<BrokenOutputCase> {};

// Output that cannot be written is an error (a closed pipe ends the program quietly, as it ends the
// pipeline's other writers), and it ends a run before its next entry.
TEST_P(BrokenOutputTest, EndsTheRunAndSaysSoUnlessTheReaderWentAway) {
    for (const char* name : {"/a", "/b", "/c"}) WriteFile(src_ + name, name);
    std::vector<Bytes> args;
    for (const Bytes& arg : GetParam().args) args.push_back(arg == "SRC" ? src_ : arg == "DST" ? dst_ : arg);

    const Outcome run = RunFlatten(root_, args, GetParam().output);

    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_EQ(SummaryLine(run.err).empty() ? run.err : BeforeSummary(run.err) + SummaryLine(run.err), GetParam().err);
    // A dry run touches nothing; a verbose run stops after the move it could not name.
    const bool dry = args.front() == "--dry-run";
    EXPECT_EQ(Snapshot(dst_).size(), dry || args.front() == "--help" ? 0u : 1u);
}

const Bytes NoSpace = Bytes("zorvant-flatten: standard output cannot be written: ") + std::strerror(ENOSPC) + "\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Outputs, BrokenOutputTest, ::testing::Values(
    BrokenOutputCase{"DryRunToFullDevice", {"--dry-run", "SRC", "DST"}, OutputToFullDevice, 1, NoSpace},
    BrokenOutputCase{"HelpToFullDevice", {"--help"}, OutputToFullDevice, 1, NoSpace},
    // The entry moved before the failed write is accounted for.
    BrokenOutputCase{"VerboseRunToFullDevice", {"-v", "SRC", "DST"}, OutputToFullDevice, 1,
                     NoSpace + "zorvant-flatten: moved 1 entry, copied 0 B across filesystems, passed over 0 "
                               "directories, in # s\n"},
    BrokenOutputCase{"DryRunToClosedPipe", {"--dry-run", "SRC", "DST"}, OutputToClosedPipe, 128 + SIGPIPE, ""},
    BrokenOutputCase{"VerboseRunToClosedPipe", {"-v", "SRC", "DST"}, OutputToClosedPipe, 128 + SIGPIPE, ""}),
    [](const ::testing::TestParamInfo<BrokenOutputCase>& row) { return row.param.label; });
// clang-format on

// A message naming an entry whose name holds a line end and a terminal sequence, with standard error
// to a file: the name escaped as on a terminal, so that each message stays one line under the program's
// name and a log shown later drives no terminal.
struct NamedMessageCase {
    const char* label;
    std::vector<Bytes> args; // SRC and DST stand for the test's directories
    int status;
    Bytes line; // a line the file holds, SRC and DST written for the directories
};

void PrintTo(const NamedMessageCase& row, std::ostream* os) {
    *os << row.label;
}

class NamedMessageTest : public FlattenTest, public ::testing::WithParamInterface<NamedMessageCase> {};

TEST_P(NamedMessageTest, NamesTheEntryEscapedToAFileToo) {
    const NamedMessageCase& row = GetParam();
    const Bytes name = "line\nbreak\x1b[2J";
    WriteFile(src_ + "/" + name, "new");
    WriteFile(dst_ + "/" + name, "old");
    const Bytes log = root_ + "/errors";
    const auto toFile = [&] {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(125);
    };
    const auto placed = [&](Bytes text) {
        for (const auto& [mark, path] : {std::pair<Bytes, Bytes>{"SRC", src_}, {"DST", dst_}})
            for (std::size_t at; (at = text.find(mark)) != Bytes::npos;) text.replace(at, mark.size(), path);
        return text;
    };
    std::vector<Bytes> args;
    for (const Bytes& arg : row.args) args.push_back(placed(arg));

    const Outcome run = RunFlatten(root_, args, toFile);

    EXPECT_EQ(run.status, row.status);
    const Bytes err = ReadFile(log);
    EXPECT_NE(err.find(placed(row.line)), Bytes::npos) << err;
    EXPECT_EQ(err.find('\x1b'), Bytes::npos) << err;
    for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1)
        EXPECT_EQ(err.compare(at, 17, "zorvant-flatten: "), 0) << err.substr(at);
    EXPECT_EQ(ReadFile(dst_ + "/" + name), "old");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Messages, NamedMessageTest, ::testing::Values(
    NamedMessageCase{"RunStoppedByATakenName", {"SRC", "DST"}, 1,
                     "zorvant-flatten: cannot create file DST/line\\nbreak\\x1B[2J.\n"},
    NamedMessageCase{"SkippedEntry", {"--on-conflict=skip", "SRC", "DST"}, 3,
                     "zorvant-flatten: skipped, its name is taken: SRC/line\\nbreak\\x1B[2J\n"},
    NamedMessageCase{"DryRunConflict", {"--dry-run", "SRC", "DST"}, 1,
                     "zorvant-flatten: conflict: SRC/line\\nbreak\\x1B[2J (its name is taken in the destination): "
                     "cannot create file DST/line\\nbreak\\x1B[2J.\n"}),
    [](const ::testing::TestParamInfo<NamedMessageCase>& row) { return row.param.label; });
// clang-format on

// -v names each move as it is to a pipe, and with -0 as two fields each ended by NUL, whatever the
// names hold.
TEST_F(FlattenTest, VerboseWithNullEndsEachNameWithNul) {
    WriteFile(src_ + "/line\nbreak", "l");

    const Outcome plain = RunFlatten(root_, {"-v", src_, dst_});
    ASSERT_EQ(RunFlatten(root_, {dst_, src_}).status, 0);
    const Outcome null = RunFlatten(root_, {"-v", "-0", src_, dst_});

    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, src_ + "/line\nbreak -> " + dst_ + "/line\nbreak\n");
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.out, src_ + "/line\nbreak" + Bytes(1, '\0') + dst_ + "/line\nbreak" + Bytes(1, '\0'));
}

// Columns a line of UTF-8 text takes on a terminal: East Asian wide characters take two (half-width
// katakana one), every other character one.
std::size_t Columns(const Bytes& line) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < line.size();) {
        const unsigned char lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < line.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        const bool wide = c >= 0x1100 && !(c >= 0xFF61 && c <= 0xFF9F);
        columns += wide ? 2 : 1;
        i += length;
    }
    return columns;
}

class HelpTest : public FlattenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HelpTest, FitsATerminalAndListsEveryOption) {
    const char* lang = GetParam();
    const auto inLocale = [lang] { ::setenv("LANG", lang, 1); };
    const Outcome help = RunFlatten(root_, {"-h"}, inLocale);

    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, RunFlatten(root_, {"--help"}, inLocale).out);
    std::size_t lines = 0;
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != Bytes::npos; at = end + 1, ++lines)
        EXPECT_LT(Columns(help.out.substr(at, end - at)), 80u) << help.out.substr(at, end - at);
    EXPECT_LE(lines, 40u);
    for (const char* option : {"--dry-run", "-0, --null", "--on-conflict=POLICY", "--path-separator=SEP",
                               "--journal=FILE", "--undo FILE", "--resume FILE", "--jobs=N", "-v, --verbose",
                               "-q, --quiet", "-h, --help", "--version", "man zorvant-flatten"})
        EXPECT_NE(help.out.find(option), Bytes::npos) << option;
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpTest, ::testing::Values("C", "ja_JP.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param[0] == 'C' ? "English" : "Japanese");
                         });

TEST_F(FlattenTest, ALongOptionMayBeShortened) {
    WriteFile(src_ + "/a", "a");

    const Outcome dry = RunFlatten(root_, {"--dry", "--on=number", src_, dst_});
    const Outcome ambiguous = RunFlatten(root_, {"--ver", src_, dst_});

    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, src_ + "/a\t" + dst_ + "/a\n");
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_EQ(ambiguous.err, "zorvant-flatten: option '--ver' is ambiguous: --verbose, --version\n"
                             "zorvant-flatten: Try 'zorvant-flatten --help' for more information.\n");
}

} // namespace

namespace {

using namespace clitest;

// The locale variables a case runs under; a null one is unset.
struct LocaleCase {
    const char* label;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language; // gettext's LANGUAGE
    bool japanese;        // the one language of every line: Japanese, else English
};

void PrintTo(const LocaleCase& row, std::ostream* os) {
    *os << row.label;
}

void SetLocaleVariables(const LocaleCase& row, const Bytes& localePath) {
    const std::pair<const char*, const char*> variables[] = {{"LC_ALL", row.lcAll},
                                                             {"LC_MESSAGES", row.lcMessages},
                                                             {"LANG", row.lang},
                                                             {"LANGUAGE", row.language}};
    for (const auto& [name, value] : variables) {
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ::setenv("LOCPATH", localePath.c_str(), 1);
}

class LocaleTest : public FlattenTest, public ::testing::WithParamInterface<LocaleCase> {
protected:
    // The locales the rows name, built into a directory of the suite's own, so that they load on a
    // machine that has only the C locale generated; why not, when they cannot be built.
    static void SetUpTestSuite() {
        localePath_ = testsupport::MakeUniqueDirectory();
        const std::pair<const char*, const char*> locales[] = {{"ja_JP", "UTF-8"},
                                                               {"ja_JP", "EUC-JP"},
                                                               {"en_US", "UTF-8"},
                                                               {"de_DE", "UTF-8"}};
        for (const auto& [name, charmap] : locales) {
            const Bytes built = localePath_ + "/" + name + (Bytes(charmap) == "UTF-8" ? ".UTF-8" : ".eucJP");
            if (::system(
                    ("localedef -i " + Bytes(name) + " -f " + charmap + " " + built + " >/dev/null 2>&1").c_str()) !=
                0) {
                why_ = "localedef cannot build " + built;
                return;
            }
        }
    }
    static void TearDownTestSuite() { testsupport::RemoveTree(localePath_); }

    // The C library's Japanese text for the error, in UTF-8.
    static Bytes JapaneseSystemText(int code) {
        int ends[2];
        if (::pipe(ends) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("LOCPATH", localePath_.c_str(), 1);
            const locale_t japanese = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", static_cast<locale_t>(0));
            const char* text = japanese != static_cast<locale_t>(0) ? ::strerror_l(code, japanese) : "";
            static_cast<void>(::write(ends[1], text, std::strlen(text)));
            ::_exit(0);
        }
        ::close(ends[1]);
        Bytes text, ignored;
        const int none = ::open("/dev/null", O_RDONLY);
        Drain(ends[0], none, text, ignored);
        WaitFor(pid);
        return text;
    }

    static Bytes localePath_;
    static Bytes why_;
};

Bytes LocaleTest::localePath_;
Bytes LocaleTest::why_;

// One run stopped by a taken name, and one refused call: every line of each in the one language the
// locale that loaded (and LANGUAGE, as gettext reads it) chose, the system's cause included, in UTF-8,
// each under the program's name. Under Japanese the engine's message is its fixed text.
TEST_P(LocaleTest, EveryLineOfARunIsInOneLanguage) {
    const LocaleCase& row = GetParam();
    if (!why_.empty()) GTEST_SKIP() << why_;
    WriteFile(src_ + "/taken", "new");
    WriteFile(dst_ + "/taken", "old");
    const auto inLocale = [&] { SetLocaleVariables(row, localePath_); };

    const Outcome taken = RunFlatten(root_, {src_, dst_}, inLocale);
    const Outcome usage = RunFlatten(root_, {src_, "nowhere"}, inLocale);

    const Bytes japaneseCause = JapaneseSystemText(EEXIST);
    ASSERT_NE(japaneseCause, "");
    ASSERT_NE(japaneseCause, std::strerror(EEXIST)) << "the C library has no Japanese texts (libc-l10n)";
    const Bytes expected = row.japanese
                               ? "zorvant-flatten: ﾌｧｲﾙ " + dst_ +
                                     "/taken を作成できません.\nzorvant-flatten: " + japaneseCause + ": " + src_ +
                                     "/taken の移動先の名前です。" + src_ + "/taken は元の場所に残ります\n"
                               : CreateErrorLine(dst_ + "/taken") + TakenCause(src_ + "/taken");
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(BeforeSummary(taken.err), expected);
    const Bytes summary = taken.err.substr(BeforeSummary(taken.err).size());
    if (row.japanese) {
        const Bytes begins = "zorvant-flatten: 0 件を移動し、0 Bをファイルシステムをまたいでコピーし、0 "
                             "個のディレクトリを飛ばしました (";
        EXPECT_EQ(summary.rfind(begins, 0), 0u) << summary;
        EXPECT_EQ(summary.substr(summary.size() - std::min<std::size_t>(summary.size(), 6)), " 秒)\n") << summary;
    } else {
        EXPECT_EQ(
            SummaryLine(taken.err),
            "zorvant-flatten: moved 0 entries, copied 0 B across filesystems, passed over 0 directories, in # s\n");
    }
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.substr(0, usage.err.find('\n') + 1),
              row.japanese ? "zorvant-flatten: DESTINATION 'nowhere': そのようなディレクトリはありません\n"
                           : "zorvant-flatten: DESTINATION 'nowhere': no such directory\n");
    for (const Outcome* run : {&taken, &usage})
        for (std::size_t at = 0; at < run->err.size(); at = run->err.find('\n', at) + 1)
            EXPECT_EQ(run->err.compare(at, 17, "zorvant-flatten: "), 0) << run->err.substr(at);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest, ::testing::Values(
    LocaleCase{"C", nullptr, nullptr, "C", nullptr, false},
    LocaleCase{"EnglishUnitedStates", nullptr, nullptr, "en_US.UTF-8", nullptr, false},
    LocaleCase{"JapaneseJapan", nullptr, nullptr, "ja_JP.UTF-8", nullptr, true},
    // The program writes UTF-8: so is the cause, whatever the locale's character type.
    LocaleCase{"JapaneseInEucJp", nullptr, nullptr, "ja_JP.eucJP", nullptr, true},
    // No catalogue of the program's for German: English, and the cause in English too.
    LocaleCase{"GermanHasNoCatalogue", "de_DE.UTF-8", nullptr, nullptr, nullptr, false},
    // A locale that is not installed does not load: English, as the C library's own texts are then.
    LocaleCase{"JapaneseNotInstalled", nullptr, nullptr, "ja_JP.NOSUCH", nullptr, false},
    LocaleCase{"LanguageBeforeTheLocale", nullptr, nullptr, "en_US.UTF-8", "ja", true},
    LocaleCase{"LanguageListSkipsWhatHasNoCatalogue", nullptr, nullptr, "en_US.UTF-8", "de:ja", true},
    LocaleCase{"LanguageIgnoredUnderC", nullptr, nullptr, "C", "ja", false},
    LocaleCase{"AllBeforeLanguage", "C", nullptr, "ja_JP.UTF-8", nullptr, false},
    LocaleCase{"MessagesBeforeLanguage", nullptr, "ja_JP.UTF-8", "C", nullptr, true},
    LocaleCase{"EmptyAllCountsAsUnset", "", nullptr, "ja_JP.UTF-8", nullptr, true},
    LocaleCase{"NoneSetIsEnglish", nullptr, nullptr, nullptr, nullptr, false}),
    [](const ::testing::TestParamInfo<LocaleCase>& row) { return row.param.label; });
// clang-format on

} // namespace
