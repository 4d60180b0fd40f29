// The application object on Windows: the application window, the error box and the message loop.
#include "components/TApplicationWin32.h"

#include "components/ShownTextWin32.h"
#include "rtl/Exception.h"
#include "rtl/WideText.h"

#include <utility>
#include <vector>

namespace components {

namespace {

TApplication* theApplication = nullptr;

constexpr wchar_t kApplicationClass[] = L"TApplication";

LRESULT CALLBACK ApplicationWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The application window only carries the title and owns the boxes; it handles nothing itself.
    return DefWindowProcW(hwnd, message, wParam, lParam);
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

TApplication* Application() {
    return theApplication;
}

TApplication::TApplication(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ApplicationWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.lpszClassName = kApplicationClass;
    RegisterClassW(&windowClass);
    // A top-level window of no size that is never shown.
    handle_ = CreateWindowExW(0, kApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0,
                              0, nullptr, nullptr, instance, nullptr);
    theApplication = this;
}

TApplication::~TApplication() {
    if (handle_ != nullptr) DestroyWindow(handle_);
    theApplication = nullptr;
}

std::string TApplication::Title() const {
    wchar_t title[256] = {};
    const int length = GetWindowTextW(handle_, title, 256);
    return rtl::Narrow(std::wstring_view(title, static_cast<std::size_t>(length > 0 ? length : 0)));
}

void TApplication::SetTitle(const std::string& title) {
    SetWindowTextW(handle_, ShownText(title).c_str());
}

void TApplication::ShowException(const std::exception& error) {
    // A window that holds the mouse (a press in progress) lets it go before the box takes over.
    if (HWND capture = GetCapture()) SendMessageW(capture, WM_CANCELMODE, 0, 0);
    const auto* family = dynamic_cast<const rtl::Exception*>(&error);
    const std::string text = rtl::ErrorDisplayText(family != nullptr ? family->Message() : std::string(error.what()));
    const std::string title = Title();
    // The box is owned by the hidden application window, which alone it would disable: the program's
    // other windows are disabled here, so that no press reaches GO while the box is up.
    const HWND active = GetActiveWindow();
    DisabledWindows disabled{GetCurrentThreadId(), {}};
    EnumThreadWindows(disabled.thread, DisableIfEnabled, reinterpret_cast<LPARAM>(&disabled));
    // The wide box: the path as it is, whatever the ANSI code page can spell.
    MessageBoxW(handle_, ShownText(text).c_str(), ShownText(title).c_str(), MB_OK | MB_ICONSTOP);
    for (HWND window : disabled.windows) EnableWindow(window, TRUE);
    if (active != nullptr && IsWindow(active)) SetActiveWindow(active);
}

void TApplication::Terminate() {
    PostQuitMessage(0);
}

void DropQueuedInput() {
    // Only what was given until now: a message stamped later is the user's next action and stays. The
    // system may go on making mouse moves while the pointer rests on the window, so "until the queue is
    // empty" need never come. PeekMessage also turns what a driver has gathered for the thread into
    // queued messages first, so nothing given before now is missed.
    static constexpr std::pair<UINT, UINT> kInput[] = {{WM_KEYFIRST, WM_KEYLAST},
                                                       {WM_MOUSEFIRST, WM_MOUSELAST},
                                                       {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
    const DWORD now = GetTickCount();
    MSG message;
    for (const auto& [first, last] : kInput)
        // A filtered peek still returns the quit message (the close of the done state posts one): it stays.
        while (PeekMessageW(&message, nullptr, first, last, PM_NOREMOVE | PM_NOYIELD) && message.message >= first &&
               message.message <= last && static_cast<LONG>(message.time - now) <= 0)
            PeekMessageW(&message, nullptr, first, last, PM_REMOVE | PM_NOYIELD);
}

int TApplication::Run() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got < 0) return 1;
        // The dialog manager gives the main window's controls Tab and Shift+Tab in creation order.
        if (mainWindow_ != nullptr && IsDialogMessageW(mainWindow_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace components
