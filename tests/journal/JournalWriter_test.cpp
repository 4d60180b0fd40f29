// The journal's writer against a sink that fails: whatever call fails, the journal keeps exactly its durable records.
#include "journal/Journal.h"
#include "journal/JournalWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

enum class Call { None, Append, Sync };

// What a journal file holds, and what of it is durable; both outlive the writer that owns the sink.
// The writer syncs on a thread of its own while it appends: each call holds the disk alone.
struct Disk {
    std::mutex mutex;
    std::string file;
    std::string durable;
    int appends = 0;
    int syncs = 0;
};

// A sink in memory whose kth call of one kind fails, as a full disk or a lost write-back does: a
// failed append leaves half of its bytes, a failed sync makes nothing durable.
class FailingSink final : public journal::JournalSink {
public:
    FailingSink(Disk& disk, Call failing, int k) : disk_(disk), failing_(failing), k_(k) {}
    int Append(std::string_view bytes) override {
        const std::lock_guard<std::mutex> lock(disk_.mutex);
        if (++disk_.appends == k_ && failing_ == Call::Append) {
            disk_.file += bytes.substr(0, bytes.size() / 2);
            return ENOSPC;
        }
        disk_.file += bytes;
        return 0;
    }
    int Sync() override {
        const std::lock_guard<std::mutex> lock(disk_.mutex);
        if (++disk_.syncs == k_ && failing_ == Call::Sync) return EIO;
        disk_.durable = disk_.file;
        return 0;
    }
    int Truncate(std::uint64_t size) override {
        const std::lock_guard<std::mutex> lock(disk_.mutex);
        disk_.file.resize(size);
        disk_.durable = disk_.file;
        return 0;
    }

private:
    Disk& disk_;
    Call failing_;
    int k_;
};

std::string Record(int k) {
    return "intent\t" + std::to_string(k) + "\t/src/f" + std::to_string(k) + "\t1\t2\t3\t4\t644\tf" +
           std::to_string(k) + "\n";
}

// Writes a header and 30 records in each of the writer's ways (appended and synced, appended
// durably, formatted and made durable ahead on its threads, written at once and made durable on its
// thread) until a call raises; what was acknowledged durable,
// and whether anything raised.
bool WriteRecords(journal::JournalWriter& writer, std::string& acknowledged, std::string& all) {
    const std::string header = "zorvant-journal\t2\n";
    acknowledged.clear();
    all = header;
    for (int k = 1; k <= 30; ++k) all += Record(k);
    try {
        writer.AppendDurably(header);
        acknowledged = header;
        std::string pending;
        for (int k = 1; k <= 30; ++k) {
            const std::string record = Record(k);
            switch (k % 4) {
            case 0:
                writer.AppendDurably(record);
                acknowledged += pending + record;
                pending.clear();
                break;
            case 1:
                writer.Append(record);
                pending += record;
                if (k % 2 == 0) {
                    writer.Sync();
                    acknowledged += pending;
                    pending.clear();
                }
                break;
            case 2: {
                const std::uint64_t ticket = writer.AppendDurablyAhead([record](std::string& out) { out += record; });
                writer.AwaitDurable(ticket);
                acknowledged += pending + record;
                pending.clear();
                break;
            }
            case 3: {
                const std::uint64_t ticket = writer.WriteDurablyAhead(record);
                writer.AwaitDurable(ticket);
                acknowledged += pending + record;
                pending.clear();
                break;
            }
            }
        }
        writer.Sync();
        acknowledged += pending;
        return false;
    } catch (const journal::JournalWriteError&) {
        return true;
    }
}

TEST(JournalWriterTest, AFailedAppendOrSyncAtAnyRecordLeavesExactlyTheDurableRecords) {
    // The calls a whole run makes, each of which is failed in turn.
    Disk clean;
    std::string acknowledged, all;
    {
        journal::JournalWriter writer(std::make_unique<FailingSink>(clean, Call::None, 0), "journal", 0);
        ASSERT_FALSE(WriteRecords(writer, acknowledged, all));
    }
    ASSERT_EQ(clean.file, all);
    ASSERT_EQ(clean.durable, all);
    for (const Call call : {Call::Append, Call::Sync}) {
        const int calls = call == Call::Append ? clean.appends : clean.syncs;
        ASSERT_GT(calls, 10);
        for (int k = 1; k <= calls; ++k) {
            SCOPED_TRACE(std::string(call == Call::Append ? "append " : "sync ") + std::to_string(k));
            Disk disk;
            journal::JournalWriter writer(std::make_unique<FailingSink>(disk, call, k), "journal", 0);
            ASSERT_TRUE(WriteRecords(writer, acknowledged, all));
            // Cut back to what was durable, whole records only, every one acknowledged among them.
            EXPECT_EQ(disk.file, disk.durable);
            EXPECT_EQ(all.compare(0, disk.file.size(), disk.file), 0);
            EXPECT_TRUE(disk.file.empty() || disk.file.back() == '\n');
            EXPECT_EQ(disk.file.compare(0, acknowledged.size(), acknowledged), 0) << "an acknowledged record was lost";
            // Broken for good: a later sync cannot stand for what a failed one lost.
            EXPECT_THROW(writer.AppendDurably(Record(99)), journal::JournalWriteError);
            EXPECT_EQ(disk.file, disk.durable);
        }
    }
}

} // namespace
