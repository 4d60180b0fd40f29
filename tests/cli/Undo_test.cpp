// A journaled run and its undo on real trees: the source comes back byte for byte, nothing is replaced.
#include "tests/support/FlattenRun.h"

#include "tests/support/Volumes.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

using namespace clitest;

// Every entry below root with what an undo must bring back: content, mode and modification time.
std::map<Bytes, Bytes> Fingerprint(const Bytes& root) {
    std::map<Bytes, Bytes> prints = Snapshot(root);
    for (auto& [relative, print] : prints) {
        struct stat st {};
        ::lstat((root + relative).c_str(), &st);
        if (S_ISDIR(st.st_mode)) continue;
        print += " mode " + std::to_string(st.st_mode & 07777) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec);
    }
    return prints;
}

void SetTime(const Bytes& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A tree with names of any bytes, a read-only file, a link, old times and a name used twice.
void BuildTree(const Bytes& src) {
    MakeDir(src + "/one");
    MakeDir(src + "/one/deeper");
    MakeDir(src + "/two");
    WriteFile(src + "/top.txt", "top");
    WriteFile(src + "/one/same", "first");
    WriteFile(src + "/two/same", "second");
    WriteFile(src + "/one/deeper/tab\there\nand\\back", Bytes(70000, 'z'));
    WriteFile(src + "/two/\xFF\xFE", Bytes("\0\1\2", 3));
    WriteFile(src + "/two/locked", "locked");
    ASSERT_EQ(::chmod((src + "/two/locked").c_str(), 0444), 0);
    ASSERT_EQ(::symlink("../top.txt", (src + "/one/link").c_str()), 0);
    for (const char* path : {"/top.txt", "/one/same", "/two/same", "/two/\xFF\xFE", "/two/locked"})
        SetTime(src + path, 1000000000);
}

class UndoTest : public FlattenTest {
protected:
    Bytes Journal() const { return root_ + "/journal"; }
};

TEST_F(UndoTest, PutsACompleteRunBackByteForByte) {
    BuildTree(src_);
    const std::map<Bytes, Bytes> before = Fingerprint(src_);

    const Outcome run = RunFlatten(root_, {"--on-conflict=number", "--journal", Journal(), src_, dst_});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Snapshot(dst_).size(), 7u);
    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});

    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(SummaryLine(undo.err), "zorvant-flatten: put back 7 entries, in # s\n") << undo.err;
    EXPECT_EQ(Fingerprint(src_), before);
    EXPECT_EQ(Snapshot(dst_).size(), 0u);
    // Run again, it finds everything back already.
    const Outcome again = RunFlatten(root_, {"--undo", Journal()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(SummaryLine(again.err), "zorvant-flatten: put back 0 entries, in # s\n") << again.err;
    EXPECT_EQ(Fingerprint(src_), before);
}

TEST_F(UndoTest, PutsBackARunThatStoppedAtATakenNameAndLeavesWhatStoodThere) {
    BuildTree(src_);
    WriteFile(dst_ + "/top.txt", "stood here");
    const std::map<Bytes, Bytes> before = Fingerprint(src_);

    const Outcome run = RunFlatten(root_, {"--journal", Journal(), src_, dst_});
    ASSERT_EQ(run.status, 1) << run.err;
    const Outcome dry = RunFlatten(root_, {"--undo", "--dry-run", Journal()});
    const std::map<Bytes, Bytes> afterDry = Snapshot(dst_);
    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});

    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.empty(), afterDry.size() == 1) << dry.out; // a line per entry to put back
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Fingerprint(src_), before);
    EXPECT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{{"/top.txt", "stood here"}}));
}

TEST_F(UndoTest, ADryUndoListsWhatItWouldPutBackAndTouchesNothing) {
    WriteFile(src_ + "/line\nbreak", "l");
    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src_, dst_}).status, 0);
    const std::map<Bytes, Bytes> before = Snapshot(root_);

    const Outcome tabs = RunFlatten(root_, {"--undo", "--dry-run", Journal()});
    const Outcome nuls = RunFlatten(root_, {"--undo", "--dry-run", "-0", Journal()});

    EXPECT_EQ(tabs.status, 0) << tabs.err;
    // One line an entry, escaped as the dry run's list is, to a pipe too; -0 gives the bytes unchanged.
    EXPECT_EQ(tabs.out, dst_ + "/line\\nbreak\t" + src_ + "/line\\nbreak\n");
    EXPECT_EQ(nuls.out, dst_ + "/line\nbreak" + Bytes(1, '\0') + src_ + "/line\nbreak" + Bytes(1, '\0'));
    EXPECT_EQ(SummaryLine(tabs.err), "zorvant-flatten: an undo would put back 1 entry, in # s\n") << tabs.err;
    EXPECT_EQ(Snapshot(root_), before);
}

TEST_F(UndoTest, RefusesToReplaceAFileThatTookASourcePath) {
    WriteFile(src_ + "/a", "a");
    WriteFile(src_ + "/b", "b");
    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src_, dst_}).status, 0);
    WriteFile(src_ + "/a", "a newer a");

    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});

    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.err.find(CreateErrorLine(src_ + "/a")), Bytes::npos) << undo.err;
    EXPECT_EQ(ReadFile(src_ + "/a"), "a newer a");
    EXPECT_EQ(ReadFile(dst_ + "/a"), "a");
}

TEST_F(UndoTest, LeavesAFileThatIsNoLongerTheOneMovedAndSaysSo) {
    WriteFile(src_ + "/a", "a");
    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src_, dst_}).status, 0);
    ASSERT_EQ(::unlink((dst_ + "/a").c_str()), 0);
    WriteFile(dst_ + "/a", "another a");

    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});

    EXPECT_EQ(undo.status, 3);
    EXPECT_NE(undo.err.find("left as it is, not the file that was moved: " + dst_ + "/a"), Bytes::npos) << undo.err;
    EXPECT_EQ(ReadFile(dst_ + "/a"), "another a");
    EXPECT_FALSE(Snapshot(src_).count("/a"));
}

TEST_F(UndoTest, RefusesADamagedJournalNamingTheLine) {
    WriteFile(src_ + "/a", "a");
    WriteFile(src_ + "/b", "b");
    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src_, dst_}).status, 0);
    // The first done record's modification time becomes text.
    Bytes text = ReadFile(Journal());
    const std::size_t line = text.find("\ndone\t") + 1;
    ASSERT_NE(line, 0u) << text;
    const std::size_t number = static_cast<std::size_t>(std::count(text.begin(), text.begin() + line, '\n')) + 1;
    // Its last field is the mode; the time stands before it.
    const std::size_t end = text.rfind('\t', text.find('\n', line));
    const std::size_t lastTab = text.rfind('\t', end - 1);
    text.replace(lastTab + 1, end - lastTab - 1, "12ab");
    ASSERT_EQ(::unlink(Journal().c_str()), 0);
    WriteFile(Journal(), text);
    const std::map<Bytes, Bytes> before = Snapshot(root_);

    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});

    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(undo.err, "zorvant-flatten: journal '" + Journal() + "', line " + std::to_string(number) +
                            ": the modification time '12ab' is not a number; nothing was undone\n");
    EXPECT_EQ(Snapshot(root_), before);
}

// A run across filesystems killed at some moment: whatever moved, the undo puts it back, and no file
// is lost or doubled beyond what the run itself left doubled (a copy whose source it had not removed).
TEST_F(UndoTest, PutsBackARunKilledAtAnyMomentAcrossFilesystems) {
    ForEachKilledJournaledRun(root_, [&](const Bytes& src, const Bytes& dst, const Bytes& journal,
                                         const std::map<Bytes, Bytes>& before) {
        const Outcome undo = RunFlatten(root_, {"--undo", journal});

        // Killed before it made its journal, the run moved nothing.
        EXPECT_TRUE(undo.status == 0 || (undo.status == 2 && !Taken(journal))) << undo.err;
        EXPECT_EQ(Snapshot(src), before);
        // What stays in the destination is only a copy of a file that is back at its source too.
        std::set<Bytes> originals;
        for (const auto& [relative, content] : before) originals.insert(content);
        for (const auto& [name, content] : Snapshot(dst))
            EXPECT_EQ(originals.count(content), 1u) << name << " is no copy of any source file";
    });
}

// Journals made to reach outside both trees, or to make the program wait or swallow memory: both modes
// refuse each whole, naming the line, before anything is touched.
TEST_F(UndoTest, CraftedJournalsAreRefusedWholeByBothModes) {
    MakeDir(root_ + "/outside");
    WriteFile(root_ + "/outside/victim", "not ours");
    WriteFile(src_ + "/a", "a");
    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src_, dst_}).status, 0);
    const Bytes written = ReadFile(Journal());
    const Bytes header = written.substr(0, written.find("\nintent\t") + 1);
    // The header's lines, the tag of the run's temporaries among them, come before the crafted ones.
    const auto line = [&](std::size_t after) {
        return "line " + std::to_string(std::count(header.begin(), header.end(), '\n') + after) + ": ";
    };
    const Bytes identity = IdentityFields(dst_ + "/a");
    const Bytes intent = IntentFields(dst_ + "/a");
    const struct {
        const char* what;
        Bytes records;
        Bytes error;
    } cases[] = {
        {"a source path outside SOURCE", "intent\t1\t" + root_ + "/outside/victim\t" + intent + "\ta\n",
         line(1) + "the source path '" + root_ + "/outside/victim' does not lie beneath the journal's SOURCE"},
        {"a source path that climbs out", "intent\t1\t" + src_ + "/../outside/t3\t" + intent + "\ta\n",
         line(1) + "the source path '" + src_ + "/../outside/t3' does not lie beneath the journal's SOURCE"},
        {"a done name that climbs out",
         "intent\t1\t" + src_ + "/a\t" + intent + "\ta\ndone\t1\t../outside/victim\t" + identity + "\n",
         line(2) + "the given name '../outside/victim' is not a single name"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--undo", "--resume"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            ASSERT_EQ(::unlink(Journal().c_str()), 0);
            WriteFile(Journal(), header + c.records);
            const std::map<Bytes, Bytes> before = Snapshot(root_);

            const Outcome outcome = RunFlatten(root_, {mode, Journal()});

            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.err.rfind("zorvant-flatten: journal '" + Journal() + "', " + c.error + "; nothing was ",
                                        0),
                      0u)
                << outcome.err;
            EXPECT_EQ(Snapshot(root_), before);
        }
    }

    // A FIFO is refused without waiting for a writer (the alarm ends a run that waits); a line of
    // 300 MB is refused without being held, inside an address space far smaller than twice that.
    const Bytes fifo = root_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes huge = root_ + "/huge";
    WriteFile(huge, header + "intent\t1\t" + src_ + "/");
    ASSERT_EQ(::truncate(huge.c_str(), 300000000), 0);
    const auto limited = [] {
        ::alarm(20);
        const rlimit space{400000000, 400000000};
        ::setrlimit(RLIMIT_AS, &space);
    };
    for (const char* mode : {"--undo", "--resume"}) {
        SCOPED_TRACE(mode);
        const Outcome onFifo = RunFlatten(root_, {mode, fifo}, limited);
        EXPECT_EQ(onFifo.status, 2);
        EXPECT_EQ(onFifo.err.rfind("zorvant-flatten: journal '" + fifo + "': not a regular file\n", 0), 0u)
            << onFifo.err;
        const Outcome onHuge = RunFlatten(root_, {mode, huge}, limited);
        EXPECT_EQ(onHuge.status, 2);
        EXPECT_EQ(onHuge.err.rfind("zorvant-flatten: journal '" + huge + "', " + line(1) +
                                       "longer than 16777216 bytes: a damaged line; nothing was ",
                                   0),
                  0u)
            << onHuge.err;
    }
}

// A journal on a filesystem that fills up during the run: no source goes unless the records it depends
// on are durable, the journal is cut back to its last whole record, the message counts what moved, and
// the undo puts back every entry the journal shows moved.
TEST_F(UndoTest, AJournalOnAFullDiskStillPutsEverythingBack) {
    testsupport::ScratchVolume small(testsupport::VolumeKind::SmallTmpfs, 64 * 1024);
    if (small.Root().empty()) GTEST_SKIP() << small.Why();
    const testsupport::OtherFilesystemDirectory other(root_);
    // Long names fill the disk with the intents, before anything moves; short ones with the done
    // records, after some moves.
    for (const bool across : {false, true})
        for (const char* stem : {"file_with_a_name_long_enough_to_fill_the_journal_soon_", "short_named_"}) {
            SCOPED_TRACE(std::string(across ? "across filesystems" : "on one filesystem") + ", names " + stem);
            if (across && other.Path().empty()) {
                ADD_FAILURE() << "no other filesystem: " << other.Why();
                continue;
            }
            const Bytes src = (across ? other.Path() : root_) + "/full-src";
            const Bytes dst = root_ + "/full-dst";
            const Bytes journal = small.At("journal");
            MakeDir(src);
            MakeDir(dst);
            // 400 intents and their done records need more than the 64 KiB there are.
            for (int k = 0; k < 400; ++k) WriteFile(src + "/" + stem + std::to_string(k), std::to_string(k));
            const std::map<Bytes, Bytes> before = Snapshot(src);

            const Outcome run = RunFlatten(root_, {"--journal", journal, src, dst});

            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("zorvant-flatten: journal '" + journal +
                                   "' cannot be written: " + std::strerror(ENOSPC) + "; the run stopped there"),
                      Bytes::npos)
                << run.err;
            const Bytes written = ReadFile(journal);
            EXPECT_EQ(written.back(), '\n') << "the journal ends inside a record";
            // Nothing lost: each file at its source or at the destination, with its bytes.
            std::map<Bytes, Bytes> both = Snapshot(src);
            for (const auto& [name, bytes] : Snapshot(dst)) both.emplace(name, bytes);
            EXPECT_EQ(both, before);

            // On the full disk the undo may run out of room for its own records: then it says so, and
            // what it put back stays put back. The journal taken where there is room is undone whole.
            const Outcome there = RunFlatten(root_, {"--undo", journal});
            if (there.status != 0) {
                EXPECT_EQ(there.status, 1);
                EXPECT_NE(there.err.find("cannot be written: " + Bytes(std::strerror(ENOSPC))), Bytes::npos)
                    << there.err;
                EXPECT_NE(there.err.find("put back stay put back"), Bytes::npos) << there.err;
            }
            const Bytes moved = root_ + "/journal-with-room";
            WriteFile(moved, ReadFile(journal));
            const Outcome undo = RunFlatten(root_, {"--undo", moved});

            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_EQ(Snapshot(src), before);
            EXPECT_EQ(Snapshot(dst), (std::map<Bytes, Bytes>{}));
            testsupport::RemoveTree(src);
            testsupport::RemoveTree(dst);
            ::unlink(journal.c_str());
            ::unlink(moved.c_str());
        }
}

// Two mounts of one filesystem share its device, yet a rename between them is refused and the move is a
// copy: the done record must give the copy's own identity, or the undo takes it for another file.
TEST_F(UndoTest, PutsBackCopiesBetweenTwoMountsOfOneFilesystem) {
    MakeDir(root_ + "/real");
    MakeDir(root_ + "/bound");
    if (::mount((root_ + "/real").c_str(), (root_ + "/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    struct Unmount {
        Bytes path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{root_ + "/bound"};
    BuildTree(src_);
    const std::map<Bytes, Bytes> before = Fingerprint(src_);

    const Outcome run = RunFlatten(root_, {"--on-conflict=number", "--journal", Journal(), src_, root_ + "/bound"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});

    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Fingerprint(src_), before);
    EXPECT_TRUE(Snapshot(root_ + "/real").empty());
}

// A file that stood at the destination before the run, of the same bytes as a source the run left
// where it was (skipped: its name was taken), is no copy of the run's, however recently it was made
// (a stick keeps times to two seconds): the undo puts back what moved and leaves it as it is.
TEST_F(UndoTest, LeavesAFileThatStoodAtTheDestinationBeforeTheRun) {
    const struct {
        const char* what;
        testsupport::VolumeKind kind; // of the destination, unless on one filesystem
        bool volume;
    } places[] = {
        {"one filesystem", testsupport::VolumeKind::ExfatFuse, false},
        {"onto exFAT through FUSE", testsupport::VolumeKind::ExfatFuse, true},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        std::unique_ptr<testsupport::ScratchVolume> stick;
        if (place.volume) {
            stick = std::make_unique<testsupport::ScratchVolume>(place.kind, 32u << 20);
            if (stick->Root().empty()) GTEST_SKIP() << stick->Why();
        }
        for (const Bytes content : {Bytes(), Bytes("the same bytes")}) {
            SCOPED_TRACE(content.empty() ? "empty" : "not empty");
            const Bytes trial = Bytes(place.volume ? "stick" : "disk") + std::to_string(content.size());
            const Bytes src = root_ + "/src-" + trial;
            const Bytes dst = stick ? stick->At("dst-" + trial) : root_ + "/dst-" + trial;
            const Bytes journal = root_ + "/journal-" + trial;
            MakeDir(src);
            MakeDir(dst);
            WriteFile(src + "/e", content);
            WriteFile(src + "/other", "other");
            WriteFile(dst + "/e", content);
            const std::map<Bytes, Bytes> before = Snapshot(src);

            const Outcome run = RunFlatten(root_, {"--on-conflict=skip", "--journal", journal, src, dst});
            ASSERT_EQ(run.status, 3) << run.err;
            const Outcome undo = RunFlatten(root_, {"--undo", journal});

            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_EQ(Snapshot(src), before);
            EXPECT_EQ(Snapshot(dst), (std::map<Bytes, Bytes>{{"/e", content}}));
        }
    }
}

// What the user changes on a moved file after the run (its permission bits) is theirs: the undo gives
// back a mode or a time only where the destination could not hold the source's, and a destination
// that held them leaves the file as the user made it. (A file whose time changed is no longer the
// one moved, and stays where it is.)
TEST_F(UndoTest, KeepsTheModeAndTimeTheUserGaveAMovedFileAfterTheRun) {
    const testsupport::OtherFilesystemDirectory other(root_);
    const struct {
        const char* what;
        bool across;
    } places[] = {{"one filesystem", false}, {"across filesystems", true}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        if (place.across && other.Path().empty()) GTEST_SKIP() << other.Why();
        const Bytes trial = place.across ? "across" : "one";
        const Bytes src = (place.across ? other.Path() : root_) + "/src-" + trial;
        const Bytes dst = root_ + "/dst-" + trial;
        const Bytes journal = root_ + "/journal-" + trial;
        MakeDir(src);
        MakeDir(dst);
        WriteFile(src + "/changed", "changed by the user");
        WriteFile(src + "/as-it-was", "as it was");
        ASSERT_EQ(::chmod((src + "/changed").c_str(), 0644), 0);
        SetTime(src + "/changed", 1000000000);

        ASSERT_EQ(RunFlatten(root_, {"--journal", journal, src, dst}).status, 0);
        ASSERT_EQ(::chmod((dst + "/changed").c_str(), 0600), 0);
        const Outcome undo = RunFlatten(root_, {"--undo", journal});

        EXPECT_EQ(undo.status, 0) << undo.err;
        struct stat st {};
        ASSERT_EQ(::lstat((src + "/changed").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
        EXPECT_EQ(ReadFile(src + "/as-it-was"), "as it was");
    }
}

// Times at both ends of what a filesystem stamps (2400 and 1901, with their nanoseconds) are
// journaled exactly, and an undo from a destination that cannot hold them (a stick keeps 1980 to
// 2107) gives each file its own time back.
TEST_F(UndoTest, FilesAtTheEndsOfTheTimeRangeComeBackWithTheirTimes) {
    const struct {
        const char* what;
        bool stick;
    } places[] = {{"across filesystems", false}, {"onto exFAT through FUSE", true}};
    const struct {
        const char* name;
        long long seconds;
        long nanoseconds;
        const char* field; // the intent's MTIME
    } files[] = {
        {"late", 13569465600LL, 500000000, "13569465600500000000"},  // 2400-01-01T00:00:00.5Z
        {"early", -2147472000LL, 250000000, "-2147471999750000000"}, // 1901-12-14T00:00:00.25Z
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        std::unique_ptr<testsupport::OtherFilesystemDirectory> other;
        std::unique_ptr<testsupport::ScratchVolume> stick;
        Bytes dstBase;
        if (place.stick) {
            stick = std::make_unique<testsupport::ScratchVolume>(testsupport::VolumeKind::ExfatFuse, 32u << 20);
            if (stick->Root().empty()) GTEST_SKIP() << stick->Why();
            dstBase = stick->Root();
        } else {
            other = std::make_unique<testsupport::OtherFilesystemDirectory>(root_);
            if (other->Path().empty()) GTEST_SKIP() << other->Why();
            dstBase = other->Path();
        }
        const Bytes trial = place.stick ? "stick" : "other";
        const Bytes src = root_ + "/src-" + trial, dst = dstBase + "/dst-" + trial;
        const Bytes journal = root_ + "/journal-" + trial;
        MakeDir(src);
        MakeDir(dst);
        for (const auto& file : files) {
            WriteFile(src + "/" + file.name, file.name);
            const timespec times[2] = {{file.seconds, file.nanoseconds}, {file.seconds, file.nanoseconds}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (src + "/" + file.name).c_str(), times, 0), 0) << file.name;
        }

        const Outcome run = RunFlatten(root_, {"--journal", journal, src, dst});
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes text = ReadFile(journal);
        for (const auto& file : files) EXPECT_NE(text.find("\t" + Bytes(file.field) + "\t"), Bytes::npos) << text;
        const Outcome undo = RunFlatten(root_, {"--undo", journal});

        EXPECT_EQ(undo.status, 0) << undo.err;
        for (const auto& file : files) {
            SCOPED_TRACE(file.name);
            struct stat st {};
            ASSERT_EQ(::lstat((src + "/" + file.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, file.seconds);
            EXPECT_EQ(st.st_mtim.tv_nsec, file.nanoseconds);
        }
    }
}

// The walk goes below PATH_MAX, and the journal keeps up: 270 levels of 250-byte names make an intent
// line of some 68 KB, which the undo reads back (with its dry run listing every entry) instead of
// refusing the journal as damaged. (The move back of the deepest file itself may fail at the
// system's path limit: the undo then stops there, naming it.)
TEST_F(UndoTest, AJournalOfATreeFarBelowPathMaxIsReadBack) {
    int level = ::open(src_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(level, 0);
    Bytes deep = src_;
    for (int k = 0; k < 270; ++k) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "d%03d", k);
        const Bytes name = prefix + Bytes(246, 'x');
        ASSERT_EQ(::mkdirat(level, name.c_str(), 0755), 0) << k;
        const int next = ::openat(level, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(level);
        ASSERT_GE(next, 0) << k;
        level = next;
        deep += "/" + name;
    }
    const int file = ::openat(level, "deepest", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ::close(level);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    WriteFile(src_ + "/top", "top");

    const Outcome run = RunFlatten(root_, {"--journal", Journal(), src_, dst_});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{{"/deepest", "deep"}, {"/top", "top"}}));
    const Outcome dry = RunFlatten(root_, {"--undo", "--dry-run", "-0", Journal()});

    EXPECT_EQ(dry.status, 0) << dry.err.substr(0, 300);
    EXPECT_NE(dry.out.find(dst_ + "/top" + Bytes(1, '\0') + src_ + "/top" + Bytes(1, '\0')), Bytes::npos);
    EXPECT_NE(dry.out.find(dst_ + "/deepest" + Bytes(1, '\0') + deep + "/deepest" + Bytes(1, '\0')), Bytes::npos);
    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});
    EXPECT_EQ(undo.err.find("damaged"), Bytes::npos) << undo.err.substr(0, 300);
    if (undo.status == 0) {
        EXPECT_EQ(ReadFile(src_ + "/top"), "top");
    } else {
        EXPECT_EQ(undo.status, 1);
        EXPECT_NE(undo.err.find("/deepest"), Bytes::npos) << undo.err.substr(0, 300);
    }
}

} // namespace
