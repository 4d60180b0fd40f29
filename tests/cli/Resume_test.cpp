// Taking up an interrupted journaled run on real trees: every file ends at the destination once, with its bytes.
#include "tests/support/FlattenRun.h"

#include "tests/support/Traced.h"
#include "tests/support/Volumes.h"

#include "rtl/FileIdentity.h"

#include <iterator>
#include <memory>
#include <set>

namespace {

using namespace clitest;

class ResumeTest : public FlattenTest {
protected:
    Bytes Journal() const { return root_ + "/journal"; }
};

// What a flattened tree must become: each file of the source under its own name, with its bytes.
std::map<Bytes, Bytes> Flattened(const std::map<Bytes, Bytes>& tree) {
    std::map<Bytes, Bytes> files;
    for (const auto& [relative, content] : tree)
        if (content != "<dir>") files[relative.substr(relative.rfind('/'))] = content;
    return files;
}

std::map<Bytes, Bytes> FilesLeft(const Bytes& root) {
    std::map<Bytes, Bytes> files;
    for (const auto& [relative, content] : Snapshot(root))
        if (content != "<dir>") files[relative] = content;
    return files;
}

// The call that copies bytes (copy_file_range or sendfile) inside the big file, and its number
// among the calls of a whole run logged at log; 0 when no call copied it in chunks.
int CallInsideBigCopy(const Bytes& log, Bytes& call) {
    const std::map<Bytes, std::vector<long long>> calls = CallsIn(ReadFile(log));
    for (const char* copy : {"copy_file_range", "sendfile"})
        if (const auto found = calls.find(copy); found != calls.end()) {
            call = copy;
            if (const int at = NumberAt(found->second, Point::InsideBigCopy); at > 0) return at;
        }
    return 0;
}

// What a resume that could not prove some copies its run's leaves, against the files of the source
// before the run (relative path and bytes): every one of them whole at its source or at the
// destination, once or twice, never more; every file at the destination the whole or the start of one
// of them; and each one found twice, or cut short, standing under its own name at the destination
// that the report names. The faults, one a line; empty when there are none.
Bytes UnprovenLeftovers(const std::map<Bytes, Bytes>& before, const Bytes& src, const Bytes& dst, const Bytes& report) {
    const std::map<Bytes, Bytes> left = FilesLeft(dst);
    Bytes faults;
    for (const auto& [relative, content] : before) {
        if (content == "<dir>") continue;
        const Bytes name = relative.substr(relative.rfind('/'));
        std::size_t whole = ReadFile(src + relative) == content && Taken(src + relative) ? 1 : 0;
        bool cut = false;
        for (const auto& [at, bytes] : left) {
            if (bytes == content) ++whole;
            else if (bytes.size() < content.size() && content.compare(0, bytes.size(), bytes) == 0 && at == name)
                cut = true;
        }
        if (whole == 0 || whole > 2) faults += relative + ": " + std::to_string(whole) + " whole\n";
        if ((whole == 2 || cut) && report.find("'" + dst + name + "' may be the run's copy") == Bytes::npos)
            faults += relative + ": left twice or cut short, and not named\n";
    }
    for (const auto& [at, bytes] : left) {
        bool ofTheSource = false;
        for (const auto& [relative, content] : before)
            if (content != "<dir>" && bytes.size() <= content.size() && content.compare(0, bytes.size(), bytes) == 0)
                ofTheSource = true;
        if (!ofTheSource) faults += at + ": no file's bytes\n";
    }
    return faults;
}

// A run across filesystems killed at some moment, then resumed: nothing lost, nothing doubled, and
// nothing left at the source (a copy whose source the kill kept is settled by its bytes).
TEST_F(ResumeTest, FinishesARunKilledAtAnyMomentAcrossFilesystems) {
    ForEachKilledJournaledRun(root_, [&](const Bytes& src, const Bytes& dst, const Bytes& journal,
                                         const std::map<Bytes, Bytes>& before) {
        const Bytes written = Taken(journal) ? ReadFile(journal) : Bytes();
        const Outcome resume = RunFlatten(root_, {"--resume", journal});

        if (resume.status == 2) {
            // Killed before its journal's header was whole: the run moved nothing.
            EXPECT_TRUE(written.find("\ndestination\t") == Bytes::npos ||
                        written.find('\n', written.find("\ndestination\t") + 1) == Bytes::npos)
                << resume.err;
            EXPECT_EQ(Snapshot(src), before);
            EXPECT_TRUE(FilesLeft(dst).empty());
            return;
        }
        EXPECT_EQ(resume.status, 0) << resume.err;
        EXPECT_EQ(FilesLeft(dst), Flattened(before));
        EXPECT_TRUE(FilesLeft(src).empty());
        // Appended to, never replaced.
        EXPECT_EQ(ReadFile(journal).compare(0, written.size(), written), 0);
    });
}

TEST_F(ResumeTest, GoesOnAfterAStopAtATakenNameOnceTheNameIsFreed) {
    WriteFile(src_ + "/a", "a");
    MakeDir(src_ + "/sub");
    WriteFile(src_ + "/sub/taken", "the source's");
    WriteFile(src_ + "/sub/z", "z");
    WriteFile(dst_ + "/taken", "what stood there");
    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src_, dst_}).status, 1);
    const Bytes written = ReadFile(Journal());

    // Still taken: the resumed run stops there too, and says what to do.
    std::map<Bytes, Bytes> stopped = Snapshot(root_);
    const Outcome blocked = RunFlatten(root_, {"--resume", Journal()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "zorvant-flatten: '" + dst_ + "/taken' stands where '" + src_ +
                               "/sub/taken' was to go, and it is not a copy of it; it is left as it is: move it "
                               "out of the way, then resume again\nzorvant-flatten: the run was not resumed\n");
    std::map<Bytes, Bytes> now = Snapshot(root_);
    stopped.erase("/journal");
    now.erase("/journal");
    EXPECT_EQ(now, stopped);

    ASSERT_EQ(::rename((dst_ + "/taken").c_str(), (root_ + "/kept").c_str()), 0);
    const Outcome resume = RunFlatten(root_, {"--resume", Journal()});

    EXPECT_EQ(resume.status, 0) << resume.err;
    EXPECT_EQ(BeforeSummary(resume.err), "");
    EXPECT_EQ(FilesLeft(dst_), (std::map<Bytes, Bytes>{{"/a", "a"}, {"/taken", "the source's"}, {"/z", "z"}}));
    EXPECT_TRUE(FilesLeft(src_).empty());
    EXPECT_EQ(ReadFile(root_ + "/kept"), "what stood there");
    const Bytes after = ReadFile(Journal());
    EXPECT_EQ(after.compare(0, written.size(), written), 0);
    EXPECT_NE(after.find("\nresumed\t", written.size() - 1), Bytes::npos);

    // The journal of both runs together puts the whole tree back.
    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(FilesLeft(src_), (std::map<Bytes, Bytes>{{"/a", "a"}, {"/sub/taken", "the source's"}, {"/sub/z", "z"}}));
}

TEST_F(ResumeTest, RefusesAJournalWhoseHeaderDoesNotMatchAndTouchesNothing) {
    WriteFile(src_ + "/a", "a");
    WriteFile(dst_ + "/a", "taken");
    WriteFile(root_ + "/file", "a file");
    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src_, dst_}).status, 1);
    const Bytes written = ReadFile(Journal());
    const auto replaced = [&](const Bytes& from, const Bytes& to) {
        Bytes text = written;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Every path of the journal moved along with its SOURCE, so that only the directory is wrong.
    const auto everywhere = [&](const Bytes& from, const Bytes& to) {
        Bytes text = written;
        for (std::size_t at = 0; (at = text.find(from, at)) != Bytes::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    };
    const struct {
        const char* what;
        Bytes journal;
        Bytes error;
    } cases[] = {
        {"not a journal", "source\t" + src_ + "\n",
         "journal '" + Journal() + "', line 1: not a journal of zorvant-flatten; nothing was resumed"},
        {"another format version", replaced("zorvant-journal\t2", "zorvant-journal\t9"),
         "journal '" + Journal() +
             "', line 1: a journal of another format version (this program reads version 2); nothing was resumed"},
        {"destination is a file", replaced("destination\t" + dst_, "destination\t" + root_ + "/file"),
         "the journal's DESTINATION '" + root_ + "/file': not a directory"},
        {"source is gone", everywhere(src_, root_ + "/gone"),
         "the journal's SOURCE '" + root_ + "/gone': no such directory"},
        {"cut inside its header", written.substr(0, written.find("\ndestination\t") + 1),
         "journal '" + Journal() + "' ends inside its header: its run moved nothing; run it anew with --journal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::unlink(Journal().c_str()), 0);
        WriteFile(Journal(), c.journal);
        const std::map<Bytes, Bytes> before = Snapshot(root_);

        const Outcome resume = RunFlatten(root_, {"--resume", Journal()});

        EXPECT_EQ(resume.status, 2);
        EXPECT_EQ(resume.err, "zorvant-flatten: " + c.error +
                                  "\nzorvant-flatten: Try 'zorvant-flatten --help' for more information.\n");
        EXPECT_EQ(Snapshot(root_), before);
    }
}

// A file that stands at the destination as well as at its source after a crash, with a journal that
// records its intent (and, for some, what proves the file the run's: its done record, or the copy
// record made before the copy was named): it is the run's copy only when the journal proves it; then
// its bytes say whether it is whole. Neither equal bytes nor a time after the run began prove it.
TEST_F(ResumeTest, SettlesACopyLeftBesideItsSourceOnlyWhenItIsProvenTheRuns) {
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    enum class Proof { None, Done, Copy };
    const struct {
        const char* what;
        Bytes copy;  // what stands at the destination, with the source's size and time
        Proof proof; // what the journal records of it
        bool before; // it stood there before the run began
        int status;
        Bytes atDestination;
        bool sourceLeft;
    } cases[] = {
        {"equal, no record, made during the run", "original", Proof::None, false, 1, "original", true},
        {"equal, no record, there before the run", "original", Proof::None, true, 1, "original", true},
        {"equal, recorded done", "original", Proof::Done, true, 0, "original", false},
        {"equal, recorded as the run's copy", "original", Proof::Copy, false, 0, "original", false},
        {"different, no record, there before the run", "origiNAL", Proof::None, true, 1, "origiNAL", true},
        {"different, no record, made during the run", "origiNAL", Proof::None, false, 1, "origiNAL", true},
        // Ours by its recorded identity yet not the source's bytes: replaced by a fresh move of the source.
        {"different, recorded done", "origiNAL", Proof::Done, true, 0, "original", false},
        {"different, recorded as the run's copy", "origiNAL", Proof::Copy, false, 0, "original", false},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const Bytes src = scratch.Path() + "/src" + std::to_string(k);
        const Bytes dst = root_ + "/dst" + std::to_string(k);
        const Bytes journal = root_ + "/journal" + std::to_string(k);
        MakeDir(src);
        MakeDir(dst);
        WriteFile(src + "/f", "original");
        WriteFile(dst + "/f", c.copy);
        const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (src + "/f").c_str(), times, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, (dst + "/f").c_str(), times, 0), 0);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const long long began = c.before ? static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec : 0;
        Bytes text = JournalHeaderText(src, dst, began) + "intent\t1\t" + src + "/f\t" + IntentFields(src + "/f") +
                     "\tf\n";
        if (c.proof == Proof::Copy) text += "copy\tf\t" + IdentityFields(dst + "/f") + "\t0\n";
        if (c.proof == Proof::Done) text += "done\t1\tf\t" + IdentityFields(dst + "/f") + "\n";
        WriteFile(journal, text);

        const Outcome resume = RunFlatten(root_, {"--resume", journal});

        EXPECT_EQ(resume.status, c.status) << resume.err;
        EXPECT_EQ(ReadFile(dst + "/f"), c.atDestination);
        EXPECT_EQ(Taken(src + "/f"), c.sourceLeft);
        if (c.sourceLeft) {
            EXPECT_EQ(ReadFile(src + "/f"), "original");
            EXPECT_NE(resume.err.find("'" + dst + "/f' stands where '" + src + "/f' was to go"), Bytes::npos)
                << resume.err;
        }
        EXPECT_EQ(FilesLeft(dst).size(), 1u);
    }
}

// The names an entry may take are the interrupted run's: a resume takes its policy and separator from
// the journal, and refuses another one on its line before touching anything.
TEST_F(ResumeTest, KeepsTheRunsPolicyAndRefusesAnother) {
    MakeDir(src_ + "/sub");
    WriteFile(src_ + "/sub/a", "the source's");
    WriteFile(dst_ + "/a", "what stood there");
    ASSERT_EQ(
        RunFlatten(root_, {"--on-conflict=path", "--path-separator=+", "--journal", Journal(), src_, dst_}).status, 0);
    WriteFile(src_ + "/sub/b", "b");
    WriteFile(dst_ + "/b", "another b");
    const std::map<Bytes, Bytes> before = Snapshot(root_);
    const Bytes refused = "zorvant-flatten: journal '" + Journal() +
                          "' records --on-conflict=path --path-separator='+', which a resume keeps; give none, or "
                          "that one\nzorvant-flatten: Try 'zorvant-flatten --help' for more information.\n";
    for (const std::vector<Bytes>& line : {std::vector<Bytes>{"--on-conflict=number"},
                                           {"--on-conflict=stop"},
                                           {"--on-conflict=path", "--path-separator=-"}}) {
        std::vector<Bytes> args = line;
        args.insert(args.end(), {"--resume", Journal()});
        const Outcome resume = RunFlatten(root_, args);
        EXPECT_EQ(resume.status, 2) << line.front();
        EXPECT_EQ(resume.err, refused);
        EXPECT_EQ(Snapshot(root_), before);
    }

    const Outcome resume = RunFlatten(root_, {"--resume", Journal()});

    EXPECT_EQ(resume.status, 0) << resume.err;
    EXPECT_EQ(FilesLeft(dst_),
              (std::map<Bytes, Bytes>{
                  {"/a", "what stood there"}, {"/b", "another b"}, {"/sub+a", "the source's"}, {"/sub+b", "b"}}));
    const Outcome same = RunFlatten(root_, {"--on-conflict=path", "--path-separator=+", "--resume", Journal()});
    EXPECT_EQ(same.status, 0) << same.err;
}

// Two trees of byte-identical files with the same names, numbered into one directory and killed part-way:
// the resume, told no policy, takes the run's own, and no file at the destination settles two entries
// (a copy of one equal to the other never removes the other's source).
TEST_F(ResumeTest, IdenticalTreesKilledPartWayEndWithEveryFileOnce) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/twins";
    MakeDir(src);
    for (const char* tree : {"/a", "/b"}) {
        MakeDir(src + tree);
        for (int k = 0; k < 40; ++k) {
            WriteFile(src + tree + "/f" + std::to_string(k), "file " + std::to_string(k));
            const timespec times[2] = {{1000000000, 0}, {1000000000 + k, 5}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (src + tree + "/f" + std::to_string(k)).c_str(), times, 0), 0);
        }
    }
    const std::map<Bytes, Bytes> before = Snapshot(src);

    // A copy is named by linkat: killed at the 50th, ten entries into the second tree.
    const Outcome run = RunFlatten(root_, {"--on-conflict=number", "--journal", Journal(), src, dst_}, {},
                                   {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                    "inject=linkat:signal=SIGKILL:when=50"});
    ASSERT_EQ(run.status, 128 + SIGKILL) << run.err;
    const Outcome resume = RunFlatten(root_, {"--resume", Journal()});

    EXPECT_EQ(resume.status, 0) << resume.err;
    std::map<Bytes, Bytes> expected;
    for (int k = 0; k < 40; ++k) {
        expected["/f" + std::to_string(k)] = "file " + std::to_string(k);
        expected["/f" + std::to_string(k) + " (2)"] = "file " + std::to_string(k);
    }
    EXPECT_EQ(FilesLeft(dst_), expected);
    EXPECT_TRUE(FilesLeft(src).empty());

    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Snapshot(src), before);
    EXPECT_TRUE(FilesLeft(dst_).empty());
}

// A run killed at its first copy's naming, its resume killed at its first sync, then resumed again:
// no file is recorded done for two entries, and the journal of all three puts everything back.
TEST_F(ResumeTest, AKilledResumeResumedAgainRecordsEachFileOnce) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/four";
    MakeDir(src);
    for (const char* name : {"/f1", "/f2", "/f3", "/f4"}) WriteFile(src + name, name);
    const std::map<Bytes, Bytes> before = Snapshot(src);
    const auto killedAt = [](const char* call) {
        return std::vector<Bytes>{
            "strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("inject=") + call + ":signal=SIGKILL:when=1"};
    };

    ASSERT_EQ(RunFlatten(root_, {"--journal", Journal(), src, dst_}, {}, killedAt("linkat")).status, 128 + SIGKILL);
    ASSERT_EQ(RunFlatten(root_, {"--resume", Journal()}, {}, killedAt("syncfs")).status, 128 + SIGKILL);
    const Outcome resume = RunFlatten(root_, {"--resume", Journal()});

    EXPECT_EQ(resume.status, 0) << resume.err;
    EXPECT_EQ(FilesLeft(dst_), Flattened(before));
    const Bytes text = ReadFile(Journal());
    std::map<Bytes, int> named;
    for (std::size_t at = 0; (at = text.find("\ndone\t", at)) != Bytes::npos; ++at) {
        const std::size_t name = text.find('\t', at + 6) + 1;
        ++named[text.substr(name, text.find('\t', name) - name)];
    }
    for (const auto& [name, count] : named) EXPECT_EQ(count, 1) << name << " recorded done for " << count << " entries";
    const Outcome undo = RunFlatten(root_, {"--undo", Journal()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Snapshot(src), before);
}

// Onto a stick through FUSE a copy is written under its final name itself, claimed first: the claim,
// with the file's device and inode, is durable in the journal before its first byte, and a resume of
// a run killed inside the copy knows the partial file for its own by that record alone, while the
// stick's mount lasts (where the system cannot tell one mount from the next, before Linux 6.8, nothing
// proves it, and it stays, named, beside its source). A file another program put at the name
// (whole-second times cannot tell it from the run's) is never taken for it.
TEST_F(ResumeTest, AKilledCopyOntoAStickIsToldFromAnotherProgramsFileByItsClaim) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    const testsupport::ScratchVolume stick(testsupport::VolumeKind::ExfatFuse, 96u << 20);
    if (stick.Root().empty()) GTEST_SKIP() << stick.Why();
    const Bytes big = testsupport::PatternBytes(20u << 20);
    const auto build = [&](const Bytes& name, Bytes& src, Bytes& dst) {
        src = root_ + "/src-" + name;
        dst = stick.At("dst-" + name);
        MakeDir(src);
        MakeDir(src + "/a");
        MakeDir(dst);
        WriteFile(src + "/a/small", "small");
        WriteFile(src + "/big.bin", big);
        WriteFile(src + "/last", "last");
    };
    // The copy call inside the big file, from the calls of a whole run.
    Bytes src, dst;
    build("count", src, dst);
    const Bytes log = root_ + "/calls";
    ASSERT_EQ(RunFlatten(root_, {"--journal", root_ + "/journal-count", src, dst}, {},
                         Logging("copy_file_range,sendfile", log))
                  .status,
              0);
    Bytes call;
    const int at = CallInsideBigCopy(log, call);
    ASSERT_GT(at, 0) << "no call copied the big file in chunks";

    const struct {
        const char* what;
        bool ours; // the partial file stays as the kill left it; else another program's file takes the name
    } cases[] = {
        {"the partial copy the claim names", true},
        {"another program's file at the claimed name", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.ours ? "ours" : "theirs", src, dst);
        const Bytes journal = root_ + (c.ours ? "/journal-ours" : "/journal-theirs");
        const std::map<Bytes, Bytes> before = Snapshot(src);
        ASSERT_EQ(RunFlatten(root_, {"--journal", journal, src, dst}, {}, KillAt(call, at)).status, 128 + SIGKILL);

        // Claimed, durable, before the kill: the journal names the file that stands there.
        struct stat partial {};
        ASSERT_EQ(::lstat((dst + "/big.bin").c_str(), &partial), 0);
        EXPECT_LT(partial.st_size, static_cast<off_t>(big.size()));
        const Bytes text = ReadFile(journal);
        const Bytes claim = "\tbig.bin\t" + std::to_string(partial.st_dev) + "\t" + std::to_string(partial.st_ino) +
                            "\n";
        const std::size_t found = text.find(claim);
        ASSERT_NE(found, Bytes::npos) << text;
        EXPECT_EQ(text.compare(text.rfind('\n', found) + 1, 6, "claim\t"), 0) << text;
        if (!c.ours) {
            // Made while the partial one still stands, so that it cannot be given its place's number.
            ASSERT_EQ(::rename((dst + "/big.bin").c_str(), (dst + "/aside").c_str()), 0);
            WriteFile(dst + "/big.bin", "another program's");
            ASSERT_EQ(::unlink((dst + "/aside").c_str()), 0);
            struct stat theirs {};
            ASSERT_EQ(::lstat((dst + "/big.bin").c_str(), &theirs), 0);
            ASSERT_NE(theirs.st_ino, partial.st_ino) << "the filesystem gave the new file the claimed number";
        }
        const std::map<Bytes, Bytes> left = Snapshot(dst);

        const Outcome resume = RunFlatten(root_, {"--resume", journal});

        if (c.ours && rtl::MountSession(stick.Root()).empty()) {
            EXPECT_EQ(resume.status, 1) << resume.err;
            EXPECT_NE(resume.err.find("'" + dst + "/big.bin' may be the run's copy of '" + src + "/big.bin'"),
                      Bytes::npos)
                << resume.err;
            EXPECT_TRUE(Snapshot(dst) == left) << "the destination changed";
            EXPECT_TRUE(ReadFile(src + "/big.bin") == big) << "the source changed";
        } else if (c.ours) {
            EXPECT_EQ(resume.status, 0) << resume.err;
            // Compared whole, never printed: 20 MiB in a failure message helps no one.
            EXPECT_TRUE(FilesLeft(dst) == Flattened(before)) << "not every file once, with its bytes";
            EXPECT_TRUE(FilesLeft(src).empty()) << "files left at the source";
        } else {
            EXPECT_EQ(resume.status, 1) << resume.err;
            EXPECT_NE(resume.err.find("'" + dst + "/big.bin' stands where '" + src + "/big.bin' was to go"),
                      Bytes::npos)
                << resume.err;
            EXPECT_TRUE(Snapshot(dst) == left) << "the destination changed";
            EXPECT_TRUE(ReadFile(src + "/big.bin") == big) << "the source changed";
        }
        EXPECT_EQ(Snapshot(dst).count("/.zorvant-"), 0u);
    }
}

} // namespace

namespace {

enum class Place { OneFilesystem, AcrossFilesystems, ExfatFuse, Sshfs };

const char* PlaceName(Place place) {
    switch (place) {
    case Place::OneFilesystem: return "one filesystem";
    case Place::AcrossFilesystems: return "across filesystems";
    case Place::ExfatFuse: return "onto exFAT through FUSE";
    case Place::Sshfs: return "onto sshfs";
    }
    return "?";
}

// The bytes of every file of a tree, each once for every file that holds them.
std::multiset<Bytes> Contents(const Bytes& root) {
    std::multiset<Bytes> files;
    for (const auto& [relative, content] : Snapshot(root))
        if (content != "<dir>") files.insert(content);
    return files;
}

} // namespace

// A run killed before its first file is named, its intents durable: another program then saves a
// file at an entry's name (onto a stick, it stood there before the run, as a stick's whole-second
// times cannot tell it from a copy). Nothing proves that file the run's: under every policy the
// resume leaves it as it is and names it (exit 1 under stop, 3 otherwise), and every file of the
// source stands once, with its bytes, at the source or the destination.
TEST_F(ResumeTest, LeavesAnotherProgramsFileAtAnEntrysNameAsItIs) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    const Bytes foreign = "USER DATA 2";
    for (const Place place : {Place::OneFilesystem, Place::AcrossFilesystems, Place::ExfatFuse, Place::Sshfs}) {
        SCOPED_TRACE(PlaceName(place));
        std::unique_ptr<testsupport::OtherFilesystemDirectory> other;
        std::unique_ptr<testsupport::ScratchVolume> stick;
        std::unique_ptr<testsupport::SshfsMount> mount;
        Bytes srcBase = root_, dstBase = root_, kill = "renameat2";
        switch (place) {
        case Place::OneFilesystem: break;
        case Place::AcrossFilesystems:
            other = std::make_unique<testsupport::OtherFilesystemDirectory>(root_);
            if (other->Path().empty()) GTEST_SKIP() << other->Why();
            srcBase = other->Path();
            kill = "linkat";
            break;
        case Place::ExfatFuse:
            stick = std::make_unique<testsupport::ScratchVolume>(testsupport::VolumeKind::ExfatFuse, 32u << 20);
            if (stick->Root().empty()) GTEST_SKIP() << stick->Why();
            dstBase = stick->Root();
            // A copy is written under its final name itself: killed at its first byte.
            kill = "copy_file_range,sendfile";
            break;
        case Place::Sshfs:
            mount = std::make_unique<testsupport::SshfsMount>();
            if (mount->Root().empty()) GTEST_SKIP() << mount->Why();
            dstBase = mount->Root();
            kill = "linkat";
            break;
        }
        for (const char* policy : {"stop", "skip", "number", "path"}) {
            SCOPED_TRACE(policy);
            const Bytes trial = std::to_string(static_cast<int>(place)) + "-" + policy;
            const Bytes src = srcBase + "/src-" + trial, dst = dstBase + "/dst-" + trial;
            const Bytes journal = root_ + "/journal-" + trial;
            MakeDir(src);
            MakeDir(src + "/a");
            MakeDir(dst);
            for (const char* name : {"x1", "x2", "x3"}) WriteFile(src + "/a/" + name, Bytes("source ") + name);
            std::multiset<Bytes> before = Contents(src);
            if (place == Place::ExfatFuse) WriteFile(dst + "/x2", foreign);
            const Outcome killed = RunFlatten(root_, {"--on-conflict=" + Bytes(policy), "--journal", journal, src, dst},
                                              {}, KillAt(kill, 1));
            // Onto the stick under stop, x2 may come first: the run then stops there, its intents durable.
            if (killed.status != 1 || place != Place::ExfatFuse || Bytes(policy) != "stop")
                ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
            if (place != Place::ExfatFuse) {
                ASSERT_FALSE(Taken(dst + "/x2")) << "the killed run named x2";
                WriteFile(dst + "/x2", foreign);
            }
            struct stat saved {};
            ASSERT_EQ(::lstat((dst + "/x2").c_str(), &saved), 0);

            const Outcome resume = RunFlatten(root_, {"--resume", journal});

            EXPECT_EQ(resume.status, Bytes(policy) == "stop" ? 1 : 3) << resume.err;
            EXPECT_NE(resume.err.find("'" + dst + "/x2' stands where '" + src + "/a/x2' was to go"), Bytes::npos)
                << resume.err;
            EXPECT_EQ(ReadFile(dst + "/x2"), foreign);
            struct stat now {};
            ASSERT_EQ(::lstat((dst + "/x2").c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, saved.st_ino);
            // Every file of the source once, its bytes whole, beside the foreign one.
            std::multiset<Bytes> after = Contents(src);
            for (const Bytes& content : Contents(dst)) after.insert(content);
            before.insert(foreign);
            EXPECT_EQ(after, before);
        }
    }
}

// A temporary is a copy never named, and only the tag the journal's run recorded (its process id and
// its random token) proves one that run's: with a process that no longer runs, a resume or an undo
// removes it. A name of the older form or of another tag, whatever its process id, a running one's
// or a dead one's, proves nothing: it stays byte for byte, named in one line, and the outcome stays
// as it is. A journal without the tag's line, as an older run wrote it, proves no temporary.
TEST_F(ResumeTest, RemovesOnlyTheTemporariesTheJournalsTagProves) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitFor(child), 0);
    const Bytes dead = std::to_string(child);
    for (const Bytes mode : {"--resume", "--undo"}) {
        for (const bool tagLine : {true, false}) {
            SCOPED_TRACE(mode + (tagLine ? " of a journal with its tag" : " of a journal without a tag"));
            const Bytes name = mode.substr(2) + (tagLine ? "-tagged" : "-untagged");
            const Bytes src = root_ + "/src-" + name, dst = root_ + "/dst-" + name, journal = root_ + "/j-" + name;
            MakeDir(src);
            MakeDir(dst);
            WriteFile(src + "/a", "a");
            ASSERT_EQ(RunFlatten(root_, {"--journal", journal, src, dst}).status, 0);
            Bytes text = ReadFile(journal);
            const std::size_t line = text.find("\ntemporaries\t");
            ASSERT_NE(line, Bytes::npos) << text;
            const std::size_t end = text.find('\n', line + 1);
            const Bytes tag = text.substr(line + 13, end - line - 13);
            ASSERT_EQ(tag.rfind("-"), tag.size() - 17) << tag;
            if (!tagLine) {
                text.erase(line, end - line);
                WriteFile(journal, text);
            }
            const struct {
                Bytes name;
                bool ours; // the journal's tag, of a run that no longer runs
            } cases[] = {
                {".zorvant-copy-" + tag + "-1", true},
                {".zorvant-move-" + tag + "-2-probe", true},
                {".zorvant-copy-" + dead + "-1", false},
                {".zorvant-move-" + dead + "-2-probe", false},
                {".zorvant-move-" + dead + "-0123456789abcdef-3", false},
                {".zorvant-copy-" + tag.substr(0, tag.size() - 1) + (tag.back() == '0' ? "1" : "0") + "-4", false},
                {".zorvant-copy-" + std::to_string(::getpid()) + "-0123456789abcdef-5", false}, // a program that runs
                {".zorvant-copy-" + std::to_string(::getpid()) + "-3", false},
                {".zorvant-copy-4294967297-1", false},
                {".zorvant-copy-9999999999-1", false},
            };
            for (const auto& c : cases) WriteFile(dst + "/" + c.name, "someone's " + c.name);

            const Outcome outcome = RunFlatten(root_, {mode, journal});

            EXPECT_EQ(outcome.status, 0) << outcome.err;
            for (const auto& c : cases) {
                const bool removed = c.ours && tagLine;
                const Bytes path = dst + "/" + c.name;
                EXPECT_EQ(Taken(path), !removed) << c.name;
                const Bytes named = "'" + path +
                                    "' is left: a temporary another run may have left, not proven this "
                                    "run's\n";
                EXPECT_EQ(outcome.err.find(named) != Bytes::npos, !removed) << c.name << "\n" << outcome.err;
                if (!removed) EXPECT_EQ(ReadFile(path), "someone's " + c.name);
            }
        }
    }
}

// A stick pulled out and put back, a network mount lost and mounted again: exfat-fuse and sshfs
// number their files afresh on each mount, so a remount between the run and its undo, or between a
// copy killed half-way and its resume, leaves no device or inode number as the journal recorded it.
// A done file whose source is gone is told by its name, size and time, and moved back: every file is
// put back. A copy beside its still standing source (the partial one among them) may be the run's,
// but nothing proves it: the resume removes neither, names each, and ends incomplete; no byte is lost.
TEST_F(ResumeTest, ARemountBeforeAnUndoOrResumeLosesNoByteAndRemovesNothingUnproven) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    const Bytes big = testsupport::PatternBytes(30u << 20);
    for (const bool stick : {true, false}) {
        SCOPED_TRACE(stick ? "exFAT through FUSE" : "sshfs");
        std::unique_ptr<testsupport::ScratchVolume> volume;
        std::unique_ptr<testsupport::SshfsMount> mount;
        if (stick) {
            volume = std::make_unique<testsupport::ScratchVolume>(testsupport::VolumeKind::ExfatFuse, 160u << 20);
            if (volume->Root().empty()) GTEST_SKIP() << volume->Why();
        } else {
            mount = std::make_unique<testsupport::SshfsMount>();
            if (mount->Root().empty()) GTEST_SKIP() << mount->Why();
        }
        const auto at = [&](const Bytes& name) { return stick ? volume->At(name) : mount->At(name); };
        const auto remount = [&] { return stick ? volume->Remount() : mount->Remount(); };
        const auto why = [&] { return stick ? volume->Why() : mount->Why(); };
        const auto build = [&](const Bytes& name, Bytes& src, Bytes& dst) {
            src = root_ + "/src-" + name + (stick ? "-stick" : "-sshfs");
            dst = at("dst-" + name);
            MakeDir(src);
            MakeDir(src + "/a");
            MakeDir(dst);
            for (const char* file : {"/y1", "/y2", "/a/y3", "/a/y4"}) WriteFile(src + file, Bytes("bytes of ") + file);
        };

        // The undo after a remount.
        Bytes src, dst;
        build("undo", src, dst);
        const std::map<Bytes, Bytes> before = Snapshot(src);
        const Bytes journal = root_ + "/journal-undo" + (stick ? "-stick" : "-sshfs");
        ASSERT_EQ(RunFlatten(root_, {"--journal", journal, src, dst}).status, 0);
        ASSERT_TRUE(remount()) << why();
        const Outcome undo = RunFlatten(root_, {"--undo", journal});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(Snapshot(src), before);
        EXPECT_TRUE(FilesLeft(dst).empty());

        // The resume of a copy killed half-way, after a remount.
        build("resume", src, dst);
        WriteFile(src + "/big", big);
        const std::map<Bytes, Bytes> whole = Snapshot(src);
        const Bytes log = root_ + "/calls";
        const Bytes counted = root_ + "/journal-count" + (stick ? "-stick" : "-sshfs");
        Bytes countSrc, countDst;
        build("count", countSrc, countDst);
        WriteFile(countSrc + "/big", big);
        ASSERT_EQ(RunFlatten(root_, {"--on-conflict=number", "--journal", counted, countSrc, countDst}, {},
                             Logging("copy_file_range,sendfile", log))
                      .status,
                  0);
        Bytes call;
        const int n = CallInsideBigCopy(log, call);
        ASSERT_GT(n, 0) << "no call copied the big file in chunks";
        const Bytes killedJournal = root_ + "/journal-resume" + (stick ? "-stick" : "-sshfs");
        ASSERT_EQ(RunFlatten(root_, {"--on-conflict=number", "--journal", killedJournal, src, dst}, {}, KillAt(call, n))
                      .status,
                  128 + SIGKILL);
        ASSERT_TRUE(remount()) << why();
        const Outcome resume = RunFlatten(root_, {"--resume", killedJournal});
        const bool leftAny = resume.err.find("' may be the run's copy of '") != Bytes::npos;
        EXPECT_EQ(resume.status, leftAny ? 3 : 0) << resume.err;
        EXPECT_TRUE(leftAny) << "the partial copy of big was taken for the run's after the remount";
        EXPECT_EQ(UnprovenLeftovers(whole, src, dst, resume.err), "") << resume.err;
        // The walk goes on under the next free names: the source keeps nothing.
        EXPECT_TRUE(FilesLeft(src).empty()) << "files left at the source";
    }
}

namespace {

// The name the journal's first intent gives its entry.
Bytes FirstIntendedName(const Bytes& journal) {
    const Bytes text = ReadFile(journal);
    const std::size_t intent = text.find("\nintent\t1\t");
    if (intent == Bytes::npos) return {};
    const std::size_t end = text.find('\n', intent + 1);
    const std::size_t name = text.rfind('\t', end) + 1;
    return text.substr(name, end - name);
}

// Puts the bytes at path as another program saves a file there: a new file (never the number of the
// one it replaces, which stands aside until the new one is made), given the time when one is given.
void SaveOver(const Bytes& path, const Bytes& bytes, const timespec* mtime) {
    ASSERT_EQ(::rename(path.c_str(), (path + ".aside").c_str()), 0) << path;
    WriteFile(path, bytes);
    if (mtime != nullptr) {
        const timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    ASSERT_EQ(::unlink((path + ".aside").c_str()), 0) << path;
}

} // namespace

// On a filesystem that numbers its files afresh on each mount, a file only like the run's copy is
// never taken for it: another program saves a file at an entry's name over the run's copy, of that
// copy's size and time, or holding the start of the source's bytes where the run's copy of it was cut
// short; the stick or mount stays, or is mounted again before the resume. Under every policy the
// resume leaves that file as it is and names it (exit 1 under stop, 3 otherwise), and every byte of
// the source still stands somewhere.
TEST_F(ResumeTest, AFileOnlyLikeTheRunsCopyWhereFilesAreNumberedAfreshIsLeftAsItIs) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* what;
        bool prefix; // the start of the source's bytes, over a copy killed before its first byte
    } kinds[] = {
        {"of the copy's size and time, other bytes", false},
        {"the start of the source's bytes", true},
    };
    for (const Place place : {Place::ExfatFuse, Place::Sshfs}) {
        SCOPED_TRACE(PlaceName(place));
        std::unique_ptr<testsupport::ScratchVolume> stick;
        std::unique_ptr<testsupport::SshfsMount> mount;
        if (place == Place::ExfatFuse) {
            stick = std::make_unique<testsupport::ScratchVolume>(testsupport::VolumeKind::ExfatFuse, 32u << 20);
            if (stick->Root().empty()) GTEST_SKIP() << stick->Why();
        } else {
            mount = std::make_unique<testsupport::SshfsMount>();
            if (mount->Root().empty()) GTEST_SKIP() << mount->Why();
        }
        const auto at = [&](const Bytes& name) { return stick ? stick->At(name) : mount->At(name); };
        const auto remount = [&] { return stick ? stick->Remount() : mount->Remount(); };
        for (const auto& kind : kinds) {
            // Only onto a stick is a copy written under its final name, to be cut short there.
            if (kind.prefix && place != Place::ExfatFuse) continue;
            SCOPED_TRACE(kind.what);
            for (const bool remounted : {false, true}) {
                SCOPED_TRACE(remounted ? "mounted again before the resume" : "mounted all along");
                for (const char* policy : {"stop", "skip", "number", "path"}) {
                    SCOPED_TRACE(policy);
                    const Bytes trial = std::to_string(static_cast<int>(place)) + "-" + std::to_string(kind.prefix) +
                                        std::to_string(remounted) + "-" + policy;
                    const Bytes src = root_ + "/src-" + trial, dst = at("dst-" + trial);
                    const Bytes journal = root_ + "/journal-" + trial;
                    MakeDir(src);
                    MakeDir(src + "/a");
                    MakeDir(dst);
                    for (const char* name : {"x1", "x2", "x3"})
                        WriteFile(src + "/a/" + name, Bytes("the bytes of the source file ") + name);
                    std::multiset<Bytes> before = Contents(src);
                    // Every copy named and recorded done, no source removed yet; or, onto the stick, the
                    // first copy claimed and killed at its first byte.
                    const Outcome killed =
                        RunFlatten(root_, {"--on-conflict=" + Bytes(policy), "--journal", journal, src, dst}, {},
                                   kind.prefix ? KillAt("copy_file_range,sendfile", 1) : KillAt("syncfs", 1));
                    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
                    const Bytes name = FirstIntendedName(journal);
                    ASSERT_FALSE(name.empty()) << ReadFile(journal);
                    const Bytes victim = dst + "/" + name;
                    struct stat copy {};
                    ASSERT_EQ(::lstat(victim.c_str(), &copy), 0) << victim;
                    if (remounted) {
                        ASSERT_TRUE(remount()) << (stick ? stick->Why() : mount->Why());
                    }
                    const Bytes source = ReadFile(src + "/a/" + name);
                    const Bytes foreign = kind.prefix ? source.substr(0, source.size() / 2)
                                                      : Bytes(static_cast<std::size_t>(copy.st_size), '#');
                    ASSERT_NO_FATAL_FAILURE(SaveOver(victim, foreign, kind.prefix ? nullptr : &copy.st_mtim));
                    struct stat saved {};
                    ASSERT_EQ(::lstat(victim.c_str(), &saved), 0);

                    const Outcome resume = RunFlatten(root_, {"--resume", journal});

                    EXPECT_EQ(resume.status, Bytes(policy) == "stop" ? 1 : 3) << resume.err;
                    EXPECT_NE(resume.err.find("'" + victim + "'"), Bytes::npos) << resume.err;
                    EXPECT_EQ(ReadFile(victim), foreign);
                    struct stat now {};
                    ASSERT_EQ(::lstat(victim.c_str(), &now), 0);
                    EXPECT_EQ(now.st_ino, saved.st_ino);
                    // Every file of the source whole at least once, beside the foreign one.
                    std::multiset<Bytes> after = Contents(src);
                    for (const Bytes& content : Contents(dst)) after.insert(content);
                    before.insert(foreign);
                    for (const Bytes& content : before)
                        EXPECT_GE(after.count(content), 1u) << content.size() << " bytes lost";
                    testsupport::RemoveTree(dst);
                }
            }
        }
    }
}

// exfat-fuse numbers the files of each mount as they are met, from the same start: after a remount,
// a file made at an entry's name can be given the very device and inode the journal recorded for the
// run's copy there, and be given its size and time too. Those numbers told the copy only within its
// mount: the resume (under each policy) and the undo leave such a file as it is and name it.
TEST_F(ResumeTest, AFileGivenTheRecordedNumbersAgainAfterARemountIsNotTakenForTheRunsCopy) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    testsupport::ScratchVolume stick(testsupport::VolumeKind::ExfatFuse, 32u << 20);
    if (stick.Root().empty()) GTEST_SKIP() << stick.Why();
    for (const char* mode : {"stop", "skip", "number", "path", "undo"}) {
        SCOPED_TRACE(mode);
        const bool undo = Bytes(mode) == "undo";
        const Bytes src = root_ + "/src-" + mode, dst = stick.At(Bytes("dst-") + mode);
        const Bytes journal = root_ + "/journal-" + mode;
        MakeDir(src);
        MakeDir(src + "/a");
        MakeDir(dst);
        for (const char* name : {"x1", "x2", "x3"})
            WriteFile(src + "/a/" + name, Bytes("the bytes of the source file ") + name);
        const std::multiset<Bytes> sources = Contents(src);
        // Every copy named and recorded done, no source removed yet.
        const Outcome killed = RunFlatten(root_,
                                          {"--on-conflict=" + Bytes(undo ? "stop" : mode), "--journal", journal, src,
                                           dst},
                                          {}, KillAt("syncfs", 1));
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        const Bytes victim = dst + "/" + FirstIntendedName(journal);
        struct stat copy {};
        ASSERT_EQ(::lstat(victim.c_str(), &copy), 0) << victim;
        ASSERT_TRUE(stick.Remount()) << stick.Why();

        // The run's copy goes; the next file made, at its name, takes the number it had, and its size and time.
        struct stat gone {};
        ASSERT_EQ(::lstat(victim.c_str(), &gone), 0);
        ASSERT_EQ(::unlink(victim.c_str()), 0);
        // Beside the destination: files made there take the numbers up to the one before the copy's.
        for (ino_t last = gone.st_ino, k = 0; last + 1 < copy.st_ino; ++k) {
            const Bytes path = stick.At(Bytes("spare-") + mode + "-" + std::to_string(k));
            WriteFile(path, "");
            struct stat made {};
            ASSERT_EQ(::lstat(path.c_str(), &made), 0);
            last = made.st_ino;
        }
        const Bytes foreign(static_cast<std::size_t>(copy.st_size), '#');
        WriteFile(victim, foreign);
        const timespec times[2] = {{0, UTIME_OMIT}, copy.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, victim.c_str(), times, 0), 0);
        struct stat saved {};
        ASSERT_EQ(::lstat(victim.c_str(), &saved), 0);
        if (saved.st_dev != copy.st_dev || saved.st_ino != copy.st_ino)
            GTEST_SKIP() << "this exfat-fuse did not give the new file the recorded numbers (" << saved.st_ino
                         << ", not " << copy.st_ino << ")";
        ASSERT_EQ(saved.st_size, copy.st_size);

        const Outcome after = RunFlatten(root_, undo ? std::vector<Bytes>{"--undo", journal}
                                                     : std::vector<Bytes>{"--resume", journal});

        EXPECT_EQ(after.status, Bytes(mode) == "stop" ? 1 : 3) << after.err;
        EXPECT_NE(after.err.find("'" + victim + "' may be the run's copy of '"), Bytes::npos) << after.err;
        EXPECT_EQ(ReadFile(victim), foreign);
        std::multiset<Bytes> left = Contents(src);
        for (const Bytes& content : Contents(dst)) left.insert(content);
        for (const Bytes& content : sources) EXPECT_GE(left.count(content), 1u) << content << " lost";
    }
}
