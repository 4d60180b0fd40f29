// The GO command and its run state, once for every toolkit.
#include "app/GoCommand.h"

RunStateValue RunState = RunStateValue::Initial;

namespace app {

void FormCreate() {
    RunState = RunStateValue::Ready;
}

void Button1Click(MainWindowSteps& window) {
    if (RunState == RunStateValue::Done) {
        // The same route as the close box: the main window closes and the message loop ends with 0.
        window.CloseMainWindow();
        return;
    }
    // Painted now: the run that follows lets no window message through until it ends.
    window.ShowButtonCaption(kCaptionMoving);
    const rtl::Path source = window.SourceDirectory();
    window.checkf(source);
    window.RereadFileList(1);
    window.RereadFileList(2);
    window.ShowButtonCaption(kCaptionDone);
    RunState = RunStateValue::Done;
}

} // namespace app
