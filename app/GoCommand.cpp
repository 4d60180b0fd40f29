// The GO command and its run state, once for every toolkit.
#include "app/GoCommand.h"

int RunState = 0;

namespace app {

void FormCreate() { RunState = 1; }

void Button1Click(MainWindowSteps& window) {
    if (RunState == 2) {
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
    RunState = 2;
}

} // namespace app
