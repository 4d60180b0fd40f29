// What other programs can do to a file or a directory while the engine holds it: write it, rename a new
// version over it, rename the directory the walk is inside; each tried by a second process (cmd.exe) at
// the moment the engine holds it, which a callback of the engine marks.
#include "FmxUtils/FmxUtils.h"
#include "Win32Tree.h"
#include "rtl/Exception.h"
#include "rtl/FileServices.h"
#include "rtl/WideText.h"
#include "walk/Walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using wintest::FileBytes;
using wintest::Names;

// Runs a command line through cmd.exe, a second process, and waits for it; its exit status.
DWORD RunCommand(const std::string& command) {
    std::wstring line = L"cmd.exe /c " + rtl::Widen(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << command << ": error " << GetLastError();
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// A group's control that acts once, at the copy's first report of progress: the source is held then
// (between two chunks of the system's copy, or once the copy is whole where the system reports none).
class ActAtFirstProgress final : public rtl::MoveControl {
public:
    explicit ActAtFirstProgress(std::function<void()> act, bool stop = false) : act_(std::move(act)), stop_(stop) {}
    void Progress(std::uint64_t bytesCopied) override {
        reported = bytesCopied;
        if (!act_) return;
        acted = true;
        std::exchange(act_, nullptr)();
    }
    bool StopRequested() override { return stop_ && acted; }
    bool acted = false;
    std::uint64_t reported = 0; // the bytes the last report counted

private:
    std::function<void()> act_;
    bool stop_;
};

// A drive on another filesystem, which tools/test-windows maps when the machine has one.
class HeldAcross : public testsupport::CrossFilesystemTest {
protected:
    void Move(const rtl::Path& source, const rtl::Path& destination, rtl::MoveControl& control) {
        rtl::MoveGroup group(&control);
        FmxUtils::RelocateFile(source, destination, group);
        FmxUtils::CompleteMoves(group);
    }
};

TEST_F(HeldAcross, SourceAnotherProgramWritesIsNotMovedAndNothingIsLeftThere) {
    const rtl::Path source = At("busy.log");
    ASSERT_TRUE(wintest::PutFile(source, "being written"));
    const HANDLE writer = CreateFileW(wintest::Wide(source).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_THROW(FmxUtils::RelocateFile(source, Other("busy.log")), rtl::EFOpenError);
    CloseHandle(writer);
    EXPECT_TRUE(Names(OtherRoot()).empty());
    EXPECT_EQ(FileBytes(source), "being written");
}

TEST_F(HeldAcross, NewVersionRenamedOverTheSourceDuringItsCopyIsRefusedAndKept) {
    const std::string original(300000, 'o');
    const rtl::Path source = At("report.doc");
    const rtl::Path newer = At("report.new");
    ASSERT_TRUE(wintest::PutFile(source, original));
    ASSERT_TRUE(wintest::PutFile(newer, "the newer version"));
    DWORD renamed = 0;
    ActAtFirstProgress control([&] {
        // What an editor does on save, and what a logger does: both refused while the copy holds the source.
        renamed = RunCommand("move /y \"" + newer + "\" \"" + source + "\" >NUL 2>&1");
        // cmd's status after a refused redirection differs between systems: what it did shows in the bytes.
        RunCommand("echo more>>\"" + source + "\" 2>NUL");
    });
    Move(source, Other("report.doc"), control);
    ASSERT_TRUE(control.acted) << "the copy reported no progress";
    // The group's count: every byte of the copy, told by the time it is in place.
    EXPECT_EQ(control.reported, original.size());
    EXPECT_NE(renamed, 0u);
    EXPECT_EQ(FileBytes(Other("report.doc")), original);
    EXPECT_FALSE(testsupport::Exists(source));
    EXPECT_EQ(FileBytes(newer), "the newer version");
    EXPECT_EQ(Names(OtherRoot()), std::vector<std::string>{"report.doc"});
}

TEST_F(HeldAcross, StopRequestedDuringTheCopyLeavesTheSourceAndNoCopy) {
    const std::string bytes(300000, 's');
    const rtl::Path source = At("big.bin");
    ASSERT_TRUE(wintest::PutFile(source, bytes));
    ActAtFirstProgress control([] {}, true);
    EXPECT_THROW(Move(source, Other("big.bin"), control), rtl::MoveStopped);
    ASSERT_TRUE(control.acted) << "the copy reported no progress";
    EXPECT_TRUE(Names(OtherRoot()).empty());
    EXPECT_EQ(FileBytes(source), bytes);
}

// An observer that acts once, when the walk is about to move the first entry of a level it holds.
class ActWhenRelocating final : public walk::WalkObserver {
public:
    explicit ActWhenRelocating(std::function<void()> act) : act_(std::move(act)) {}
    void Relocating(const rtl::Path&) override {
        if (act_) std::exchange(act_, nullptr)();
    }

private:
    std::function<void()> act_;
};

class HeldLevel : public wintest::ScratchDir {};

TEST_F(HeldLevel, DirectoryTheWalkIsInsideRefusesARenameFromAnotherProgram) {
    const rtl::Path source = Dir("src");
    Dir("src\\inner");
    File("src\\inner\\a.txt", "a");
    File("src\\inner\\b.txt", "b");
    const rtl::Path destination = Dir("out");
    DWORD renamedInner = 0, renamedTop = 0;
    ActWhenRelocating observer([&] {
        renamedInner = RunCommand("move \"" + source + "\\inner\" \"" + At("elsewhere") + "\" >NUL 2>&1");
        renamedTop = RunCommand("move \"" + source + "\" \"" + At("elsewhere-too") + "\" >NUL 2>&1");
    });
    walk::checkf(source, walk::FixedDestination(destination), &observer);
    EXPECT_NE(renamedInner, 0u);
    EXPECT_NE(renamedTop, 0u);
    EXPECT_FALSE(testsupport::Exists(At("elsewhere")));
    EXPECT_FALSE(testsupport::Exists(At("elsewhere-too")));
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Names(source), std::vector<std::string>{"inner"});
    // Once the walk has let go, the directory is anyone's to rename.
    EXPECT_EQ(RunCommand("move \"" + source + "\\inner\" \"" + At("elsewhere") + "\" >NUL 2>&1"), 0u);
}

} // namespace
