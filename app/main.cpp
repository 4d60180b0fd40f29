// Start-up of zorvant: the application object, the main window and the message loop.
#include "app/TForm1.h"
#include "components/TApplication.h"
#include "rtl/Process.h"


#include <memory>

int main(int argc, char** argv) {
    // A run walks one open directory per level of the source tree.
    rtl::RaiseOpenFileLimit();
    // The program takes no arguments of its own; Qt's platform options are consumed by the object.
    components::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(ApplicationTitle());
    application.setWindowIcon(ApplicationIcon());
    // Lets a desktop match the running window to the installed launcher entry and its icon.
    application.setDesktopFileName(QStringLiteral("zorvant"));

    // The main window is created hidden and shown as the message loop starts.
    auto form = std::make_unique<TForm1>();
    form->show();
    const int status = application.Run();
    return status;
}
