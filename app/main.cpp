// Start-up of zorvant: the application object, the main window and the message loop.
#include "app/TForm1.h"
#include "components/TApplication.h"
#include "rtl/Process.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The toolkit's own handler, and what it was told while the application object was being made.
QtMessageHandler toolkitHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> startupMessages;

// Without a display the toolkit ends the process with abort() and blames its installation. Its words
// are held back until the application object stands: a failure then says what the program needs,
// and ends with the status of an ordinary failure.
void OnStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        startupMessages.emplace_back(type, message);
        return;
    }
    static_cast<void>(context);
    std::fputs("zorvant: the window needs a display (a desktop session; over ssh, ssh -X), and none can be "
               "opened; zorvant-flatten does the same run without one\n",
               stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    // A run walks one open directory per level of the source tree.
    rtl::RaiseOpenFileLimit();
    toolkitHandler = qInstallMessageHandler(OnStartupMessage);
    // The program takes no arguments of its own; Qt's platform options are consumed by the object.
    components::TApplication application(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    for (const auto& [type, message] : std::exchange(startupMessages, {}))
        toolkitHandler(type, QMessageLogContext(), message);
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
