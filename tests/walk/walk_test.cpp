// The walk's algorithm: flattening, skipped dot entries, errors passing out, the destination read anew.
#include "walk/Walk.h"

#include "FmxUtils/FmxUtils.h"
#include "rtl/ResStrings.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using testsupport::ErrorOf;
using testsupport::Exists;
using testsupport::Join;
using testsupport::ListNames;
using testsupport::MakeDir;
using testsupport::ReadFile;
using testsupport::WriteFile;

using Names = std::vector<rtl::Path>;

// The text in the system's encoding, the one the path bytes inside it are in.
std::string CreateError(const rtl::Path& path) {
    return "EFCreateError: " + rtl::ToSystemText("ﾌｧｲﾙ ") + path + rtl::ToSystemText(" を作成できません");
}

// Records every entry the walk is about to relocate (checking that it still stands then) and every
// directory it passes over; asks to stop once stopAfter entries have been relocated.
class RecordingObserver final : public walk::WalkObserver {
public:
    void Relocating(const rtl::Path& source) override {
        seen.push_back(source);
        allStoodThere = allStoodThere && Exists(source);
    }
    bool StopRequested() override { return seen.size() >= stopAfter; }
    void PassedOver(const rtl::Path& directory, int systemError) override {
        passedOver.push_back(directory);
        errors.push_back(systemError);
    }
    Names seen;
    bool allStoodThere = true;
    std::size_t stopAfter = SIZE_MAX;
    Names passedOver;
    std::vector<int> errors;
};

// A destination provider that counts how often its text is read.
class CountingDestination final : public walk::DestinationDirectory {
public:
    explicit CountingDestination(rtl::Path directory) : directory_(std::move(directory)) {}
    rtl::Path OpenedDirectory() const override {
        ++reads;
        return directory_;
    }
    mutable int reads = 0;

private:
    rtl::Path directory_;
};

class WalkTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        src = At("src");
        dst = At("dst");
        MakeDir(src);
        MakeDir(dst);
    }
    rtl::Path src;
    rtl::Path dst;
};

TEST_F(WalkTest, FlattensTheTreeAndLeavesItsDirectoriesEmpty) {
    WriteFile(Join(src, "a"), "A");
    MakeDir(Join(src, "d1"));
    WriteFile(Join(Join(src, "d1"), "b"), "B");
    MakeDir(Join(Join(src, "d1"), "d2"));
    WriteFile(Join(Join(Join(src, "d1"), "d2"), "c"), "C");
    RecordingObserver observer;

    walk::checkf(src, walk::FixedDestination(dst), &observer);

    EXPECT_EQ(ListNames(dst), (Names{"a", "b", "c"}));
    EXPECT_EQ(ReadFile(Join(dst, "c")), "C");
    EXPECT_EQ(ListNames(src), (Names{"d1"}));
    EXPECT_EQ(ListNames(Join(src, "d1")), (Names{"d2"}));
    EXPECT_EQ(ListNames(Join(Join(src, "d1"), "d2")), (Names{}));
    std::sort(observer.seen.begin(), observer.seen.end());
    EXPECT_EQ(observer.seen,
              (Names{Join(src, "a"), Join(Join(src, "d1"), "b"), Join(Join(Join(src, "d1"), "d2"), "c")}));
    EXPECT_TRUE(observer.allStoodThere);
}

TEST_F(WalkTest, ReadsTheDestinationAnewForEveryEntryDotEntriesIncluded) {
    WriteFile(Join(src, "a"), "A");
    MakeDir(Join(src, "d"));
    WriteFile(Join(Join(src, "d"), "b"), "B");
    const CountingDestination destination(dst);
    walk::checkf(src, destination);
    // Two levels of ".", ".." and their entries (a, d; b): the text is read before the dot test; and
    // once before the walk, for the run lock of the destination.
    EXPECT_EQ(destination.reads, 1 + 2 * 2 + 3);
    EXPECT_EQ(ListNames(dst), (Names{"a", "b"}));
}

TEST_F(WalkTest, AnEmptyOrMissingSourceChangesNothing) {
    RecordingObserver observer;
    EXPECT_EQ(walk::checkf(src, walk::FixedDestination(dst), &observer), walk::WalkEnd::Completed);
    // An empty directory is no directory passed over; a missing one is, with the system's reason.
    EXPECT_TRUE(observer.passedOver.empty());
    EXPECT_EQ(walk::checkf(At("missing"), walk::FixedDestination(dst), &observer), walk::WalkEnd::Completed);
    EXPECT_TRUE(observer.seen.empty());
    EXPECT_EQ(observer.passedOver, (Names{At("missing")}));
    ASSERT_EQ(observer.errors.size(), 1u);
    EXPECT_NE(observer.errors[0], 0);
    EXPECT_EQ(ListNames(Root()), (Names{"dst", "src"}));
}

TEST_F(WalkTest, AStopRequestEndsTheWalkBetweenEntries) {
    for (const char* name : {"a", "b", "c", "d"}) WriteFile(Join(src, name), name);
    MakeDir(Join(src, "sub"));
    WriteFile(Join(Join(src, "sub"), "e"), "e");
    RecordingObserver observer;
    observer.stopAfter = 2;
    EXPECT_EQ(walk::checkf(src, walk::FixedDestination(dst), &observer), walk::WalkEnd::Stopped);
    EXPECT_EQ(observer.seen.size(), 2u);
    // The two entries handed on were moved; everything else stays where it was.
    EXPECT_EQ(ListNames(dst).size(), 2u);
    for (const rtl::Path& source : observer.seen) EXPECT_FALSE(Exists(source)) << source;
    EXPECT_EQ(ListNames(src).size() + ListNames(Join(src, "sub")).size(), 4u);
}

// A step that records what it is handed and moves nothing, as a dry run would.
class RecordingStep final : public walk::EntryStep {
public:
    void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup&) override {
        handed.push_back(entry.path + " -> " + destination);
        names.push_back(entry.name);
        attributes.push_back(rtl::GetEntryAttributes(entry));
    }
    Names handed;
    Names names;
    std::vector<rtl::AttributeWord> attributes;
};

TEST_F(WalkTest, AStepOfItsOwnTakesThePlaceOfTheRelocation) {
    WriteFile(Join(src, "a"), "A");
    MakeDir(Join(src, "d"));
    WriteFile(Join(Join(src, "d"), "b"), "B");
    RecordingStep step;
    EXPECT_EQ(walk::checkf(src, walk::FixedDestination(dst), nullptr, &step), walk::WalkEnd::Completed);
    std::sort(step.handed.begin(), step.handed.end());
    EXPECT_EQ(step.handed,
              (Names{Join(src, "a") + " -> " + Join(dst, "a"), Join(Join(src, "d"), "b") + " -> " + Join(dst, "b")}));
    std::sort(step.names.begin(), step.names.end());
    EXPECT_EQ(step.names, (Names{"a", "b"}));
    // The entry can be examined through what the step is handed, relative to its level.
    for (const rtl::AttributeWord word : step.attributes) EXPECT_EQ(word & rtl::faDirectory, 0u);
    EXPECT_EQ(ListNames(dst), (Names{}));
    EXPECT_EQ(ReadFile(Join(Join(src, "d"), "b")), "B");
}

// A step with a read-ahead that moves what it is handed and checks it against what it was told
// ahead: every entry announced, handed on in the announced order, the next batch only once the
// last one was handed on (while moving: before the first of the batch before it is handed on).
class AheadStep final : public walk::EntryStep {
public:
    AheadStep(std::size_t ahead, rtl::Path root, bool whileMoving = false)
        : ahead_(ahead), root_(std::move(root)), whileMoving_(whileMoving) {}
    std::size_t ReadAhead() const override { return ahead_; }
    bool AheadWhileMoving() const override { return whileMoving_; }
    void Ahead(const Names& sources) override {
        const std::size_t waiting = whileMoving_ && !batches.empty() ? batches.back() : 0;
        batches.push_back(sources.size());
        inOrder = inOrder && handed.size() + waiting == announced.size();
        for (const rtl::Path& source : sources) {
            allStoodThere = allStoodThere && Exists(source);
            announced.push_back(Relative(source));
        }
    }
    void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) override {
        handed.push_back(Relative(entry.path));
        inOrder = inOrder && handed.size() <= announced.size() && announced[handed.size() - 1] == handed.back();
        FmxUtils::RelocateFile(entry, destination, group);
    }
    Names announced;
    Names handed;
    std::vector<std::size_t> batches;
    bool inOrder = true;
    bool allStoodThere = true;

private:
    rtl::Path Relative(const rtl::Path& path) const { return path.substr(root_.size() + 1); }
    std::size_t ahead_;
    rtl::Path root_;
    bool whileMoving_;
};

class ReadAheadWalkTest : public WalkTest, public ::testing::WithParamInterface<std::size_t> {};

// Files beside, above and below directories; empty directories; a chain deeper than the read-ahead;
// siblings whose entries together exceed it.
void BuildMixedTree(const rtl::Path& root) {
    WriteFile(Join(root, "a"), "a");
    MakeDir(Join(root, "d1"));
    WriteFile(Join(Join(root, "d1"), "x"), "x");
    MakeDir(Join(Join(root, "d1"), "e"));
    WriteFile(Join(Join(Join(root, "d1"), "e"), "z"), "z");
    MakeDir(Join(Join(root, "d1"), "empty"));
    WriteFile(Join(Join(root, "d1"), "y"), "y");
    MakeDir(Join(root, "d2"));
    rtl::Path chain = root;
    for (int level = 0; level < 7; ++level) {
        chain = Join(chain, "c");
        MakeDir(chain);
        WriteFile(Join(chain, "f" + std::to_string(level)), "f");
    }
    for (const char* wide : {"w1", "w2", "w3"}) {
        MakeDir(Join(root, wide));
        for (const char* name : {"p", "q", "r"}) WriteFile(Join(Join(root, wide), std::string(wide) + name), name);
    }
    WriteFile(Join(root, "b"), "b");
}

TEST_P(ReadAheadWalkTest, HandsOnInTheWalksOwnOrderEveryEntryAnnouncedBeforeItMoves) {
    // The same tree walked without a read-ahead gives the order the walk must keep.
    const rtl::Path twin = At("twin");
    const rtl::Path twinDst = At("twin-dst");
    MakeDir(twin);
    MakeDir(twinDst);
    BuildMixedTree(twin);
    BuildMixedTree(src);
    RecordingObserver reference;
    walk::checkf(twin, walk::FixedDestination(twinDst), &reference);
    Names order;
    for (const rtl::Path& source : reference.seen) order.push_back(source.substr(twin.size() + 1));
    ASSERT_EQ(order.size(), 21u);

    AheadStep step(GetParam(), src);
    EXPECT_EQ(walk::checkf(src, walk::FixedDestination(dst), nullptr, &step), walk::WalkEnd::Completed);

    EXPECT_EQ(step.handed, order);
    EXPECT_EQ(step.announced, order);
    EXPECT_TRUE(step.inOrder);
    EXPECT_TRUE(step.allStoodThere);
    for (const std::size_t batch : step.batches) EXPECT_LE(batch, GetParam());
    // A read-ahead as large as the tree announces it whole, across all its levels, at once.
    if (GetParam() >= order.size()) EXPECT_EQ(step.batches, (std::vector<std::size_t>{order.size()}));
    EXPECT_EQ(ListNames(dst), ListNames(twinDst));
    EXPECT_EQ(ListNames(dst).size(), 21u);
}

TEST_P(ReadAheadWalkTest, WhileMovingTellsOfTheNextBatchBeforeTheOneBeforeItMovesInTheSameOrder) {
    const rtl::Path twin = At("twin");
    const rtl::Path twinDst = At("twin-dst");
    MakeDir(twin);
    MakeDir(twinDst);
    BuildMixedTree(twin);
    BuildMixedTree(src);
    RecordingObserver reference;
    walk::checkf(twin, walk::FixedDestination(twinDst), &reference);
    Names order;
    for (const rtl::Path& source : reference.seen) order.push_back(source.substr(twin.size() + 1));

    AheadStep step(GetParam(), src, true);
    EXPECT_EQ(walk::checkf(src, walk::FixedDestination(dst), nullptr, &step), walk::WalkEnd::Completed);

    EXPECT_EQ(step.handed, order);
    EXPECT_EQ(step.announced, order);
    EXPECT_TRUE(step.inOrder) << "a batch told of too early or too late";
    EXPECT_TRUE(step.allStoodThere);
    for (const std::size_t batch : step.batches) EXPECT_LE(batch, GetParam());
    EXPECT_EQ(ListNames(dst), ListNames(twinDst));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadAheadWalkTest, ::testing::Values(1, 2, 5, 4096));

// What a killed run can leave: a source set aside just before it went, a copy being built under a
// temporary name. The walk leaves them where they are, with and without a read-ahead; names that only
// look alike are the user's and move.
TEST_P(ReadAheadWalkTest, PassesByTheEnginesOwnFilesAndMovesTheirLookalikes) {
    const Names own{".zorvant-copy-6-0123456789abcdef-7", ".zorvant-copy-6-7", ".zorvant-gone-1234-0",
                    ".zorvant-move-45-12", ".zorvant-move-45-fedcba9876543210-0"};
    const Names lookalikes{".zorvant-gone-",
                           ".zorvant-gone-1-0123456789abcdef-2",
                           ".zorvant-gone-12",
                           ".zorvant-gone-12-",
                           ".zorvant-gone-x-0",
                           ".zorvant-move-1-2.txt",
                           ".zorvant-move-45-0123456789ABCDEF-1",
                           ".zorvant-move-45-0123456789abcde-1",
                           ".zorvant-move-45-0123456789abcdef-",
                           ".zorvant-notes",
                           "zorvant-gone-1-0"};
    const auto build = [&](const rtl::Path& root) {
        MakeDir(Join(root, "d"));
        for (const rtl::Path& name : own) WriteFile(Join(Join(root, "d"), name), name);
        for (const rtl::Path& name : lookalikes) WriteFile(Join(root, name), name);
    };
    build(src);
    AheadStep step(GetParam(), src);
    EXPECT_EQ(walk::checkf(src, walk::FixedDestination(dst), nullptr, &step), walk::WalkEnd::Completed);
    EXPECT_EQ(ListNames(Join(src, "d")), own);
    EXPECT_EQ(ListNames(dst), lookalikes);
    for (const rtl::Path& name : own)
        EXPECT_EQ(std::count(step.announced.begin(), step.announced.end(), "d/" + name), 0);
    // The walk without a read-ahead, the window's, alike.
    const rtl::Path plain = At("plain");
    const rtl::Path plainDst = At("plain-dst");
    MakeDir(plain);
    MakeDir(plainDst);
    build(plain);
    EXPECT_EQ(walk::checkf(plain, walk::FixedDestination(plainDst)), walk::WalkEnd::Completed);
    EXPECT_EQ(ListNames(Join(plain, "d")), own);
    EXPECT_EQ(ListNames(plainDst), lookalikes);
}

TEST_F(WalkTest, TrimsOneTrailingSeparatorOfTheSource) {
    WriteFile(Join(src, "a"), "A");
    walk::checkf(src + rtl::PathDelim, walk::FixedDestination(dst));
    EXPECT_EQ(ListNames(dst), (Names{"a"}));
}

TEST_F(WalkTest, ANameTakenBeforeTheRunStopsItWithBothFilesUnchanged) {
    WriteFile(Join(src, "f"), "new");
    WriteFile(Join(dst, "f"), "old");
    EXPECT_EQ(ErrorOf([&] { walk::checkf(src, walk::FixedDestination(dst)); }), CreateError(Join(dst, "f")));
    EXPECT_EQ(ReadFile(Join(src, "f")), "new");
    EXPECT_EQ(ReadFile(Join(dst, "f")), "old");
}

TEST_F(WalkTest, ANameTakenByTheSameRunStopsItAtTheSecondFile) {
    MakeDir(Join(src, "d1"));
    MakeDir(Join(src, "d2"));
    WriteFile(Join(Join(src, "d1"), "f"), "one");
    WriteFile(Join(Join(src, "d2"), "f"), "two");
    EXPECT_EQ(ErrorOf([&] { walk::checkf(src, walk::FixedDestination(dst)); }), CreateError(Join(dst, "f")));
    // Whichever the search met first was moved; the other stays where it was.
    const std::string moved = ReadFile(Join(dst, "f"));
    ASSERT_TRUE(moved == "one" || moved == "two") << moved;
    const rtl::Path left = Join(Join(src, moved == "one" ? "d2" : "d1"), "f");
    EXPECT_EQ(ReadFile(left), moved == "one" ? "two" : "one");
    EXPECT_EQ(ListNames(Join(src, moved == "one" ? "d1" : "d2")), (Names{}));
}

TEST_F(WalkTest, SourceAndDestinationTheSameBringsSubdirectoryFilesUp) {
    WriteFile(Join(src, "top"), "T");
    MakeDir(Join(src, "d"));
    WriteFile(Join(Join(src, "d"), "low"), "L");
    walk::checkf(src, walk::FixedDestination(src));
    EXPECT_EQ(ListNames(src), (Names{"d", "low", "top"}));
    EXPECT_EQ(ReadFile(Join(src, "top")), "T");
    EXPECT_EQ(ListNames(Join(src, "d")), (Names{}));
}

TEST_F(WalkTest, ADestinationInsideTheSourceCompletes) {
    const rtl::Path inner = Join(src, "inner");
    MakeDir(inner);
    WriteFile(Join(src, "a"), "A");
    MakeDir(Join(src, "d"));
    WriteFile(Join(Join(src, "d"), "b"), "B");
    walk::checkf(src, walk::FixedDestination(inner));
    EXPECT_EQ(ListNames(inner), (Names{"a", "b"}));
    EXPECT_EQ(ListNames(src), (Names{"d", "inner"}));
}

TEST_F(WalkTest, AReadOnlyFileThatCannotBeRenamedStopsTheRunWithCantMove) {
    WriteFile(Join(src, "f"), "new");
    testsupport::SetReadOnly(Join(src, "f"), true);
    WriteFile(Join(dst, "f"), "old");
    EXPECT_EQ(ErrorOf([&] { walk::checkf(src, walk::FixedDestination(dst)); }),
              "EFCantMove: Cannot quentarix " + Join(src, "f"));
    EXPECT_EQ(ReadFile(Join(src, "f")), "new");
    EXPECT_EQ(ReadFile(Join(dst, "f")), "old");
}

} // namespace
