// The recovery layer's outcomes as values: what a settling and an undo found, with the paths, before any front end words them.
#include "journal/Journal.h"
#include "journal/JournalFile.h"
#include "journal/Resume.h"
#include "journal/Undo.h"
#include "rtl/FileIdentity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Kind = journal::RecoveryNote::Kind;

std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A source tree, a destination and the journal of a run between them, in a temporary directory.
class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        char root[] = "/tmp/zorvant-recovery-XXXXXX";
        ASSERT_NE(::mkdtemp(root), nullptr);
        root_ = root;
        fs::create_directories(root_ / "src" / "a");
        fs::create_directories(root_ / "dst");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Source(const std::string& name) const { return root_ / "src" / "a" / name; }
    fs::path Destination(const std::string& name) const { return root_ / "dst" / name; }

    // Starts the journal's text with the header of a run under the policy.
    void Begin(journal::ConflictPolicy policy) {
        text_ = journal::FormatHeader({"zorvant test", "2026-12-19T00:00:00Z", 1, (root_ / "src").string(),
                                       (root_ / "dst").string(), policy, "_"});
    }
    // The intent of entry number for the source file as it stands.
    void Intend(std::uint64_t number, const std::string& name) {
        journal::AppendIntent(text_, number, Source(name).string(), *rtl::IdentityOf(Source(name).string()), name);
    }
    // The done record of entry number for the file at its name in the destination as it stands.
    void Done(std::uint64_t number, const std::string& name) {
        journal::AppendDone(text_, number, name, *rtl::IdentityOf(Destination(name).string()));
    }
    // The journal read back as an undo or a resume reads it.
    journal::Journal Load() {
        Write(root_ / "run.journal", text_);
        journal::JournalRefusal refusal;
        std::optional<journal::Journal> journal = journal::LoadJournal((root_ / "run.journal").string(), refusal);
        EXPECT_TRUE(journal.has_value()) << static_cast<int>(refusal.reason) << refusal.damage;
        return journal.value_or(journal::Journal{});
    }
    std::unique_ptr<journal::JournalWriter> Reopen(const journal::Journal& journal) {
        journal::JournalReopenFailure failure;
        auto writer = journal::ReopenJournal((root_ / "run.journal").string(), journal, failure);
        EXPECT_NE(writer, nullptr) << failure.cause;
        return writer;
    }

    fs::path root_;
    std::string text_;
};

struct ForeignCase {
    const char* what;
    journal::ConflictPolicy policy;
    const char* foreign; // what another program wrote at the entry's name after the kill
    bool stops;
    Kind kind;
};

// A kill after the intents and before any move; another program then saves a file at the entry's
// name. Nothing proves that file the run's: under stop the settling stops naming both, under number
// it notes both and the walk goes on; the file and the source stay as they are either way.
TEST_F(Recovery, AForeignFileAtAnEntrysNameIsFoundAsAValueAndEverythingStays) {
    const ForeignCase cases[] = {
        {"other bytes, stop", journal::ConflictPolicy::Stop, "USER DATA 2", true, Kind::NotACopy},
        {"the source's bytes, stop", journal::ConflictPolicy::Stop, "SOURCE 2", true, Kind::NotProvenCopy},
        {"other bytes, number", journal::ConflictPolicy::Number, "USER DATA 2", false, Kind::NotProvenLeft},
        {"the source's bytes, number", journal::ConflictPolicy::Number, "SOURCE 2", false, Kind::NotProvenLeft},
    };
    for (const ForeignCase& row : cases) {
        SCOPED_TRACE(row.what);
        fs::remove_all(root_ / "dst");
        fs::create_directories(root_ / "dst");
        Write(Source("x2"), "SOURCE 2");
        Begin(row.policy);
        Intend(1, "x2");
        Write(Destination("x2"), row.foreign);
        const journal::Journal journal = Load();
        const auto writer = Reopen(journal);
        const journal::SettleOutcome outcome = journal::SettleUnfinished(journal, *writer);
        const journal::RecoveryNote* note = nullptr;
        if (row.stops) {
            ASSERT_TRUE(outcome.stop.has_value());
            note = &*outcome.stop;
        } else {
            EXPECT_FALSE(outcome.stop.has_value());
            ASSERT_EQ(outcome.unproven.size(), 1u);
            note = &outcome.unproven[0];
        }
        EXPECT_EQ(note->kind, row.kind);
        EXPECT_EQ(note->path, Destination("x2").string());
        EXPECT_EQ(note->other, Source("x2").string());
        EXPECT_EQ(outcome.settled, 0u);
        EXPECT_EQ(Read(Destination("x2")), row.foreign);
        EXPECT_EQ(Read(Source("x2")), "SOURCE 2");
    }
}

// What an undo hears of: each entry it puts back, and each file it leaves, with their paths.
class Heard final : public journal::UndoObserver {
public:
    void PutBack(const rtl::Path& at, const rtl::Path& source) override { back.push_back({at, source}); }
    void Left(const journal::RecoveryNote& note) override { left.push_back(note); }
    void Noted(const journal::RecoveryNote& note) override { noted.push_back(note); }
    std::vector<std::pair<rtl::Path, rtl::Path>> back;
    std::vector<journal::RecoveryNote> left;
    std::vector<journal::RecoveryNote> noted;
};

// Two renamed entries; the second's file is replaced by another since. A dry run and the undo both
// tell the first put back and the second left as the value it is; only the undo moves anything.
TEST_F(Recovery, AnUndoTellsWhatItPutsBackAndWhatItLeaves) {
    Write(Source("x1"), "one");
    Write(Source("x2"), "two");
    Begin(journal::ConflictPolicy::Stop);
    Intend(1, "x1");
    Intend(2, "x2");
    fs::rename(Source("x1"), Destination("x1"));
    fs::rename(Source("x2"), Destination("x2"));
    Done(1, "x1");
    Done(2, "x2");
    fs::remove(Destination("x2"));
    Write(Destination("x2"), "someone else's");
    const journal::Journal journal = Load();

    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "undo");
        const auto writer = dry ? nullptr : Reopen(journal);
        Heard heard;
        journal::PutBackRun(journal, writer.get(), heard);
        ASSERT_EQ(heard.back.size(), 1u);
        EXPECT_EQ(heard.back[0].first, Destination("x1").string());
        EXPECT_EQ(heard.back[0].second, Source("x1").string());
        ASSERT_EQ(heard.left.size(), 1u);
        EXPECT_EQ(heard.left[0].kind, Kind::LeftNotTheMovedFile);
        EXPECT_EQ(heard.left[0].path, Destination("x2").string());
        EXPECT_EQ(heard.left[0].other, Source("x2").string());
        EXPECT_TRUE(heard.noted.empty());
        EXPECT_EQ(fs::exists(Source("x1")), !dry);
        EXPECT_EQ(fs::exists(Destination("x1")), dry);
        EXPECT_EQ(Read(Destination("x2")), "someone else's");
        EXPECT_FALSE(fs::exists(Source("x2")));
    }
}

} // namespace
