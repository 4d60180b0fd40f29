// The application object: title, main window, message loop and the default display of errors.
#pragma once

#include "components/InputFence.h"

#include <QApplication>

#include <exception>
#include <functional>

namespace components {

/// Wraps QApplication: every error that escapes an event handler is shown in the error box and the
/// message loop goes on. The windows scale themselves to the screen; Qt scales by a device pixel ratio
/// only where QT_ENABLE_HIGHDPI_SCALING asks for it.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    /// Nothing to prepare beyond construction; kept as the first step of start-up.
    void Initialize();

    /// The application title: the caption of every error box and the program's task-bar text.
    QString Title() const;
    void SetTitle(const QString& title);

    /// Shows the error in the modal error box (stop icon, one OK button, titled with Title()).
    void ShowException(const std::exception& error);

    /// Runs the message loop until the main window closes; the process's exit status.
    int Run();

    /// Dispatches an event inside a catch-all that hands errors to ShowException; drops the mouse and
    /// keyboard input stamped before the last DropInputOfRun.
    bool notify(QObject* receiver, QEvent* event) override;

    /// Called as a run ends (completed or failed): the input the user gave while the run held the window
    /// is not acted on afterwards.
    void DropInputOfRun();

private:
    InputFence fence_;
    // Only where events carry the window system's clock; test platforms stamp them by a counter.
    bool clockStamped_ = false;
};

/// Runs an event handler as the message dispatch does: an error that escapes it is shown in the error
/// box and the event counts as handled (rethrown when no application object exists). Every handler
/// bound to a Qt signal goes through here, so no error unwinds through Qt's own frames.
void HandleEvent(const std::function<void()>& handler);

/// The one application object; null before it is created.
TApplication* Application();

/// The message the error box shows for a message text (UTF-8 or raw bytes, decoded for display only).
QString ErrorBoxText(const std::string& message);

} // namespace components
