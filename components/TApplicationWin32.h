// The application object on Windows: title, main window, message loop and the default display of errors.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace components {

/// One per process: a hidden top-level window that carries the application title and owns the error
/// boxes, and the message loop that runs until the main window has closed.
class TApplication {
public:
    explicit TApplication(HINSTANCE instance);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    /// Nothing to prepare beyond construction; kept as the first step of start-up.
    void Initialize() {}

    /// The application title in UTF-8, read back from the application window (at most 255 characters).
    std::string Title() const;
    /// Sets the application title (UTF-8).
    void SetTitle(const std::string& title);

    /// The application window, owner of the error boxes.
    HWND Handle() const { return handle_; }

    /// Sets the main window: the first form created, whose controls the message loop gives Tab.
    void SetMainWindow(HWND window) { mainWindow_ = window; }

    /// Shows the error in a modal box titled with Title(): the stop icon, one OK button, and the message
    /// with "." appended by the error display's rule. While it is up every visible, enabled top-level
    /// window of the program is disabled; afterwards they are enabled and the active one is active again.
    void ShowException(const std::exception& error);

    /// Ends the message loop: posts the quit message with exit code 0.
    void Terminate();

    /// Runs the message loop until the quit message; its exit code. Tab and Shift+Tab move the focus
    /// among the main window's controls.
    int Run();

private:
    HWND handle_ = nullptr;
    HWND mainWindow_ = nullptr;
};

/// The one application object; null before it is created.
TApplication* Application();

/// Removes the mouse and keyboard messages waiting in the thread's queue, the title bar's among them:
/// called as a run ends, so that what the user did while the run held the window is not acted on.
void DropQueuedInput();

/// Runs a piece of a window message's handling inside the catch-all of the message dispatch: an error
/// that escapes it is shown in the error box and the message counts as handled. No C++ error may unwind
/// into the system's frames, so every window procedure of the program runs its handling through here.
template <typename Handler>
void HandleEvent(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        if (TApplication* application = Application()) application->ShowException(error);
    }
}

} // namespace components
