// Journaled runs and their undo killed at the Nth call of each system call that moves or makes
// durable, on four kinds of destination; then resumed or undone again: nothing lost, nothing doubled.
#include "tests/support/FlattenRun.h"

#include "tests/support/Traced.h"
#include "tests/support/Volumes.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

namespace {

using namespace clitest;

enum class Destination { AcrossFilesystems, OneFilesystem, ExfatFuse, Sshfs };

// "copy" stands for whichever call copies bytes on the way (copy_file_range or sendfile); fsync makes a
// directory durable, and a copy where the filesystem has no sync of its own.
const std::vector<std::string> Calls = {"fdatasync", "fsync",     "linkat", "syncfs",
                                        "unlinkat",  "renameat2", "write",  "copy"};

constexpr std::size_t MiB = 1u << 20;

// One entry of a tree: its type and permission bits, and a file's bytes.
struct Entry {
    bool directory = false;
    mode_t mode = 0;
    Bytes bytes;
};

using Tree = std::map<Bytes, Entry>;

void List(const Bytes& root, const Bytes& relative, Tree& tree) {
    for (const Bytes& name : testsupport::ListNames(root + relative)) {
        const Bytes rel = relative + "/" + name;
        struct stat st {};
        if (::lstat((root + rel).c_str(), &st) != 0) continue;
        Entry entry;
        entry.directory = S_ISDIR(st.st_mode);
        entry.mode = st.st_mode & 07777;
        if (S_ISREG(st.st_mode)) entry.bytes = ReadFile(root + rel);
        else if (!entry.directory) entry.bytes = "<not a file>";
        tree[rel] = entry;
        if (entry.directory) List(root, rel, tree);
    }
}

Tree List(const Bytes& root) {
    Tree tree;
    List(root, "", tree);
    return tree;
}

Tree FilesOf(const Tree& tree) {
    Tree files;
    for (const auto& [relative, entry] : tree)
        if (!entry.directory) files[relative] = entry;
    return files;
}

// What a flattened tree must become: each file of the source under its own name.
Tree Flattened(const Tree& tree) {
    Tree files;
    for (const auto& [relative, entry] : FilesOf(tree)) files[relative.substr(relative.rfind('/'))] = entry;
    return files;
}

Bytes Octal(mode_t mode) {
    std::ostringstream text;
    text << std::oct << mode;
    return text.str();
}

// The entries in which the trees differ, one a line (the first few); empty when they agree. Bytes are
// compared whole but never printed: a 20 MiB file in a failure message helps no one. Without modes, the
// permission bits of files are not compared (those of directories are).
Bytes Differences(const Tree& expected, const Tree& actual, bool modes = true) {
    std::vector<Bytes> lines;
    for (const auto& [relative, entry] : expected) {
        const auto found = actual.find(relative);
        if (found == actual.end()) lines.push_back(relative + ": missing");
        else if (found->second.directory != entry.directory) lines.push_back(relative + ": of another type");
        else if (found->second.bytes != entry.bytes)
            lines.push_back(relative + ": " + std::to_string(found->second.bytes.size()) + " bytes, not the " +
                            std::to_string(entry.bytes.size()) + " of the original");
        else if ((modes || entry.directory) && found->second.mode != entry.mode)
            lines.push_back(relative + ": mode " + Octal(found->second.mode) + ", not " + Octal(entry.mode));
    }
    for (const auto& [relative, entry] : actual)
        if (expected.count(relative) == 0)
            lines.push_back(relative + ": not expected (" + std::to_string(entry.bytes.size()) + " bytes)");
    Bytes text;
    for (std::size_t i = 0; i < lines.size() && i < 6; ++i) text += lines[i] + "; ";
    if (lines.size() > 6) text += "and " + std::to_string(lines.size() - 6) + " more";
    return text;
}

// A name as a message shows it, back to its bytes: a byte that forms no character is shown \xNN.
Bytes Unshown(const Bytes& shown) {
    Bytes bytes;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown.compare(i, 2, "\\x") == 0 && i + 3 < shown.size() &&
            std::isxdigit(static_cast<unsigned char>(shown[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(shown[i + 3]))) {
            bytes += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += shown[i];
        }
    }
    return bytes;
}

// The names of the engine's own making (sources set aside, named temporaries) anywhere in the trees.
Bytes PrivateFiles(const std::vector<Bytes>& roots) {
    Bytes found;
    for (const Bytes& root : roots)
        for (const auto& [relative, entry] : List(root))
            if (relative.substr(relative.rfind('/') + 1).rfind(".zorvant-", 0) == 0) found += root + relative + "\n";
    return found;
}

// The original files that exist neither at the source nor, under their name, at the destination.
Bytes Lost(const Tree& before, const Bytes& src, const Bytes& dst) {
    Bytes lost;
    for (const auto& [relative, entry] : FilesOf(before)) {
        const Bytes name = relative.substr(relative.rfind('/'));
        if (ReadFile(src + relative) != entry.bytes && ReadFile(dst + name) != entry.bytes) lost += relative + "\n";
    }
    return lost;
}

// A few directories, a few dozen small files of several modes (a read-only one, an empty one, one
// with a name that is no valid UTF-8 where the destination can hold it) and one of 20 MiB, so that a
// copy takes several calls.
void BuildTree(const Bytes& src, const Bytes& big, bool anyBytesInNames) {
    const mode_t modes[] = {0644, 0600, 0755, 0640, 0444};
    const Bytes directories[] = {"", "/a", "/b", "/b/c", "/d"};
    int number = 0;
    for (const Bytes& directory : directories) {
        if (!directory.empty()) MakeDir(src + directory);
        for (int i = 0; i < 6; ++i, ++number) {
            const Bytes path = src + directory + "/f" + std::to_string(number);
            WriteFile(path, Bytes(static_cast<std::size_t>(number * 211), static_cast<char>('a' + number % 26)) +
                                std::to_string(number));
            ::chmod(path.c_str(), modes[number % 5]);
        }
    }
    WriteFile(src + (anyBytesInNames ? "/a/caf\xe9 menu" : "/a/caf\xc3\xa9 menu"), "a name with a blank");
    WriteFile(src + "/d/empty", "");
    WriteFile(src + "/b/big.bin", big);
    ::chmod((src + "/b").c_str(), 0750);
}

const char* DestinationName(Destination destination) {
    switch (destination) {
    case Destination::AcrossFilesystems: return "AcrossFilesystems";
    case Destination::OneFilesystem: return "OneFilesystem";
    case Destination::ExfatFuse: return "ExfatFuse";
    case Destination::Sshfs: return "Sshfs";
    }
    return "?";
}

// One row of the sweep: the destination, the call ("copy" for whichever copies bytes) and the point.
struct Row {
    Destination destination;
    std::string call;
    Point point;
};

std::string RowName(const Row& row) {
    return std::string(DestinationName(row.destination)) + "_" + row.call + "_" + PointName(row.point);
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << RowName(row);
}

class CrashPoint : public testsupport::TempDirTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string why = testsupport::WhyNoTracing();
        if (!why.empty()) GTEST_SKIP() << why;
        srcBase_ = dstBase_ = Root();
        switch (GetParam().destination) {
        case Destination::AcrossFilesystems:
            other_ = std::make_unique<testsupport::OtherFilesystemDirectory>(Root());
            if (other_->Path().empty()) GTEST_SKIP() << other_->Why();
            srcBase_ = other_->Path();
            break;
        case Destination::OneFilesystem: break;
        case Destination::ExfatFuse:
            volume_ = std::make_unique<testsupport::ScratchVolume>(testsupport::VolumeKind::ExfatFuse, 160 * MiB);
            if (volume_->Root().empty()) GTEST_SKIP() << volume_->Why();
            dstBase_ = volume_->Root();
            break;
        case Destination::Sshfs:
            mount_ = std::make_unique<testsupport::SshfsMount>();
            if (mount_->Root().empty()) GTEST_SKIP() << mount_->Why();
            dstBase_ = mount_->Root();
            break;
        }
        big_ = testsupport::PatternBytes(20 * MiB);
    }

    void TearDown() override {
        // Each volume removes what a failed trial left on it as it goes; the test's directory goes last.
        mount_.reset();
        volume_.reset();
        other_.reset();
        TempDirTest::TearDown();
    }

    Bytes Call() const { return GetParam().call; }
    // exfat keeps no permission bits: what lies there reads back with the mount's own.
    bool KeepsModes() const { return GetParam().destination != Destination::ExfatFuse; }

    struct Trial {
        Bytes src, dst, journal;
    };

    Trial NewTrial(const Bytes& name) {
        Trial trial{srcBase_ + "/src-" + name, dstBase_ + "/dst-" + name, Root() + "/journal-" + name};
        MakeDir(trial.src);
        MakeDir(trial.dst);
        // exFAT stores names in UTF-16: a name that is no UTF-8 is refused there.
        BuildTree(trial.src, big_, GetParam().destination != Destination::ExfatFuse);
        return trial;
    }

    void EndTrial(const Trial& trial) {
        testsupport::RemoveTree(trial.src);
        testsupport::RemoveTree(trial.dst);
        ::unlink(trial.journal.c_str());
    }

    // The calls a whole run and a whole undo of it make, the copy calls named as they are. strace counts
    // a call per thread: with one thread copying ahead, each copy falls to the same thread in every run
    // (with more, to whichever is free), so the run killed at a copy call is killed at the same copy.
    // The journal's records of copies made ahead are written in batches that follow the threads' pace,
    // so a run's writes vary in number: of a few counted runs, each call keeps the fewest, so that the
    // last of them is one every run reaches.
    void CountCalls(std::map<Bytes, std::vector<long long>>& run, std::map<Bytes, std::vector<long long>>& undo) {
        const Bytes traced = "fdatasync,fsync,linkat,syncfs,unlinkat,renameat2,write,copy_file_range,sendfile";
        const auto keepFewest = [](std::map<Bytes, std::vector<long long>>& kept,
                                   const std::map<Bytes, std::vector<long long>>& counted, bool first) {
            if (first) {
                kept = counted;
                return;
            }
            for (auto& [call, results] : kept) {
                const auto found = counted.find(call);
                if (found == counted.end()) results.clear();
                else if (found->second.size() < results.size()) results = found->second;
            }
        };
        for (int round = 0; round < CountingRuns; ++round) {
            const Trial trial = NewTrial("count");
            const Bytes log = Root() + "/calls";
            const Outcome ran = RunFlatten(Root(), {"--jobs=1", "--journal", trial.journal, trial.src, trial.dst}, {},
                                           Logging(traced, log));
            ASSERT_EQ(ran.status, 0) << ran.err;
            keepFewest(run, CallsIn(ReadFile(log)), round == 0);
            const Outcome undone = RunFlatten(Root(), {"--undo", trial.journal}, {}, Logging(traced, log));
            ASSERT_EQ(undone.status, 0) << undone.err;
            keepFewest(undo, CallsIn(ReadFile(log)), round == 0);
            ::unlink(log.c_str());
            EndTrial(trial);
        }
    }

    // The call to kill at in calls: a copy is named by the call that copied bytes.
    static Bytes Named(const Bytes& call, const std::map<Bytes, std::vector<long long>>& calls) {
        if (call != "copy") return call;
        for (const char* copy : {"copy_file_range", "sendfile"}) {
            const auto found = calls.find(copy);
            if (found != calls.end() && *std::max_element(found->second.begin(), found->second.end()) > 0) return copy;
        }
        return "copy_file_range";
    }

    static int NumberOf(const Bytes& call, const std::map<Bytes, std::vector<long long>>& calls, Point point) {
        const auto found = calls.find(call);
        return found == calls.end() ? 0 : NumberAt(found->second, point);
    }

    // After a run and its resume: every file at the destination once, with its bytes (and mode where
    // the destination keeps modes), none left at the source, none of ours anywhere.
    void ExpectMoved(const Trial& trial, const Tree& before) {
        EXPECT_EQ(Differences(Flattened(before), List(trial.dst), KeepsModes()), "");
        EXPECT_EQ(Differences({}, FilesOf(List(trial.src))), "");
        EXPECT_EQ(PrivateFiles({trial.src, trial.dst}), "");
    }

    // After the undo: the source as it was, its modes too (an undo gives a file back the mode the
    // journal recorded, also off a stick that keeps none), nothing at the destination, none of ours anywhere.
    void ExpectUndone(const Trial& trial, const Tree& before) {
        EXPECT_EQ(Differences(before, List(trial.src)), "");
        EXPECT_EQ(Differences({}, List(trial.dst)), "");
        EXPECT_EQ(PrivateFiles({trial.src, trial.dst}), "");
    }

    // A FUSE destination is mounted again, as after a power cut or a pulled stick: it numbers its
    // files afresh, and what the journal recorded must still be found.
    void Remount() {
        if (volume_) ASSERT_TRUE(volume_->Remount()) << volume_->Why();
        if (mount_) ASSERT_TRUE(mount_->Remount()) << mount_->Why();
    }

    // The file at the destination that a resume which stopped names as one nothing proves the run's,
    // when the destination is mounted afresh before the resume: one that may be the run's copy (its
    // numbers are gone with the remount), or, onto a stick, the empty file of a copy that claimed its
    // final name and was killed before its claim was durable. Empty otherwise.
    Bytes LeftUnproven(const Outcome& resume, const Trial& trial) const {
        const Bytes start = "zorvant-flatten: '" + trial.dst + "/";
        if (!Afresh() || resume.status != 1 || resume.err.compare(0, start.size(), start) != 0) return {};
        const Bytes name = Unshown(resume.err.substr(start.size(), resume.err.find('\'', start.size()) - start.size()));
        if (resume.err.find("' may be the run's copy of '") != Bytes::npos) return trial.dst + "/" + name;
        struct stat st {};
        if (GetParam().destination != Destination::ExfatFuse || ::lstat((trial.dst + "/" + name).c_str(), &st) != 0 ||
            st.st_size != 0 || resume.err.find("' was to go, and it is not a copy of it;") == Bytes::npos ||
            ReadFile(trial.journal).find("\t" + name + "\t") != Bytes::npos)
            return {};
        return trial.dst + "/" + name;
    }

    // A destination that numbers its files afresh on each mount, and is mounted again before each
    // resume and undo.
    bool Afresh() const {
        return GetParam().destination == Destination::ExfatFuse || GetParam().destination == Destination::Sshfs;
    }

    // Moves the file that a resume named out of the way, as its message asks, into a directory beside
    // the trial's: the bytes it holds stay, to be checked.
    void MoveAside(const Bytes& path) {
        const Bytes aside = Root() + "/aside";
        ::mkdir(aside.c_str(), 0700);
        const Bytes to = aside + "/" + std::to_string(asideCount_++);
        const Bytes bytes = ReadFile(path);
        WriteFile(to, bytes);
        ASSERT_EQ(ReadFile(to), bytes);
        ASSERT_EQ(::unlink(path.c_str()), 0) << path;
    }

    // What an undo after a remount leaves: the source as it was, and at the destination only files it
    // names as ones that may be the run's copies, each holding the bytes of the file put back at that
    // source (a copy whose source stood when its numbers were lost with the remount).
    void ExpectUndoneBut(const Trial& trial, const Tree& before, const Bytes& report) {
        EXPECT_EQ(Differences(before, List(trial.src)), "");
        const Bytes plain = Unshown(report);
        for (const auto& [relative, entry] : List(trial.dst)) {
            const Bytes line = "'" + trial.dst + relative + "' may be the run's copy of '" + trial.src;
            const std::size_t named = plain.find(line);
            EXPECT_NE(named, Bytes::npos) << relative << " left, and not named";
            if (named == Bytes::npos) continue;
            const std::size_t from = named + line.size();
            const Bytes source = plain.substr(from, plain.find('\'', from) - from);
            const auto original = before.find(source);
            EXPECT_TRUE(original != before.end() && original->second.bytes == entry.bytes)
                << relative << " left beside " << source << " without its bytes";
        }
        EXPECT_EQ(PrivateFiles({trial.src, trial.dst}), "");
    }

    // Every file moved aside holds the whole, or the start, of an original file's bytes.
    void ExpectAsideOfTheSource(const Tree& before) {
        for (int k = 0; k < asideCount_; ++k) {
            const Bytes bytes = ReadFile(Root() + "/aside/" + std::to_string(k));
            bool ofTheSource = false;
            for (const auto& [relative, entry] : FilesOf(before))
                if (bytes.size() <= entry.bytes.size() && entry.bytes.compare(0, bytes.size(), bytes) == 0)
                    ofTheSource = true;
            EXPECT_TRUE(ofTheSource) << "moved aside: " << bytes.size() << " bytes of no original";
        }
    }

    // How many whole runs are counted, and how often a trial that was not reached is made anew.
    static constexpr int CountingRuns = 3;

    Bytes srcBase_, dstBase_, big_;
    int asideCount_ = 0;
    std::unique_ptr<testsupport::OtherFilesystemDirectory> other_;
    std::unique_ptr<testsupport::ScratchVolume> volume_;
    std::unique_ptr<testsupport::SshfsMount> mount_;
};

// Killed at the point among the calls of the run, resumed; then the undo killed at the same point among
// its own calls, undone again. A FUSE destination is mounted afresh before each resume and undo: what
// the remount leaves unproven stays, named, and no byte is lost.
TEST_P(CrashPoint, ARunAndItsUndoKilledThereAreFinishedByResumeAndUndo) {
    std::map<Bytes, std::vector<long long>> runCalls, undoCalls;
    ASSERT_NO_FATAL_FAILURE(CountCalls(runCalls, undoCalls));
    const Bytes runCall = Named(Call(), runCalls);
    const Bytes undoCall = Named(Call(), undoCalls);
    const int runAt = NumberOf(runCall, runCalls, GetParam().point);
    const int undoAt = NumberOf(undoCall, undoCalls, GetParam().point);
    if (runAt == 0 && undoAt == 0) GTEST_SKIP() << "neither the run nor its undo calls " << Call() << " here";
    // A call made once or twice has fewer points than the row names: the row would repeat another one.
    for (Point earlier : {Point::First, Point::Middle}) {
        if (earlier != GetParam().point && GetParam().point != Point::InsideBigCopy &&
            static_cast<int>(earlier) < static_cast<int>(GetParam().point) &&
            NumberOf(runCall, runCalls, earlier) == runAt && NumberOf(undoCall, undoCalls, earlier) == undoAt)
            GTEST_SKIP() << "the same calls as the row of the point " << PointName(earlier);
    }
    SCOPED_TRACE("run killed at " + runCall + " " + std::to_string(runAt) + ", undo at " + undoCall + " " +
                 std::to_string(undoAt));
    Trial trial;
    Tree before;
    Outcome run;
    for (int attempt = 1;; ++attempt) {
        trial = NewTrial("trial-" + std::to_string(attempt));
        before = List(trial.src);
        run = RunFlatten(Root(), {"--jobs=1", "--journal", trial.journal, trial.src, trial.dst}, {},
                         runAt > 0 ? KillAt(runCall, runAt) : std::vector<Bytes>{});
        // A run whose threads batched its records more tightly than every counted run made fewer of the
        // calls, and finished before the kill: a fresh tree gives it the point again.
        if (runAt == 0 || run.status != 0 || attempt == CountingRuns) break;
        EndTrial(trial);
    }
    ASSERT_EQ(run.status, runAt > 0 ? 128 + SIGKILL : 0) << run.err;
    EXPECT_EQ(Lost(before, trial.src, trial.dst), "");
    if (runAt > 0) {
        ASSERT_NO_FATAL_FAILURE(Remount());
        const Outcome resume = RunFlatten(Root(), {"--resume", trial.journal});
        if (resume.status == 2 && Differences(before, List(trial.src)).empty() && FilesOf(List(trial.dst)).empty()) {
            // Killed before its journal's header was durable, the run moved nothing: run it anew.
            ::unlink(trial.journal.c_str());
            const Outcome again = RunFlatten(Root(), {"--journal", trial.journal, trial.src, trial.dst});
            ASSERT_EQ(again.status, 0) << again.err;
        } else {
            // Once the destination numbered its files afresh, a copy the kill left beside its source
            // may be the run's, but nothing proves it (nor, onto a stick, the empty file of a claim
            // that never became durable): it stays, named, with its source, and nothing is lost. The
            // user moves it out of the way and resumes again, as the message says, until the run is done.
            Outcome last = resume;
            for (Bytes left = LeftUnproven(last, trial); !left.empty(); left = LeftUnproven(last, trial)) {
                EXPECT_EQ(Lost(before, trial.src, trial.dst), "");
                ASSERT_LT(asideCount_, 64) << last.err;
                ASSERT_NO_FATAL_FAILURE(MoveAside(left));
                last = RunFlatten(Root(), {"--resume", trial.journal});
            }
            EXPECT_EQ(last.status, 0) << last.err;
        }
    }
    ExpectMoved(trial, before);
    ExpectAsideOfTheSource(before);

    ASSERT_NO_FATAL_FAILURE(Remount());
    if (undoAt > 0) {
        const Outcome undo = RunFlatten(Root(), {"--undo", trial.journal}, {}, KillAt(undoCall, undoAt));
        ASSERT_EQ(undo.status, 128 + SIGKILL) << undo.err;
        EXPECT_EQ(Lost(before, trial.src, trial.dst), "");
        ASSERT_NO_FATAL_FAILURE(Remount());
    }
    const Outcome undo = RunFlatten(Root(), {"--undo", trial.journal});
    if (Afresh() && undo.status == 3 && undo.err.find("' may be the run's copy of '") != Bytes::npos) {
        // A copy back the kill left beside the file at the destination, whose numbers the remount
        // took: both stay, the one at the destination named.
        ExpectUndoneBut(trial, before, undo.err);
    } else {
        EXPECT_EQ(undo.status, 0) << undo.err;
        ExpectUndone(trial, before);
    }
    EndTrial(trial);
}

// A stick keeps no permission bits: what its files report is the mount's own (0777 through exfat-fuse).
// An undo must still give each file back the mode it had at the source, or the user's private files come
// back open to everyone.
TEST(UndoOffExfat, PutsBackEachFileWithTheModeItHadAtTheSource) {
    const testsupport::ScratchVolume volume(testsupport::VolumeKind::ExfatFuse, 16 * MiB);
    if (volume.Root().empty()) GTEST_SKIP() << volume.Why();
    const Bytes root = testsupport::MakeUniqueDirectory();
    ASSERT_FALSE(root.empty());
    MakeDir(root + "/src");
    MakeDir(volume.At("dst"));
    const mode_t modes[] = {0600, 0640, 0644, 0755, 0444};
    for (mode_t mode : modes) {
        const Bytes path = root + "/src/f" + Octal(mode);
        WriteFile(path, Octal(mode));
        ::chmod(path.c_str(), mode);
    }
    const Tree before = List(root + "/src");
    ASSERT_EQ(RunFlatten(root, {"--journal", root + "/journal", root + "/src", volume.At("dst")}).status, 0);
    const Outcome undo = RunFlatten(root, {"--undo", root + "/journal"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Differences(before, List(root + "/src")), "");
    testsupport::RemoveTree(root);
}

// Every destination with every call that a run or an undo makes there, at every point.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (Destination destination :
         {Destination::AcrossFilesystems, Destination::OneFilesystem, Destination::ExfatFuse, Destination::Sshfs}) {
        for (const std::string& call : Calls) {
            // Within one filesystem every move is a rename: nothing is copied, linked or removed.
            if (destination == Destination::OneFilesystem && call != "fdatasync" && call != "renameat2" &&
                call != "write")
                continue;
            for (Point point : {Point::First, Point::Middle, Point::Last, Point::InsideBigCopy}) {
                // syncfs comes once per group; the big file's chunks are a copy's.
                if ((call == "syncfs" && point != Point::First) || (call != "copy" && point == Point::InsideBigCopy))
                    continue;
                rows.push_back({destination, call, point});
            }
        }
    }
    return rows;
}

std::string CrashPointName(const ::testing::TestParamInfo<Row>& info) {
    return RowName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Sweep, CrashPoint, ::testing::ValuesIn(Rows()), CrashPointName);

} // namespace
