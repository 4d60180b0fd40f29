// The GO command and its run state, once for every toolkit: what a press does, step by step.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <string_view>

/// The values of the run state, a 32-bit integer. Only Done is ever tested: any other value is ready.
enum class RunStateValue : std::int32_t {
    Initial = 0, ///< at program load, before FormCreate has run
    Ready = 1,   ///< FormCreate has run: a press of GO starts a run
    Done = 2,    ///< a run has completed: a press of GO closes the main window
};

/// The run state of the whole program. A failed run leaves it as it was.
extern RunStateValue RunState;

namespace app {

/// Button1's captions after its first (UTF-8): during a run and after a failed one, after a completed run.
inline constexpr std::string_view kCaptionMoving = "移動中";
inline constexpr std::string_view kCaptionDone = "終了";

/// What a toolkit's main window does for the GO command.
class MainWindowSteps {
public:
    virtual ~MainWindowSteps() = default;
    /// Sets Button1's caption and paints the button at once, without dispatching any window message.
    virtual void ShowButtonCaption(std::string_view caption) = 0;
    /// The source of a run: the OpenedDirectory of DirectoryListBox1.
    virtual rtl::Path SourceDirectory() const = 0;
    /// The walk: moves every file beneath source into DirectoryListBox2's directory; errors pass out.
    virtual void checkf(const rtl::Path& source) = 0;
    /// RereadFiles on FileListBox1 (column 1) or FileListBox2 (column 2); errors pass out.
    virtual void RereadFileList(int column) = 0;
    /// The close request of the main window, which ends the message loop with 0.
    virtual void CloseMainWindow() = 0;
};

/// OnCreate of Form1: enters the ready state.
void FormCreate();

/// OnClick of Button1: in the done state closes the main window; otherwise shows "移動中", walks the
/// source, re-reads both file lists, shows "終了" and enters the done state. An error of the walk or of a
/// re-read leaves at once, the caption staying "移動中" and the state ready.
void Button1Click(MainWindowSteps& window);

} // namespace app
