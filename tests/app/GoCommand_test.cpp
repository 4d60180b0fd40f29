// The GO command's steps and run state, on a window that records what it is asked to do.
#include "app/GoCommand.h"

#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each step; the step named in failAt raises an error as a failing walk or re-read does.
class RecordingWindow final : public app::MainWindowSteps {
public:
    void ShowButtonCaption(std::string_view shown) override {
        Step("caption " + std::string(shown));
        caption = shown;
    }
    rtl::Path SourceDirectory() const override {
        steps.push_back("source");
        return "/src";
    }
    void checkf(const rtl::Path& source) override { Step("checkf " + source); }
    void RereadFileList(int column) override { Step("reread " + std::to_string(column)); }
    void CloseMainWindow() override { Step("close"); }

    std::string failAt;
    std::string caption = "GO";
    mutable std::vector<std::string> steps;

private:
    void Step(const std::string& step) {
        steps.push_back(step);
        if (step == failAt) throw rtl::EFCreateError("ﾌｧｲﾙ /dst/a を作成できません");
    }
};

class GoCommandTest : public testing::Test {
protected:
    void SetUp() override {
        RunState = RunStateValue::Initial;
        app::FormCreate();
    }
    void TearDown() override { RunState = RunStateValue::Initial; }
};

const std::vector<std::string> kRun = {"caption 移動中", "source",   "checkf /src",
                                       "reread 1",       "reread 2", "caption 終了"};

TEST_F(GoCommandTest, FormCreateEntersTheReadyState) {
    EXPECT_EQ(RunState, RunStateValue::Ready);
}

TEST_F(GoCommandTest, ACompletedRunThenAPressThatOnlyCloses) {
    RecordingWindow window;
    app::Button1Click(window);
    EXPECT_EQ(window.steps, kRun);
    EXPECT_EQ(window.caption, "終了");
    EXPECT_EQ(RunState, RunStateValue::Done);

    window.steps.clear();
    app::Button1Click(window);
    EXPECT_EQ(window.steps, std::vector<std::string>{"close"});
    EXPECT_EQ(RunState, RunStateValue::Done);
}

TEST_F(GoCommandTest, EveryStateButDoneStartsARun) {
    for (const int state : {0, 1, 3, -1}) {
        RunState = static_cast<RunStateValue>(state);
        RecordingWindow window;
        app::Button1Click(window);
        EXPECT_EQ(window.steps, kRun) << state;
        EXPECT_EQ(RunState, RunStateValue::Done);
    }
}

// An error leaves the handler at once: the later steps do not run, the caption stays, the state is
// ready again for the next press.
struct FailureCase {
    const char* failAt;
    std::size_t stepsRun;
};

class GoCommandFailureTest : public GoCommandTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(GoCommandFailureTest, LeavesTheCaptionAndTheReadyState) {
    RecordingWindow window;
    window.failAt = GetParam().failAt;
    EXPECT_THROW(app::Button1Click(window), rtl::EFCreateError);
    EXPECT_EQ(window.steps, std::vector<std::string>(kRun.begin(), kRun.begin() + GetParam().stepsRun));
    EXPECT_EQ(window.caption, "移動中");
    EXPECT_EQ(RunState, RunStateValue::Ready);

    // The next press walks again.
    window.failAt.clear();
    window.steps.clear();
    app::Button1Click(window);
    EXPECT_EQ(window.steps, kRun);
    EXPECT_EQ(RunState, RunStateValue::Done);
}

INSTANTIATE_TEST_SUITE_P(Steps, GoCommandFailureTest,
                         testing::Values(FailureCase{"checkf /src", 3}, FailureCase{"reread 1", 4},
                                         FailureCase{"reread 2", 5}));

} // namespace
