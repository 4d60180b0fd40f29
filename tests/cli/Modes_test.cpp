// The command line's modes on real trees: the conflict policies, and the dry run held against a real run.
#include "tests/support/FlattenRun.h"
#include "tests/support/Volumes.h"

#include <set>

namespace {

using namespace clitest;

struct PolicyCase {
    const char* label;
    std::vector<Bytes> options;
    int status;
    // For each moved file, by its unique content: the names it may arrive under (which of two files of
    // one name the walk meets first is the system's order).
    std::map<Bytes, std::set<Bytes>> arrivals;
    std::vector<Bytes> skipped; // contents of the files that must stay where they are
    std::size_t arriving;       // how many files reach the destination
};

void PrintTo(const PolicyCase& row, std::ostream* os) {
    *os << row.label;
}

class ConflictPolicyTest : public FlattenTest, public ::testing::WithParamInterface<PolicyCase> {};

// Two files of one name in the tree, a name and its first number already taken in the destination,
// and a dot file whose name is taken: what each policy names them, and that nothing is replaced.
TEST_P(ConflictPolicyTest, NamesEachEntryAndReplacesNothing) {
    MakeDir(src_ + "/a");
    MakeDir(src_ + "/b");
    MakeDir(src_ + "/c");
    WriteFile(src_ + "/a/x.txt", "a-x");
    WriteFile(src_ + "/b/x.txt", "b-x");
    WriteFile(src_ + "/y", "new-y");
    WriteFile(src_ + "/c/.profile", "c-profile");
    WriteFile(dst_ + "/y", "old-y");
    WriteFile(dst_ + "/y (2)", "old-y2");
    WriteFile(dst_ + "/.profile", "old-profile");
    std::vector<Bytes> args = GetParam().options;
    args.insert(args.end(), {src_, dst_});

    const Outcome run = RunFlatten(root_, args);

    EXPECT_EQ(run.status, GetParam().status) << run.err;
    const std::map<Bytes, Bytes> arrived = Snapshot(dst_);
    // What stood there stays, byte for byte.
    EXPECT_EQ(arrived.at("/y"), "old-y");
    EXPECT_EQ(arrived.at("/y (2)"), "old-y2");
    EXPECT_EQ(arrived.at("/.profile"), "old-profile");
    std::set<Bytes> contents;
    for (const auto& [name, content] : arrived) {
        if (content.rfind("old-", 0) == 0) continue;
        contents.insert(content);
        ASSERT_EQ(GetParam().arrivals.count(content), 1u) << content << " arrived as " << name;
        EXPECT_EQ(GetParam().arrivals.at(content).count(name.substr(1)), 1u) << content << " arrived as " << name;
    }
    EXPECT_EQ(contents.size(), GetParam().arriving);
    // Every file stayed or moved: none lost, none doubled.
    std::vector<Bytes> stayed;
    for (const auto& [name, content] : Snapshot(src_))
        if (content != "<dir>") stayed.push_back(content);
    EXPECT_EQ(stayed.size() + contents.size(), 4u);
    for (const Bytes& content : GetParam().skipped) {
        EXPECT_NE(std::find(stayed.begin(), stayed.end(), content), stayed.end()) << content << " moved";
        EXPECT_NE(run.err.find("zorvant-flatten: skipped, its name is taken: "), Bytes::npos) << run.err;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Policies, ConflictPolicyTest, ::testing::Values(
    PolicyCase{"Number", {"--on-conflict=number"}, 0,
               {{"a-x", {"x.txt", "x (2).txt"}}, {"b-x", {"x.txt", "x (2).txt"}}, {"new-y", {"y (3)"}},
                {"c-profile", {".profile (2)"}}},
               {}, 4},
    PolicyCase{"Path", {"--on-conflict=path"}, 0,
               {{"a-x", {"x.txt", "a_x.txt"}}, {"b-x", {"x.txt", "b_x.txt"}}, {"new-y", {"y (3)"}},
                {"c-profile", {"c_.profile"}}},
               {}, 4},
    PolicyCase{"PathWithSeparator", {"--on-conflict", "path", "--path-separator", " - "}, 0,
               {{"a-x", {"x.txt", "a - x.txt"}}, {"b-x", {"x.txt", "b - x.txt"}}, {"new-y", {"y (3)"}},
                {"c-profile", {"c - .profile"}}},
               {}, 4},
    // One of the two x.txt arrives; the other, y and .profile stay.
    PolicyCase{"Skip", {"--on-conflict=skip"}, 3, {{"a-x", {"x.txt"}}, {"b-x", {"x.txt"}}}, {"new-y", "c-profile"}, 1}),
    [](const ::testing::TestParamInfo<PolicyCase>& row) { return row.param.label; });
// clang-format on

TEST_F(FlattenTest, SkipListsEverySkippedEntry) {
    MakeDir(src_ + "/d");
    WriteFile(src_ + "/d/p", "new-p");
    WriteFile(src_ + "/q", "new-q");
    WriteFile(dst_ + "/p", "old-p");
    WriteFile(dst_ + "/q", "old-q");

    const Outcome run = RunFlatten(root_, {"--on-conflict=skip", src_, dst_});

    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("zorvant-flatten: skipped, its name is taken: " + src_ + "/d/p\n"), Bytes::npos) << run.err;
    EXPECT_NE(run.err.find("zorvant-flatten: skipped, its name is taken: " + src_ + "/q\n"), Bytes::npos) << run.err;
    EXPECT_EQ(ReadFile(src_ + "/d/p"), "new-p");
    EXPECT_EQ(ReadFile(dst_ + "/p"), "old-p");
}

TEST_F(FlattenTest, ANameLongerThanTheFilesystemTakesIsAnErrorNotACut) {
    // 250 bytes fit; numbered " (2)" makes 254; the path-derived name "dd…_" + 250 does not fit in 255.
    const Bytes name(250, 'n');
    MakeDir(src_ + "/" + Bytes(10, 'd'));
    WriteFile(src_ + "/" + Bytes(10, 'd') + "/" + name, "new");
    WriteFile(dst_ + "/" + name, "old");

    // Foreseen by the dry run, for the same reason.
    const Outcome dry = RunFlatten(root_, {"--dry-run", "--on-conflict=path", src_, dst_});
    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.err.find(Bytes("(") + std::strerror(ENAMETOOLONG) + "): cannot create file"), Bytes::npos) << dry.err;
    const Outcome run = RunFlatten(root_, {"--on-conflict=path", src_, dst_});

    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(Cause(ENAMETOOLONG)), Bytes::npos) << run.err;
    EXPECT_EQ(ReadFile(src_ + "/" + Bytes(10, 'd') + "/" + name), "new");
    EXPECT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{{"/" + name, "old"}}));
}

// The dry run's list: the source and destination of each entry that would move, in walk order.
std::vector<std::pair<Bytes, Bytes>> ListedMoves(const Bytes& out) {
    std::vector<std::pair<Bytes, Bytes>> moves;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const Bytes line = out.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        moves.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        start = end + 1;
    }
    return moves;
}

// Many files of one name under --on-conflict=number: each looks at the names after the last one an
// earlier file found taken or took, never at every number from 2 again (which cost the square of the
// files). A number taken in the destination before the run is still passed by, and the dry run names
// every file as the run does.
TEST_F(FlattenTest, ManyEqualNamesAreNumberedWithOneLookEach) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    constexpr int files = 300;
    for (int d = 0; d < files; ++d) {
        MakeDir(src_ + "/d" + std::to_string(d));
        WriteFile(src_ + "/d" + std::to_string(d) + "/copyright", std::to_string(d));
    }
    WriteFile(dst_ + "/copyright (7)", "old");
    const Bytes log = root_ + "/calls.log";

    const Outcome dry = RunFlatten(root_, {"--dry-run", "--on-conflict=number", src_, dst_});
    const Outcome run = RunFlatten(root_, {"--on-conflict=number", src_, dst_}, {},
                                   {"strace", "-f", "-qq", "-o", log, "-e", "trace=newfstatat,statx,lstat,stat"});

    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<Bytes> foreseen;
    for (const auto& [source, target] : ListedMoves(dry.out)) foreseen.insert(target.substr(dst_.size() + 1));
    std::set<Bytes> arrived;
    for (const auto& [name, content] : Snapshot(dst_))
        if (content != "old") arrived.insert(name.substr(1));
    std::set<Bytes> expected{"copyright"};
    for (int n = 2; n <= files + 1; ++n)
        if (n != 7) expected.insert("copyright (" + std::to_string(n) + ")");
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(foreseen, expected);
    EXPECT_EQ(ReadFile(dst_ + "/copyright (7)"), "old");
    // Looks at names in the destination: a few per file, not one per earlier file.
    std::size_t looks = 0;
    const Bytes calls = ReadFile(log);
    for (std::size_t at = calls.find(dst_ + "/copyright"); at != Bytes::npos;
         at = calls.find(dst_ + "/copyright", at + 1))
        ++looks;
    EXPECT_LT(looks, 4u * files);
}

struct DirectoryAtNameCase {
    const char* label;
    std::vector<Bytes> options;
    int status;
    std::map<Bytes, Bytes> arrived; // the destination's files afterwards, the directory's included
    Bytes said;                     // what the run says before its summary
};

void PrintTo(const DirectoryAtNameCase& row, std::ostream* os) {
    *os << row.label;
}

class DirectoryAtNameTest : public FlattenTest, public ::testing::WithParamInterface<DirectoryAtNameCase> {};

// A directory standing at an entry's name is a taken name under every policy: nothing is copied into
// it, the dry run foresees the run, the summary counts what moved, and an undo leaves the destination
// as it was. Two entries of that name, across a journaled run.
TEST_P(DirectoryAtNameTest, IsATakenNameAndNothingGoesIntoIt) {
    MakeDir(src_ + "/a");
    MakeDir(src_ + "/b");
    WriteFile(src_ + "/a/name", "a-name");
    WriteFile(src_ + "/b/name", "b-name");
    MakeDir(dst_ + "/name");
    const std::map<Bytes, Bytes> before = Snapshot(src_);
    std::vector<Bytes> args = GetParam().options;
    args.insert(args.end(), {src_, dst_});
    std::vector<Bytes> dryArgs{"--dry-run"};
    dryArgs.insert(dryArgs.end(), args.begin(), args.end());
    std::vector<Bytes> runArgs{"--journal", root_ + "/run.journal"};
    runArgs.insert(runArgs.end(), args.begin(), args.end());

    const Outcome dry = RunFlatten(root_, dryArgs);
    const Outcome run = RunFlatten(root_, runArgs);

    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_EQ(dry.status, run.status) << dry.err;
    // Which of a/name and b/name the walk meets first is the system's order: names and contents are
    // compared apart, and what is said line by line, the first entry being either.
    const std::map<Bytes, Bytes> arrived = Snapshot(dst_);
    std::set<Bytes> names, expectedNames;
    std::multiset<Bytes> contents, expectedContents;
    for (const auto& [name, content] : arrived) names.insert(name), contents.insert(content);
    for (const auto& [name, content] : GetParam().arrived) expectedNames.insert(name), expectedContents.insert(content);
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(contents, expectedContents);
    const auto lines = [&](Bytes text, const Bytes& first) {
        for (const Bytes& part : {Bytes("SRC/FIRST"), Bytes("SRC"), Bytes("DST")}) {
            const Bytes by = part == "DST" ? dst_ : part == "SRC" ? src_ : src_ + "/" + first;
            for (std::size_t at = text.find(part); at != Bytes::npos; at = text.find(part))
                text.replace(at, part.size(), by);
        }
        std::multiset<Bytes> split;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            split.insert(text.substr(at, end - at));
            at = end + 1;
        }
        return split;
    };
    const std::multiset<Bytes> said = lines(BeforeSummary(run.err), "");
    EXPECT_TRUE(said == lines(GetParam().said, "a/name") || said == lines(GetParam().said, "b/name")) << run.err;
    // The summary counts the entries that arrived, as the dry run's count does.
    std::size_t files = 0;
    for (const auto& [name, content] : arrived)
        if (content != "<dir>") ++files;
    const Bytes count = std::to_string(files) + (files == 1 ? " entry" : " entries");
    EXPECT_EQ(SummaryLine(run.err).rfind("zorvant-flatten: moved " + count + ",", 0), 0u) << run.err;
    EXPECT_NE(dry.err.find("dry run: " + count + " would be moved"), Bytes::npos) << dry.err;
    EXPECT_EQ(ListedMoves(dry.out).size(), files) << dry.out;

    const Outcome undo = RunFlatten(root_, {"--undo", root_ + "/run.journal"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Snapshot(src_), before);
    EXPECT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{{"/name", "<dir>"}}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Policies, DirectoryAtNameTest, ::testing::Values(
    DirectoryAtNameCase{"Stop", {}, 1, {{"/name", "<dir>"}},
                        "zorvant-flatten: cannot create file DST/name.\n"
                        "zorvant-flatten: " + Bytes(std::strerror(EEXIST)) + ": the name of SRC/FIRST, which stays where it is\n"},
    DirectoryAtNameCase{"Skip", {"--on-conflict=skip"}, 3,
                        {{"/name", "<dir>"}},
                        "zorvant-flatten: skipped, its name is taken: SRC/a/name\n"
                        "zorvant-flatten: skipped, its name is taken: SRC/b/name\n"},
    DirectoryAtNameCase{"Number", {"--on-conflict=number"}, 0,
                        {{"/name", "<dir>"}, {"/name (2)", "a-name"}, {"/name (3)", "b-name"}}, ""},
    DirectoryAtNameCase{"Path", {"--on-conflict=path"}, 0,
                        {{"/name", "<dir>"}, {"/a_name", "a-name"}, {"/b_name", "b-name"}}, ""}),
    [](const ::testing::TestParamInfo<DirectoryAtNameCase>& row) { return row.param.label; });
// clang-format on

// Where a case's destination lies.
enum class Destination {
    Plain,        // dst beside src
    SmallTmpfs,   // a 64 KiB memory filesystem of its own
    Exfat,        // an exFAT volume through FUSE: no links, names compared without case
    Source,       // SOURCE itself
    InsideSource, // SOURCE/out
};

struct PredictionCase {
    const char* label;
    bool across; // the source on another filesystem (/dev/shm) than the destination
    std::vector<Bytes> options;
    std::function<void(const Bytes& src, const Bytes& dst)> build;
    Destination destination = Destination::Plain;
    bool unprivileged = false; // both runs as user 65534, who owns the tree
    bool sourceKept = false;   // SOURCE itself is root's (0755): its entries may not leave it
};

void PrintTo(const PredictionCase& row, std::ostream* os) {
    *os << row.label;
}

class DryRunTest : public FlattenTest, public ::testing::WithParamInterface<PredictionCase> {};

// What the dry run lists is what the real run moves, to the same names; where the run stops, the dry run
// gives its very message, and both end with the same status. The dry run touches nothing.
TEST_P(DryRunTest, PredictsTheRealRun) {
    const PredictionCase& c = GetParam();
    Bytes source = src_;
    std::optional<testsupport::OtherFilesystemDirectory> other;
    if (c.across) {
        other.emplace(root_);
        if (other->Path().empty()) GTEST_SKIP() << other->Why();
        source = other->Path();
    }
    if (c.unprivileged && ::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    Bytes dst = dst_;
    std::optional<testsupport::ScratchVolume> volume;
    if (c.destination == Destination::SmallTmpfs || c.destination == Destination::Exfat) {
        if (c.destination == Destination::SmallTmpfs) volume.emplace(testsupport::VolumeKind::SmallTmpfs, 64 << 10);
        else volume.emplace(testsupport::VolumeKind::ExfatFuse, 16 << 20);
        if (volume->Root().empty()) GTEST_SKIP() << volume->Why();
        dst = volume->Root();
    } else if (c.destination == Destination::Source) {
        dst = source;
    } else if (c.destination == Destination::InsideSource) {
        dst = source + "/out";
        MakeDir(dst);
    }
    c.build(source, dst);
    if (c.unprivileged) {
        for (const Bytes& path : {root_, source, dst}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
        ASSERT_EQ(::system(("chown -R 65534:65534 '" + source + "' '" + dst + "'").c_str()), 0);
        if (c.sourceKept) ASSERT_EQ(::chown(source.c_str(), 0, 0), 0);
        // Read-only last, once its owner is the one who runs; "root-owned" stays another user's.
        for (const auto& [relative, content] : Snapshot(source)) {
            if (relative.find("/ro") == 0 && content == "<dir>")
                ASSERT_EQ(::chmod((source + relative).c_str(), 0555), 0);
            if (relative.size() >= 11 && relative.compare(relative.size() - 11, 11, "/root-owned") == 0)
                ASSERT_EQ(::chown((source + relative).c_str(), 0, 0), 0);
            if (relative == "/sticky")
                ASSERT_TRUE(::chown((source + relative).c_str(), 0, 0) == 0 &&
                            ::chmod((source + relative).c_str(), 01777) == 0);
        }
    }
    const auto inChild = [&c] {
        if (c.unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                               ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(126);
    };
    std::vector<Bytes> args = c.options;
    args.insert(args.end(), {source, dst});
    std::vector<Bytes> dryArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    const std::map<Bytes, Bytes> sourceBefore = Snapshot(source);
    const std::map<Bytes, Bytes> destinationBefore = Snapshot(dst);

    const Outcome dry = RunFlatten(root_, dryArgs, inChild);
    const std::map<Bytes, Bytes> sourceAfterDry = Snapshot(source);
    const std::map<Bytes, Bytes> destinationAfterDry = Snapshot(dst);
    const Outcome real = RunFlatten(root_, args, inChild);
    if (c.unprivileged) ASSERT_EQ(::system(("chmod -R u+w '" + source + "'").c_str()), 0);
    ASSERT_NE(dry.status, 126) << "could not become an unprivileged user";

    EXPECT_EQ(sourceAfterDry, sourceBefore);
    EXPECT_EQ(destinationAfterDry, destinationBefore);
    EXPECT_EQ(dry.status, real.status) << "dry run: " << dry.err << "real run: " << real.err;
    // Each listed entry left its source and stands at its listed destination with its content.
    const std::vector<std::pair<Bytes, Bytes>> listed = ListedMoves(dry.out);
    const std::map<Bytes, Bytes> sourceAfter = Snapshot(source);
    const std::map<Bytes, Bytes> destinationAfter = Snapshot(dst);
    std::set<Bytes> moved;
    for (const auto& [from, to] : listed) {
        const Bytes relative = from.substr(source.size());
        moved.insert(relative);
        EXPECT_EQ(sourceAfter.count(relative), 0u) << from << " was listed but stayed";
        ASSERT_EQ(to.rfind(dst + "/", 0), 0u) << to;
        const auto arrived = destinationAfter.find(to.substr(dst.size()));
        ASSERT_NE(arrived, destinationAfter.end()) << to;
        EXPECT_EQ(arrived->second, sourceBefore.at(relative)) << to;
    }
    // Nothing else arrived in the destination: no copy of an entry that stayed.
    for (const auto& [relative, content] : destinationAfter) {
        if (destinationBefore.count(relative) != 0) continue;
        const bool listedThere = std::any_of(listed.begin(), listed.end(),
                                             [&](const auto& move) { return move.second == dst + relative; });
        EXPECT_TRUE(listedThere || dst == source || content == "<dir>") << relative << " arrived but was not listed";
    }
    // The run counts what it moved: the entries listed, those moved before a stop among them.
    const Bytes summary = SummaryLine(real.err);
    if (dst != source)
        EXPECT_EQ(summary.rfind("zorvant-flatten: moved " + std::to_string(listed.size()) +
                                    (listed.size() == 1 ? " entry," : " entries,"),
                                0),
                  0u)
            << real.err;
    // Nothing else left the source (what stands in a destination inside it stays there).
    for (const auto& [relative, content] : sourceBefore) {
        const bool inDestination = dst != source && (source + relative).rfind(dst + "/", 0) == 0 &&
                                   (source + relative).find('/', dst.size() + 1) == Bytes::npos;
        if (content != "<dir>" && sourceAfter.count(relative) == 0 && !inDestination) {
            EXPECT_EQ(moved.count(relative), 1u) << relative << " moved but was not listed";
        }
    }
    if (real.status == 1) {
        // The real run's message is its first line after what it said of metadata the destination
        // dropped (which no dry run foresees); the dry run's last before its summary.
        const Bytes dropped = "zorvant-flatten: the destination cannot hold ";
        std::size_t first = 0;
        while (real.err.compare(first, dropped.size(), dropped) == 0) first = real.err.find('\n', first) + 1;
        const Bytes message = real.err.substr(first, real.err.find('\n', first) + 1 - first);
        const Bytes predicted = BeforeSummary(dry.err);
        ASSERT_GE(predicted.size(), message.size());
        EXPECT_EQ(predicted.substr(predicted.size() - message.size()), message) << dry.err;
    }
}

void TakenNames(const Bytes& src, const Bytes& dst) {
    MakeDir(src + "/sub");
    WriteFile(src + "/sub/taken", "new");
    WriteFile(src + "/free", "free");
    WriteFile(dst + "/taken", "old");
}

void SameRunCollision(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    MakeDir(src + "/one");
    MakeDir(src + "/two");
    WriteFile(src + "/one/same", "first");
    WriteFile(src + "/two/same", "second");
    WriteFile(src + "/other", "other");
}

void ReadOnlyTaken(const Bytes& src, const Bytes& dst) {
    WriteFile(src + "/locked", "new");
    ASSERT_EQ(::chmod((src + "/locked").c_str(), 0444), 0);
    WriteFile(src + "/free", "free");
    WriteFile(dst + "/locked", "old");
}

void FifoAndLink(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("../elsewhere", (src + "/link").c_str()), 0);
    WriteFile(src + "/plain", "plain");
}

void ADirectoryOfTheName(const Bytes& src, const Bytes& dst) {
    WriteFile(src + "/report", "new");
    MakeDir(dst + "/report");
    WriteFile(dst + "/report/report", "old");
}

void OneMebibyte(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    WriteFile(src + "/small", "small");
    WriteFile(src + "/big", Bytes(1 << 20, 'b'));
}

// Files at the top and below, some of them already in the destination when it lies inside SOURCE.
void FilesAtEveryLevel(const Bytes& src, const Bytes& dst) {
    WriteFile(src + "/top", "top");
    MakeDir(src + "/sub");
    WriteFile(src + "/sub/deep", "deep");
    if (dst != src) WriteFile(dst + "/there", "there");
}

void ReadOnlyDirectory(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    WriteFile(src + "/top", "top");
    MakeDir(src + "/ro");
    WriteFile(src + "/ro/inside", "inside");
}

// A directory of another user's, which the run may enter but not take entries out of.
void AnotherUsersDirectory(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    MakeDir(src + "/root-owned");
    WriteFile(src + "/root-owned/held", "held");
}

// A directory anyone may write with the sticky bit set, holding a file of another user's: the run may
// read the file but not take it out.
void AnotherUsersFileInAStickyDirectory(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    MakeDir(src + "/sticky");
    WriteFile(src + "/sticky/root-owned", "held");
}

void ALink(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    ASSERT_EQ(::symlink("target", (src + "/link").c_str()), 0);
}

void NamesDifferingInCase(const Bytes& src, const Bytes& dst) {
    WriteFile(src + "/Report.TXT", "arriving");
    WriteFile(dst + "/report.txt", "there");
}

void TwoNamesDifferingInCase(const Bytes& src, const Bytes& dst) {
    static_cast<void>(dst);
    MakeDir(src + "/a");
    MakeDir(src + "/b");
    WriteFile(src + "/a/Notes", "first");
    WriteFile(src + "/b/notes", "second");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Trees, DryRunTest, ::testing::Values(
    PredictionCase{"TakenName", false, {}, TakenNames},
    PredictionCase{"TakenNameAcross", true, {}, TakenNames},
    PredictionCase{"TakenNameSkip", false, {"--on-conflict=skip"}, TakenNames},
    PredictionCase{"TakenNameNumber", true, {"--on-conflict=number"}, TakenNames},
    PredictionCase{"SameRunCollision", false, {}, SameRunCollision},
    PredictionCase{"SameRunCollisionPath", false, {"--on-conflict=path"}, SameRunCollision},
    PredictionCase{"ReadOnlyTakenAcross", true, {}, ReadOnlyTaken},
    PredictionCase{"FifoAndLink", false, {}, FifoAndLink},
    PredictionCase{"FifoAndLinkAcross", true, {}, FifoAndLink},
    PredictionCase{"DirectoryOfTheNameTaken", false, {}, ADirectoryOfTheName},
    PredictionCase{"TooLittleFreeSpace", false, {}, OneMebibyte, Destination::SmallTmpfs},
    PredictionCase{"DestinationIsTheSource", false, {}, FilesAtEveryLevel, Destination::Source},
    PredictionCase{"DestinationIsTheSourceNumber", false, {"--on-conflict=number"}, FilesAtEveryLevel,
                   Destination::Source},
    PredictionCase{"DestinationInsideTheSource", false, {}, FilesAtEveryLevel, Destination::InsideSource},
    PredictionCase{"DestinationInsideTheSourceNumber", false, {"--on-conflict=number"}, FilesAtEveryLevel,
                   Destination::InsideSource},
    PredictionCase{"ReadOnlyDirectoryUnprivileged", false, {}, ReadOnlyDirectory, Destination::Plain, true},
    PredictionCase{"ReadOnlyDirectoryUnprivilegedAcross", true, {}, ReadOnlyDirectory, Destination::Plain, true},
    PredictionCase{"AnotherUsersDirectoryUnprivileged", false, {}, AnotherUsersDirectory, Destination::Plain, true},
    PredictionCase{"AnotherUsersDirectoryUnprivilegedAcross", true, {}, AnotherUsersDirectory, Destination::Plain,
                   true},
    PredictionCase{"UnwritableSourceUnprivileged", false, {}, FilesAtEveryLevel, Destination::Plain, true, true},
    PredictionCase{"UnwritableSourceUnprivilegedAcross", true, {}, FilesAtEveryLevel, Destination::Plain, true, true},
    PredictionCase{"AnotherUsersFileInAStickyDirectoryUnprivileged", false, {}, AnotherUsersFileInAStickyDirectory,
                   Destination::Plain, true},
    PredictionCase{"AnotherUsersFileInAStickyDirectoryUnprivilegedAcross", true, {},
                   AnotherUsersFileInAStickyDirectory, Destination::Plain, true},
    PredictionCase{"LinkOntoExfat", true, {}, ALink, Destination::Exfat},
    PredictionCase{"NameDifferingInCaseOntoExfat", true, {}, NamesDifferingInCase, Destination::Exfat},
    PredictionCase{"NameDifferingInCaseOntoExfatNumber", true, {"--on-conflict=number"}, NamesDifferingInCase,
                   Destination::Exfat},
    PredictionCase{"TwoNamesDifferingInCaseOntoExfat", true, {}, TwoNamesDifferingInCase, Destination::Exfat}),
    [](const ::testing::TestParamInfo<PredictionCase>& row) { return row.param.label; });
// clang-format on

TEST_F(FlattenTest, DryRunWithNullSeparatesFieldsAndRecordsWithNul) {
    WriteFile(src_ + "/tab\there", "t");
    WriteFile(src_ + "/line\nbreak", "l");

    const Outcome dry = RunFlatten(root_, {"--dry-run", "-0", src_, dst_});

    EXPECT_EQ(dry.status, 0) << dry.err;
    std::set<Bytes> records;
    std::size_t start = 0;
    while (start < dry.out.size()) {
        const std::size_t a = dry.out.find('\0', start);
        const std::size_t b = dry.out.find('\0', a + 1);
        ASSERT_NE(b, Bytes::npos) << "an odd number of fields";
        records.insert(dry.out.substr(start, a - start) + "|" + dry.out.substr(a + 1, b - a - 1));
        start = b + 1;
    }
    EXPECT_EQ(records, (std::set<Bytes>{src_ + "/tab\there|" + dst_ + "/tab\there",
                                        src_ + "/line\nbreak|" + dst_ + "/line\nbreak"}));
    EXPECT_EQ(Snapshot(dst_).size(), 0u);
}

// To a pipe as on a terminal: a tab or a line end in a name is written escaped, so that each entry
// stays one line of two fields, and a backslash of a name too, so that no name reads as another's
// escape; -0 (above) keeps the bytes.
TEST_F(FlattenTest, DryRunListToAPipeIsOneEntryALine) {
    WriteFile(src_ + "/tab\there", "t");
    WriteFile(src_ + "/tab\\there", "b");
    WriteFile(src_ + "/line\nbreak", "l");
    WriteFile(src_ + "/escape\x1b[2J", "e");

    const Outcome dry = RunFlatten(root_, {"--dry-run", src_, dst_});

    EXPECT_EQ(dry.status, 0) << dry.err;
    std::set<Bytes> lines;
    std::size_t start = 0;
    while (start < dry.out.size()) {
        const std::size_t end = dry.out.find('\n', start);
        ASSERT_NE(end, Bytes::npos) << "the list does not end in a line end";
        lines.insert(dry.out.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(lines, (std::set<Bytes>{src_ + "/tab\\there\t" + dst_ + "/tab\\there",
                                      src_ + "/tab\\\\there\t" + dst_ + "/tab\\\\there",
                                      src_ + "/line\\nbreak\t" + dst_ + "/line\\nbreak",
                                      src_ + "/escape\\x1B[2J\t" + dst_ + "/escape\\x1B[2J"}));
}

TEST_F(FlattenTest, DryRunNamesEveryConflictAndTheDestinationInsideTheSource) {
    MakeDir(src_ + "/one");
    MakeDir(src_ + "/two");
    WriteFile(src_ + "/one/a", "1");
    WriteFile(src_ + "/two/a", "2");
    WriteFile(src_ + "/b", "new");
    MakeDir(src_ + "/out");
    WriteFile(src_ + "/out/b", "");
    const Bytes inside = src_ + "/out";

    const Outcome dry = RunFlatten(root_, {"--dry-run", src_, inside});

    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.err.find("the destination lies inside the source"), Bytes::npos) << dry.err;
    EXPECT_NE(dry.err.find("its name is taken by an earlier entry of this run"), Bytes::npos) << dry.err;
    EXPECT_NE(dry.err.find("conflict: " + src_ + "/b (its name is taken in the destination)"), Bytes::npos) << dry.err;
}

} // namespace
