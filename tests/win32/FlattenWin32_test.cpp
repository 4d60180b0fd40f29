// zorvant-flatten.exe run as a Windows user would: exit statuses, the error text, files on disk.
#include "Win32Tree.h"
#include "rtl/Exception.h"
#include "rtl/ResStrings.h"
#include "rtl/RunLock.h"
#include "rtl/WideText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using wintest::FileBytes;
using wintest::Names;

struct Outcome {
    DWORD status = 0;
    std::string errors; // standard error, and standard output where it was asked for
};

// The program stands in the build tree beside the tests: <build>\cli beside <build>\tests\win32.
std::string FlattenProgram() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string path = rtl::Narrow(std::wstring_view(self, length));
    for (int up = 0; up < 3; ++up) path.erase(path.rfind('\\'));
    return path + "\\cli\\zorvant-flatten.exe";
}

// Runs the program with its locale's language given by LC_ALL (English, as most cases expect it, unless
// a case asks for Japanese); its standard output is read with its errors where withOutput asks for it.
Outcome RunFlatten(const std::vector<std::string>& arguments, const char* locale = "C", bool withOutput = false) {
    SetEnvironmentVariableA("LC_ALL", locale);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    // The UTF-16 command line, as a shell gives it: every name whatever the ANSI code page.
    std::string command = "\"" + FlattenProgram() + "\"";
    for (const std::string& argument : arguments) command += " \"" + argument + "\"";
    std::wstring wideCommand = rtl::Widen(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = withOutput ? writeEnd : nul;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    const BOOL started = CreateProcessW(nullptr, wideCommand.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    EXPECT_TRUE(started) << command << ": error " << GetLastError();
    CloseHandle(writeEnd);
    CloseHandle(nul);
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) && n > 0) outcome.errors.append(chunk, n);
    CloseHandle(readEnd);
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &outcome.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return outcome;
}

class Win32Flatten : public wintest::ScratchDir {};

TEST_F(Win32Flatten, CompletedRunMovesEveryFileAndExitsZero) {
    const rtl::Path source = Dir("src");
    File("src\\a.txt", "a");
    Dir("src\\d");
    File("src\\d\\b.txt", "b");
    const rtl::Path destination = Dir("dst");
    const Outcome outcome = RunFlatten({source, destination});
    EXPECT_EQ(outcome.status, 0u) << outcome.errors;
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Names(source), std::vector<std::string>{"d"});
}

TEST_F(Win32Flatten, TakenNameStopsTheRunWithTheMessageAndExitOne) {
    const rtl::Path source = Dir("src");
    File("src\\b.txt", "new");
    const rtl::Path destination = Dir("dst");
    File("dst\\b.txt", "old");
    const Outcome outcome = RunFlatten({source, destination});
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_NE(outcome.errors.find("zorvant-flatten: cannot create file " + destination + "\\b.txt.\n"),
              std::string::npos)
        << outcome.errors;
    EXPECT_EQ(FileBytes(source + "\\b.txt"), "new");
    EXPECT_EQ(FileBytes(destination + "\\b.txt"), "old");
}

TEST_F(Win32Flatten, TakenKanjiNameIsShownInUtf8Throughout) {
    // 表, whose Shift-JIS trail byte would be "\\" alone, in the destination's name and in the name
    // taken there (not at the end of an argument, where the command line's rules pair "\\" with the quote).
    const rtl::Path source = Dir("src");
    File("src\\表.txt", "new");
    const rtl::Path destination = Dir("表-dst");
    File("表-dst\\表.txt", "old");
    // Under a Japanese locale the engine's message is the string table's own text.
    const Outcome outcome = RunFlatten({source, destination}, "ja_JP.UTF-8");
    EXPECT_EQ(outcome.status, 1u);
    // Not to a console, the message goes out as UTF-8: the table's text and the path alike.
    const rtl::Path taken = destination + "\\表.txt";
    EXPECT_NE(outcome.errors.find("ﾌｧｲﾙ " + taken + " を作成できません."), std::string::npos) << outcome.errors;
    EXPECT_EQ(FileBytes(source + "\\表.txt"), "new");
    EXPECT_EQ(FileBytes(taken), "old");
}

TEST_F(Win32Flatten, UsageErrorNamesAnArgumentInAnyScriptAsItIs) {
    // Taken from the UTF-16 command line: characters no single ANSI code page holds come through whole.
    const rtl::Path destination = Dir("dst");
    const rtl::Path missing = At("表ｱ한글é😀-missing");
    const Outcome outcome = RunFlatten({missing, destination});
    EXPECT_EQ(outcome.status, 2u);
    EXPECT_NE(outcome.errors.find("SOURCE '" + missing + "': no such directory"), std::string::npos) << outcome.errors;
    // The Japanese texts of the command line are in the code page too.
    const Outcome japanese = RunFlatten({missing, destination}, "ja_JP.UTF-8");
    const std::string said = "zorvant-flatten: SOURCE '" + missing +
                             "': " + rtl::ToSystemText("そのようなディレクトリはありません") + "\n";
    EXPECT_EQ(japanese.errors.substr(0, said.size()), said) << japanese.errors;
    EXPECT_TRUE(Names(destination).empty());
}

// The help says what this system's walk moves whole (directories by their attributes), in either
// language, and nothing of what only another system does (the owner's write bit, root, FUSE).
TEST_F(Win32Flatten, HelpSaysWhichDirectoriesThisSystemMovesWhole) {
    const Outcome english = RunFlatten({"--help"}, "C", true);
    EXPECT_EQ(english.status, 0u);
    EXPECT_NE(english.errors.find("A directory with any attribute of its own (hidden, read-only, system,"),
              std::string::npos)
        << english.errors;
    const Outcome japanese = RunFlatten({"--help"}, "ja_JP.UTF-8", true);
    EXPECT_EQ(japanese.status, 0u);
    EXPECT_NE(japanese.errors.find(rtl::ToSystemText("属性 (隠し、読み取り専用、システム")), std::string::npos)
        << japanese.errors;
    for (const Outcome* help : {&english, &japanese})
        for (const char* elsewhere : {"write bit", "root", "FUSE", "man zorvant-flatten"})
            EXPECT_EQ(help->errors.find(elsewhere), std::string::npos) << elsewhere << " in " << help->errors;
    // Under 80 columns: the English text is ASCII, a byte a column.
    for (std::size_t at = 0, end; (end = english.errors.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LT(end - at, 80u) << english.errors.substr(at, end - at);
}

TEST_F(Win32Flatten, MissingSourceIsAUsageErrorAndTouchesNothing) {
    const rtl::Path destination = Dir("dst");
    File("dst\\kept.txt", "kept");
    const Outcome outcome = RunFlatten({At("missing"), destination});
    EXPECT_EQ(outcome.status, 2u);
    EXPECT_FALSE(outcome.errors.empty());
    EXPECT_EQ(Names(destination), std::vector<std::string>{"kept.txt"});
}

TEST_F(Win32Flatten, JournalHoldsNamesInUtf8AndItsUndoPutsThemBackAcrossVolumes) {
    // The journal is UTF-8 on every platform: a name no ANSI code page spells is recorded as it is, and the
    // undo (across volumes where a drive on another filesystem is mapped) finds every entry by it.
    const rtl::Path source = Dir("src");
    Dir("src\\한글");
    File("src\\한글\\😀 café.txt", "emoji");
    File("src\\Ελληνικά.txt", "greek");
    std::string why;
    const rtl::Path across = testsupport::MakeDirectoryOnOtherFilesystem(root_, why);
    const rtl::Path destination = across.empty() ? Dir("dst") : across;
    const rtl::Path journal = At("journal");
    const Outcome run = RunFlatten({"--journal", journal, source, destination});
    ASSERT_EQ(run.status, 0u) << run.errors;
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"Ελληνικά.txt", "😀 café.txt"}));
    const std::optional<std::string> recorded = FileBytes(journal);
    ASSERT_TRUE(recorded);
    // Its fields write a backslash as two.
    EXPECT_NE(recorded->find("\\\\한글\\\\😀 café.txt\t"), std::string::npos) << *recorded;
    EXPECT_TRUE(rtl::WidenIfValid(*recorded).has_value()) << "the journal is not UTF-8";
    const Outcome undo = RunFlatten({"--undo", journal});
    EXPECT_EQ(undo.status, 0u) << undo.errors;
    EXPECT_TRUE(Names(destination).empty());
    EXPECT_EQ(FileBytes(source + "\\한글\\😀 café.txt"), "emoji");
    EXPECT_EQ(FileBytes(source + "\\Ελληνικά.txt"), "greek");
    if (!across.empty()) testsupport::RemoveTree(across);
}

TEST_F(Win32Flatten, NumberedNamesAJournalAndItsUndoPutTheTreeBack) {
    const rtl::Path source = Dir("src");
    Dir("src\\one");
    Dir("src\\two");
    File("src\\one\\x.txt", "one");
    File("src\\two\\x.txt", "two");
    File("src\\top.txt", "top");
    const rtl::Path destination = Dir("dst");
    const rtl::Path journal = At("journal");

    const Outcome run = RunFlatten({"--on-conflict=number", "--journal", journal, source, destination});
    ASSERT_EQ(run.status, 0u) << run.errors;
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"top.txt", "x (2).txt", "x.txt"}));
    const Outcome refused = RunFlatten({"--journal", journal, source, destination});
    EXPECT_EQ(refused.status, 2u) << "an existing journal must never be reused";
    const Outcome dry = RunFlatten({"--undo", "--dry-run", journal});
    EXPECT_EQ(dry.status, 0u) << dry.errors;
    EXPECT_EQ(Names(destination).size(), 3u);
    const Outcome undo = RunFlatten({"--undo", journal});

    EXPECT_EQ(undo.status, 0u) << undo.errors;
    EXPECT_TRUE(Names(destination).empty());
    EXPECT_EQ(FileBytes(source + "\\one\\x.txt"), "one");
    EXPECT_EQ(FileBytes(source + "\\two\\x.txt"), "two");
    EXPECT_EQ(FileBytes(source + "\\top.txt"), "top");
}

TEST_F(Win32Flatten, AResumedRunStopsAtATakenNameUntilItIsFreedThenFinishes) {
    const rtl::Path source = Dir("src");
    Dir("src\\sub");
    File("src\\sub\\b.txt", "new");
    const rtl::Path destination = Dir("dst");
    File("dst\\b.txt", "old");
    const rtl::Path journal = At("journal");
    ASSERT_EQ(RunFlatten({"--journal", journal, source, destination}).status, 1u);

    const Outcome blocked = RunFlatten({"--resume", journal});
    EXPECT_EQ(blocked.status, 1u);
    EXPECT_NE(blocked.errors.find("is not a copy of it"), std::string::npos) << blocked.errors;
    EXPECT_EQ(FileBytes(source + "\\sub\\b.txt"), "new");
    ASSERT_TRUE(MoveFileA((destination + "\\b.txt").c_str(), At("kept").c_str()));
    const Outcome resume = RunFlatten({"--resume", journal});

    EXPECT_EQ(resume.status, 0u) << resume.errors;
    EXPECT_EQ(FileBytes(destination + "\\b.txt"), "new");
    EXPECT_EQ(FileBytes(At("kept")), "old");
    EXPECT_EQ(GetFileAttributesA((source + "\\sub\\b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

struct UnholdableName {
    const char* why;
    std::string name;
    bool deep;         // the source's path is past the length from which the long form was always taken
    const char* cause; // the end of the cause line
};

void PrintTo(const UnholdableName& row, std::ostream* os) {
    *os << row.why;
}

class Win32UnholdableName : public wintest::ScratchDir, public ::testing::WithParamInterface<UnholdableName> {};

// A name Windows cannot hold is refused by the dry run and by the run alike, before anything moves, with
// the reason; the source stays as it is and nothing arrives under another name.
TEST_P(Win32UnholdableName, IsRefusedBeforeTheRunWithTheReason) {
    const UnholdableName& row = GetParam();
    rtl::Path directory = Dir("src");
    const rtl::Path source = directory;
    for (int level = 0; row.deep && directory.size() < 260; ++level)
        directory = Dir(directory.substr(root_.size() + 1) + "\\level-" + std::to_string(level));
    const rtl::Path file = directory + "\\" + row.name;
    // Made, and read back, in the long form, the only one that names a file of a device's name.
    const rtl::Path exact = "\\\\?\\" + file;
    ASSERT_TRUE(wintest::PutFile(exact, "kept"));
    ASSERT_EQ(Names(directory).back(), row.name) << "the test's own file was not made under its name";
    const rtl::Path destination = Dir("dst");
    const std::string reason = std::string("Windows cannot hold this name: ") + row.cause;

    const Outcome dry = RunFlatten({"--dry-run", source, destination}, "C", true);
    EXPECT_EQ(dry.status, 1u) << dry.errors;
    EXPECT_NE(dry.errors.find("conflict: " + file + " (" + reason), std::string::npos) << dry.errors;
    EXPECT_NE(dry.errors.find("a run would stop at " + file), std::string::npos) << dry.errors;
    const Outcome run = RunFlatten({source, destination});
    EXPECT_EQ(run.status, 1u) << run.errors;
    const std::string message = rtl::ErrorDisplayText("cannot create file " + destination + "\\" + row.name);
    EXPECT_NE(run.errors.find(message + "\nzorvant-flatten: " + reason), std::string::npos) << run.errors;

    EXPECT_EQ(FileBytes(exact), "kept");
    EXPECT_TRUE(Names(destination).empty());
}

const std::string TooLong(256, 'n');

INSTANTIATE_TEST_SUITE_P(
    Names, Win32UnholdableName,
    ::testing::Values(UnholdableName{"AuxWithExtension", "aux.txt", false, "it is reserved for a device"},
                      UnholdableName{"Con", "CON", false, "it is reserved for a device"},
                      UnholdableName{"NulInLowerCase", "nul", false, "it is reserved for a device"},
                      UnholdableName{"Com1WithExtension", "COM1.log", false, "it is reserved for a device"},
                      UnholdableName{"TrailingDot", "dup.", false, "it ends in a dot or a space"},
                      UnholdableName{"TrailingBlank", "dup ", false, "it ends in a dot or a space"},
                      UnholdableName{"DeepTrailingDot", "dup.", true, "it ends in a dot or a space"},
                      UnholdableName{"DeepTrailingBlank", "dup ", true, "it ends in a dot or a space"}),
    [](const ::testing::TestParamInfo<UnholdableName>& row) { return std::string(row.param.why); });

// A path of the dry run's list as it is: the list writes each backslash twice.
std::string Undoubled(const std::string& listed) {
    std::string path;
    for (std::size_t at = 0; at < listed.size(); ++at) {
        path += listed[at];
        if (listed[at] == '\\' && at + 1 < listed.size() && listed[at + 1] == '\\') ++at;
    }
    return path;
}

// The SOURCE<TAB>DESTINATION lines of a dry run's list.
std::vector<std::pair<std::string, std::string>> ListedMoves(const std::string& output) {
    std::vector<std::pair<std::string, std::string>> moves;
    for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = output.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            moves.emplace_back(Undoubled(line.substr(0, tab)), Undoubled(line.substr(tab + 1)));
    }
    return moves;
}

struct LongDerivedName {
    const char* why;
    const char* policy;
    int levels; // of directories of 40 characters above the file
    std::string name;
};

void PrintTo(const LongDerivedName& row, std::ostream* os) {
    *os << row.why;
}

class Win32LongDerivedName : public wintest::ScratchDir, public ::testing::WithParamInterface<LongDerivedName> {};

// A numbered name that would pass Windows' longest name is shortened to fit, its number kept: the dry
// run promises the name the run gives, and the file arrives there whole.
TEST_P(Win32LongDerivedName, IsShortenedToFitAndTheDryRunPromisesIt) {
    const LongDerivedName& row = GetParam();
    const rtl::Path source = Dir("src");
    std::string relative = "src";
    for (int level = 0; level < row.levels; ++level)
        Dir(relative += "\\" + std::string(38, 'd') + std::to_string(level % 10) + "x");
    const rtl::Path file = File(relative + "\\" + row.name, "arriving");
    const rtl::Path destination = Dir("dst");
    ASSERT_TRUE(wintest::PutFile(destination + "\\" + row.name, "already there"));

    const Outcome dry = RunFlatten({"--dry-run", row.policy, source, destination}, "C", true);
    ASSERT_EQ(dry.status, 0u) << dry.errors;
    const auto listed = ListedMoves(dry.errors);
    ASSERT_EQ(listed.size(), 1u) << dry.errors;
    EXPECT_EQ(listed[0].first, file);
    const std::string promised = listed[0].second;
    ASSERT_EQ(promised.compare(0, destination.size() + 1, destination + "\\"), 0) << promised;
    EXPECT_LE(rtl::Widen(promised.substr(destination.size() + 1)).size(), 255u) << promised;

    const Outcome run = RunFlatten({row.policy, source, destination});
    EXPECT_EQ(run.status, 0u) << run.errors;
    EXPECT_EQ(FileBytes(promised), "arriving");
    EXPECT_EQ(FileBytes(destination + "\\" + row.name), "already there");
    EXPECT_EQ(Names(destination).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Win32LongDerivedName,
    ::testing::Values(LongDerivedName{"NumberedLongestName", "--on-conflict=number", 0, std::string(251, 'n') + ".txt"},
                      LongDerivedName{"NumberedLongestBareName", "--on-conflict=number", 0, std::string(255, 'n')},
                      // Under the path policy a top-level entry's path is its name: numbered at once.
                      LongDerivedName{"PathPolicyAtTheTop", "--on-conflict=path", 0, std::string(255, 'n')}),
    [](const ::testing::TestParamInfo<LongDerivedName>& row) { return std::string(row.param.why); });

// A name made from a path too long for one name is never cut short (it would no longer tell the
// entries apart): the dry run and the run refuse it alike, saying why.
TEST_F(Win32Flatten, APathNameTooLongForWindowsIsRefusedByTheDryRunAndTheRun) {
    const rtl::Path source = Dir("src");
    std::string relative = "src";
    for (int level = 0; level < 13; ++level) Dir(relative += "\\" + std::string(39, 'd') + std::to_string(level % 10));
    const rtl::Path file = File(relative + "\\figure.pdf", "arriving");
    const rtl::Path destination = Dir("dst");
    File("dst\\figure.pdf", "already there");
    const std::string reason = "Windows cannot hold this name: it is longer than 255 characters";

    const Outcome dry = RunFlatten({"--dry-run", "--on-conflict=path", source, destination});
    EXPECT_EQ(dry.status, 1u) << dry.errors;
    EXPECT_NE(dry.errors.find("conflict: " + file + " (" + reason + "): cannot create file " + destination + "\\"),
              std::string::npos)
        << dry.errors;
    const Outcome run = RunFlatten({"--on-conflict=path", source, destination});
    EXPECT_EQ(run.status, 1u) << run.errors;
    EXPECT_NE(run.errors.find(".\nzorvant-flatten: " + reason + "\n"), std::string::npos) << run.errors;
    EXPECT_EQ(FileBytes(file), "arriving");
    EXPECT_EQ(Names(destination), std::vector<std::string>{"figure.pdf"});
}

TEST_F(Win32Flatten, DryRunTouchesNothingAndEndsAsTheRunDoes) {
    const rtl::Path source = Dir("src");
    File("src\\b.txt", "new");
    const rtl::Path destination = Dir("dst");
    File("dst\\b.txt", "old");

    const Outcome dry = RunFlatten({"--dry-run", source, destination});
    EXPECT_EQ(FileBytes(source + "\\b.txt"), "new");
    const Outcome run = RunFlatten({source, destination});

    EXPECT_EQ(dry.status, 1u) << dry.errors;
    EXPECT_EQ(run.status, 1u);
    const std::string message = run.errors.substr(0, run.errors.find('\n') + 1);
    EXPECT_NE(dry.errors.find("a run would stop at " + source + "\\b.txt"), std::string::npos) << dry.errors;
    // The dry run's prediction ends with the run's very message, before the summary line that ends
    // every run.
    const std::string summary = "zorvant-flatten: dry run: ";
    const std::size_t summaryAt = dry.errors.rfind(summary);
    ASSERT_NE(summaryAt, std::string::npos) << dry.errors;
    ASSERT_GE(summaryAt, message.size()) << dry.errors;
    EXPECT_EQ(dry.errors.substr(summaryAt - message.size(), message.size()), message) << dry.errors;
}

// While another run holds a directory (here the test itself, by the run lock every run takes), a run,
// a dry run and a run from that directory each say so and exit 1 without moving anything; once it is let
// go, the run goes. Windows does not tell which process holds the lock.
TEST_F(Win32Flatten, ARunOnADirectoryAnotherRunHoldsIsRefusedAndTouchesNothing) {
    const rtl::Path source = Dir("src");
    File("src\\a.txt", "a");
    const rtl::Path destination = Dir("dst");
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        const char* role;
        rtl::Path refused;
    } rows[] = {
        {"a run", {source, destination}, "DESTINATION", destination},
        {"a dry run", {"--dry-run", source, destination}, "DESTINATION", destination},
        {"a run from it", {destination, source}, "SOURCE", destination},
    };
    {
        const rtl::RunLock held(destination);
        ASSERT_TRUE(held.Held());
        for (const auto& row : rows) {
            SCOPED_TRACE(row.label);
            const Outcome outcome = RunFlatten(row.arguments);
            EXPECT_EQ(outcome.status, 1u) << outcome.errors;
            EXPECT_EQ(outcome.errors, "zorvant-flatten: " + std::string(row.role) + " '" + row.refused +
                                          "' is in use by another run; nothing was done\n");
            EXPECT_EQ(Names(source), std::vector<std::string>{"a.txt"});
            EXPECT_EQ(Names(destination), std::vector<std::string>{});
        }
    }
    const Outcome outcome = RunFlatten({source, destination});
    EXPECT_EQ(outcome.status, 0u) << outcome.errors;
    EXPECT_EQ(Names(destination), std::vector<std::string>{"a.txt"});
}

} // namespace
