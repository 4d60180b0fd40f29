// The window's journaled walk: a journal that stops being written keeps what it holds whole, and the run moves everything as without one.
#include "app/WindowJournal.h"
#include "journal/Journal.h"
#include "journal/StateDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/vfs.h>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A source of files in a few sub-directories, an empty destination and a state directory, in a
// temporary directory of their own.
class WindowJournalTest : public ::testing::Test {
protected:
    static constexpr int Files = 300;

    void SetUp() override {
        char root[] = "/tmp/zorvant-window-journal-XXXXXX";
        ASSERT_NE(::mkdtemp(root), nullptr);
        root_ = root;
    }
    void TearDown() override { fs::remove_all(root_); }

    // A fresh tree under the name; the file k holds "file k".
    void MakeTree(const std::string& name) {
        fs::create_directories(root_ / name / "dst");
        for (int k = 0; k < Files; ++k) {
            const fs::path directory = root_ / name / "src" / ("d" + std::to_string(k % 7));
            fs::create_directories(directory);
            Write(directory / ("f" + std::to_string(k)), "file " + std::to_string(k));
        }
    }

    // The walk of the tree as the window runs it, its journal in its own state directory.
    void Run(const std::string& name) {
        const walk::FixedDestination destination((root_ / name / "dst").string());
        app::JournaledWalk((root_ / name / "src").string(), destination, (root_ / name / "state").string());
    }

    // Every file of the tree is in the destination with its bytes, and none is left in the source.
    void ExpectAllMoved(const std::string& name) {
        for (int k = 0; k < Files; ++k)
            EXPECT_EQ(Read(root_ / name / "dst" / ("f" + std::to_string(k))), "file " + std::to_string(k)) << k;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / name / "src"))
            EXPECT_TRUE(entry.is_directory()) << entry.path();
    }

    // The one journal the run made, read back.
    std::vector<fs::path> Journals(const std::string& name) {
        std::vector<fs::path> journals;
        for (const auto& entry : fs::directory_iterator(root_ / name / "state")) journals.push_back(entry.path());
        return journals;
    }

    fs::path root_;
};

TEST_F(WindowJournalTest, AJournalThatStopsAtAnyByteKeepsWholeRecordsAndTheRunMovesEverything) {
    MakeTree("whole");
    Run("whole");
    ExpectAllMoved("whole");
    ASSERT_EQ(Journals("whole").size(), 1u);
    const std::uintmax_t whole = fs::file_size(Journals("whole")[0]);
    const journal::Journal full = journal::ParseJournal(Read(Journals("whole")[0]));
    ASSERT_EQ(full.entries.size(), std::size_t(Files));

    // Writes beyond the limit fail (the signal that would end the process is ignored): the journal
    // fails at that byte, inside the header, the intents or the done records.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    for (const std::uintmax_t limit : {std::uintmax_t(100), whole / 4, whole / 2, whole * 3 / 4, whole - 1}) {
        const std::string name = "limit" + std::to_string(limit);
        MakeTree(name);
        struct rlimit limited = before;
        limited.rlim_cur = static_cast<rlim_t>(limit);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        EXPECT_NO_THROW(Run(name)) << limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        ExpectAllMoved(name);
        const std::vector<fs::path> journals = Journals(name);
        ASSERT_EQ(journals.size(), 1u) << limit;
        const std::string text = Read(journals[0]);
        EXPECT_LE(text.size(), limit);
        // Whole lines only, each as the format writes it, and fewer than the run's.
        EXPECT_TRUE(text.empty() || text.back() == '\n') << limit;
        journal::Journal kept;
        EXPECT_NO_THROW(kept = journal::ParseJournal(text)) << limit;
        EXPECT_FALSE(kept.torn) << limit;
        std::size_t done = 0;
        for (const journal::JournalEntry& entry : kept.entries) done += entry.done ? 1 : 0;
        EXPECT_LT(done, std::size_t(Files)) << limit;
    }
    std::signal(SIGXFSZ, previous);
}

TEST_F(WindowJournalTest, ARunToAnotherFilesystemRecordsEachCopyAndEachMoveDone) {
    // The destination on the memory filesystem, another than the temporary directory's.
    struct statfs here {};
    struct statfs there {};
    if (::statfs(root_.c_str(), &here) != 0 || ::statfs("/dev/shm", &there) != 0 ||
        std::memcmp(&here.f_fsid, &there.f_fsid, sizeof here.f_fsid) == 0)
        GTEST_SKIP() << "no /dev/shm on a filesystem other than " << root_;
    char other[] = "/dev/shm/zorvant-window-journal-XXXXXX";
    ASSERT_NE(::mkdtemp(other), nullptr);
    const fs::path destination = other;
    MakeTree("across");
    {
        const walk::FixedDestination into(destination.string());
        EXPECT_NO_THROW(
            app::JournaledWalk((root_ / "across" / "src").string(), into, (root_ / "across" / "state").string()));
    }
    for (int k = 0; k < Files; ++k)
        EXPECT_EQ(Read(destination / ("f" + std::to_string(k))), "file " + std::to_string(k)) << k;
    const std::vector<fs::path> journals = Journals("across");
    ASSERT_EQ(journals.size(), 1u);
    const journal::Journal recorded = journal::ParseJournal(Read(journals[0]));
    fs::remove_all(destination);
    ASSERT_EQ(recorded.entries.size(), std::size_t(Files));
    for (const journal::JournalEntry& entry : recorded.entries) EXPECT_TRUE(entry.done) << entry.source;
    // Each copy was recorded, under the identity it keeps, before it was given its name.
    EXPECT_EQ(recorded.copies.size(), std::size_t(Files));
}

TEST_F(WindowJournalTest, AStateDirectoryThatCannotBeMadeLeavesTheRunAsWithoutAJournal) {
    MakeTree("blocked");
    // A file where the directory would be made.
    Write(root_ / "blocked" / "state", "not a directory");
    EXPECT_NO_THROW(Run("blocked"));
    ExpectAllMoved("blocked");
    EXPECT_EQ(Read(root_ / "blocked" / "state"), "not a directory");
}

} // namespace
