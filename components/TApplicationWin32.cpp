// The application object on Windows: the application window, the error box and the message loop.
#include "components/TApplicationWin32.h"

#include "rtl/Exception.h"
#include "rtl/WideText.h"

#include <utility>
#include <vector>

namespace components {

namespace {

TApplication* theApplication = nullptr;

constexpr char kApplicationClass[] = "TApplication";

LRESULT CALLBACK ApplicationWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The application window only carries the title and owns the boxes; it handles nothing itself.
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct DisabledWindows {
    DWORD thread;
    std::vector<HWND> windows;
};

BOOL CALLBACK DisableIfEnabled(HWND window, LPARAM state) {
    auto& disabled = *reinterpret_cast<DisabledWindows*>(state);
    if (IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        disabled.windows.push_back(window);
    }
    return TRUE;
}

} // namespace

TApplication* Application() { return theApplication; }

TApplication::TApplication(HINSTANCE instance) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ApplicationWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "MAINICON");
    windowClass.lpszClassName = kApplicationClass;
    RegisterClassA(&windowClass);
    // A top-level window of no size that is never shown.
    handle_ = CreateWindowExA(0, kApplicationClass, "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                              0, 0, nullptr, nullptr, instance, nullptr);
    theApplication = this;
}

TApplication::~TApplication() {
    if (handle_ != nullptr) DestroyWindow(handle_);
    theApplication = nullptr;
}

std::string TApplication::Title() const {
    char title[256] = {};
    const int length = GetWindowTextA(handle_, title, sizeof title);
    return std::string(title, static_cast<std::size_t>(length > 0 ? length : 0));
}

void TApplication::SetTitle(const std::string& title) { SetWindowTextA(handle_, title.c_str()); }

void TApplication::ShowException(const std::exception& error) {
    // A window that holds the mouse (a press in progress) lets it go before the box takes over.
    if (HWND capture = GetCapture()) SendMessageA(capture, WM_CANCELMODE, 0, 0);
    const auto* family = dynamic_cast<const rtl::Exception*>(&error);
    const std::string text =
        rtl::AnsiText(rtl::ErrorDisplayText(family != nullptr ? family->Message() : std::string(error.what())));
    const std::string title = Title();
    // The box is owned by the hidden application window, which alone it would disable: the program's
    // other windows are disabled here, so that no press reaches GO while the box is up.
    const HWND active = GetActiveWindow();
    DisabledWindows disabled{GetCurrentThreadId(), {}};
    EnumThreadWindows(disabled.thread, DisableIfEnabled, reinterpret_cast<LPARAM>(&disabled));
    MessageBoxA(handle_, text.c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
    for (HWND window : disabled.windows) EnableWindow(window, TRUE);
    if (active != nullptr && IsWindow(active)) SetActiveWindow(active);
}

void TApplication::Terminate() { PostQuitMessage(0); }

void DropQueuedInput() {
    // Only what was given until now: a message stamped later is the user's next action and stays. The
    // system may go on making mouse moves while the pointer rests on the window, so "until the queue is
    // empty" need never come. PeekMessage also turns what a driver has gathered for the thread into
    // queued messages first, so nothing given before now is missed.
    static constexpr std::pair<UINT, UINT> kInput[] = {
        {WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}, {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
    const DWORD now = GetTickCount();
    MSG message;
    for (const auto& [first, last] : kInput)
        // A filtered peek still returns the quit message (the close of the done state posts one): it stays.
        while (PeekMessageA(&message, nullptr, first, last, PM_NOREMOVE | PM_NOYIELD) &&
               message.message >= first && message.message <= last && static_cast<LONG>(message.time - now) <= 0)
            PeekMessageA(&message, nullptr, first, last, PM_REMOVE | PM_NOYIELD);
}

int TApplication::Run() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got < 0) return 1;
        // The dialog manager gives the main window's controls Tab and Shift+Tab in creation order.
        if (mainWindow_ != nullptr && IsDialogMessageA(mainWindow_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

} // namespace components
