// Where the window's journals go on POSIX, how a run's journal is made there, and how they are listed.
#include "journal/Journal.h"
#include "journal/StateDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Checks how a journal directory is chosen from two environment values, how one directory is found
// to lie inside another, how a run's journal file is made and how a directory of journals is
// listed. The first two are checked against tables of paths given as text. The others work in a
// temporary directory that the fixture makes before each test and removes after it. Journals made
// there by CreateRunJournal are read back through ParseJournal or ListJournals, so writing and
// reading are held to the same header.
struct DirectoryCase {
    const char* what;
    const char* stateHome; // null: not set
    const char* home;      // null: not set
    std::optional<std::string> expected;
};

// An absolute state home wins; any other value falls back to the default below home, which must be
// absolute itself. With "s" and "/h" the relative value is passed over and the answer is
// /h/.local/state/zorvant; with "h" alone there is no answer, told as nullopt.
TEST(StateDirectory, TheJournalsGoWhereTheEnvironmentSays) {
    const DirectoryCase cases[] = {
        {"XDG_STATE_HOME set", "/s", "/h", "/s/zorvant"},
        {"XDG_STATE_HOME with a trailing slash", "/s/", "/h", "/s/zorvant"},
        {"XDG_STATE_HOME relative: the default", "s", "/h", "/h/.local/state/zorvant"},
        {"XDG_STATE_HOME empty: the default", "", "/h", "/h/.local/state/zorvant"},
        {"XDG_STATE_HOME unset: the default", nullptr, "/h", "/h/.local/state/zorvant"},
        {"HOME with a trailing slash", nullptr, "/h/", "/h/.local/state/zorvant"},
        {"XDG_STATE_HOME set, HOME unset", "/s", nullptr, "/s/zorvant"},
        {"HOME relative", nullptr, "h", std::nullopt},
        {"HOME empty", "", "", std::nullopt},
        {"neither set", nullptr, nullptr, std::nullopt},
    };
    for (const DirectoryCase& row : cases)
        EXPECT_EQ(journal::StateJournalDirectory(row.stateHome, row.home), row.expected) << row.what;
}

// Containment goes by whole path steps, not by leading characters: /ab begins with the text /a but
// is not within it. A directory is within itself, and an empty root holds nothing.
TEST(StateDirectory, AJournalsDirectoryInTheSourceIsToldForARootToo) {
    const struct {
        const char* directory;
        const char* root;
        bool within;
    } cases[] = {
        {"/a/b", "/a", true}, {"/a", "/a", true}, {"/ab", "/a", false},  {"/a/b", "/a/", true},
        {"/x/y", "/", true},  {"/", "/", true},   {"/a", "/a/b", false}, {"/a", "", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(journal::WithinDirectory(row.directory, row.root), row.within) << row.directory << " in " << row.root;
}

std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class StateDirectoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it chose over the X characters.
        char root[] = "/tmp/zorvant-state-directory-XXXXXX";
        ASSERT_NE(::mkdtemp(root), nullptr);
        root_ = root;
    }
    void TearDown() override { fs::remove_all(root_); }

    journal::JournalHeader Header(std::int64_t began, const std::string& source) const {
        return journal::JournalHeader{"zorvant test", "2026-12-19T00:00:00Z",        began, source,
                                      "/dst",         journal::ConflictPolicy::Stop, "_"};
    }

    fs::path root_;
};

TEST_F(StateDirectoryFiles, ARunsJournalIsANewFileAndNeverOneThatStands) {
    const std::string stem = journal::RunJournalStem();
    // YYYYMMDD-HHMMSS-PID
    ASSERT_GE(stem.size(), 17u);
    EXPECT_EQ(stem.find_first_not_of("0123456789-"), std::string::npos) << stem;
    // The first name is another file's, and a link leads the second to a third: both stay as they are.
    std::ofstream(root_ / (stem + ".journal")) << "someone's";
    // The link's target does not exist, so a creation that followed the link would succeed and
    // make the file elsewhere. The name has to count as taken because the link itself stands.
    fs::create_symlink(root_ / "elsewhere", root_ / (stem + "-2.journal"));
    rtl::Path path;
    int error = 0;
    auto writer = journal::CreateRunJournal(root_.string(), stem, Header(1, "/src"), path, error);
    ASSERT_NE(writer, nullptr) << error;
    EXPECT_EQ(path, (root_ / (stem + "-3.journal")).string());
    // Ends the writer first, so that the reads below see the file as a finished writer leaves it.
    writer.reset();
    EXPECT_EQ(Read(root_ / (stem + ".journal")), "someone's");
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
    const journal::Journal made = journal::ParseJournal(Read(path));
    EXPECT_TRUE(made.headerComplete);
    EXPECT_EQ(made.header.source, "/src");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StateDirectoryFiles, TheListIsOldestFirstByTheStartTheHeadersRecord) {
    // Starts at a value that is not success, so the 0 checked below must have been set by the
    // call.
    int error = -1;
    EXPECT_TRUE(journal::ListJournals((root_ / "missing").string(), error).empty());
    EXPECT_EQ(error, 0);
    // Names that sort against their starts, a journal cut inside its header, and what is no journal.
    const auto make = [&](const std::string& name, std::int64_t began) {
        rtl::Path path;
        int failure = 0;
        ASSERT_NE(journal::CreateRunJournal(root_.string(), name, Header(began, "/src-" + name), path, failure),
                  nullptr);
    };
    make("a", 300);
    make("b", 100);
    make("c", 200);
    std::ofstream(root_ / "torn.journal") << journal::FormatHeader(Header(50, "/x")).substr(0, 20);
    std::ofstream(root_ / "notes.txt") << "not a journal";
    // The suffix alone does not make a journal: with this directory and notes.txt passed over,
    // four entries remain.
    fs::create_directory(root_ / "dir.journal");
    const std::vector<journal::ListedJournal> listed = journal::ListJournals(root_.string(), error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].path, (root_ / "torn.journal").string());
    EXPECT_FALSE(listed[0].header.has_value());
    // The starts are 100, 200 and 300 in this order, while the names alone would give a, b, c.
    const char* order[] = {"b", "c", "a"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(listed[k + 1].path, (root_ / (std::string(order[k]) + ".journal")).string());
        ASSERT_TRUE(listed[k + 1].header.has_value());
        EXPECT_EQ(listed[k + 1].header->source, "/src-" + std::string(order[k]));
    }
}

} // namespace
