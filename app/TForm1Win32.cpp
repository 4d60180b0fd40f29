// The main window on Windows: the description's controls as Win32 windows, GO, and the window's messages.
#include "app/TForm1Win32.h"

#include "app/WindowJournal.h"
#include "components/FontsWin32.h"
#include "components/TApplicationWin32.h"
#include "components/ShownTextWin32.h"
#include "journal/StateDirectory.h"
#include "rtl/ResStrings.h"
#include "rtl/WideText.h"
#include "walk/Walk.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
// A single frame and a title bar with the system menu, minimise and close: no sizing, no maximising.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

const app::FormDescription& Description() {
    return app::Form1Description();
}

// The window's texts go to the system in UTF-16, so they read right whatever the ANSI code page.
std::wstring SystemText(std::string_view utf8) {
    return components::ShownText(utf8);
}

COLORREF ColourOf(const app::Colour& colour) {
    switch (colour.kind) {
    case app::Colour::Kind::WindowText: return GetSysColor(COLOR_WINDOWTEXT);
    case app::Colour::Kind::ButtonFace: return GetSysColor(COLOR_BTNFACE);
    case app::Colour::Kind::Rgb: return static_cast<COLORREF>(colour.value);
    case app::Colour::Kind::Default: break;
    }
    return CLR_INVALID;
}

} // namespace

/// The main window's message handlers, one function per message, dispatched by the window procedure.
struct Form1Messages {
    static TForm1* Of(HWND hwnd) { return reinterpret_cast<TForm1*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

    static BOOL OnNCCreate(HWND hwnd, LPCREATESTRUCT create) {
        auto* form = static_cast<TForm1*>(create->lpCreateParams);
        form->handle_ = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        return FORWARD_WM_NCCREATE(hwnd, create, DefWindowProcW);
    }

    static void OnCommand(HWND hwnd, int, HWND control, UINT code) {
        TForm1* form = Of(hwnd);
        if (control == nullptr) return;
        if (control == form->Button1) {
            if (code == BN_CLICKED) form->Button1Click(form->Button1);
            return;
        }
        for (auto* list : {form->DirectoryListBox1, form->DirectoryListBox2})
            if (list != nullptr && control == list->Handle()) list->Command(code);
        for (auto* drives : {form->DriveComboBox1, form->DriveComboBox2})
            if (drives != nullptr && control == drives->Handle()) drives->Command(code);
    }

    static void OnDrawItem(HWND hwnd, const DRAWITEMSTRUCT* item) {
        TForm1* form = Of(hwnd);
        // Until every control is made and found, the ones not yet found draw nothing, as before they exist.
        for (auto* list : {form->DirectoryListBox1, form->DirectoryListBox2})
            if (list != nullptr && item->hwndItem == list->Handle()) list->DrawItem(*item);
        for (auto* list : {form->FileListBox1, form->FileListBox2})
            if (list != nullptr && item->hwndItem == list->Handle()) list->DrawItem(*item);
        for (auto* drives : {form->DriveComboBox1, form->DriveComboBox2})
            if (drives != nullptr && item->hwndItem == drives->Handle()) drives->DrawItem(*item);
    }

    static void OnMeasureItem(HWND hwnd, MEASUREITEMSTRUCT* item) {
        // Asked while a list is being made: its rows are as high as the description says.
        const TForm1* form = Of(hwnd);
        const auto& controls = Description().controls;
        const int index = static_cast<int>(item->CtlID) - TForm1::kFirstControlId;
        if (form == nullptr || index < 0 || index >= static_cast<int>(controls.size())) return;
        const int rows = controls[static_cast<std::size_t>(index)].itemHeight;
        item->itemHeight = static_cast<UINT>(form->Scaled(rows > 0 ? rows : 16));
    }

    static HBRUSH OnCtlColorStatic(HWND hwnd, HDC dc, HWND child, int) {
        TForm1* form = Of(hwnd);
        for (const TLabel* label : {form->Label1, form->Label2, form->Label3}) {
            if (label == nullptr || child != label->Handle()) continue;
            SetTextColor(dc, label->TextColour());
            SetBkColor(dc, label->FillBrush() != nullptr ? label->Fill() : GetSysColor(COLOR_BTNFACE));
            return label->FillBrush() != nullptr ? label->FillBrush() : GetSysColorBrush(COLOR_BTNFACE);
        }
        return FORWARD_WM_CTLCOLORSTATIC(hwnd, dc, child, DefWindowProcW);
    }

    static void OnActivate(HWND hwnd, UINT state, HWND other, BOOL minimized) {
        // The control that had the focus gets it back when the window is active again.
        if (state == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(hwnd, focus)) Of(hwnd)->focus_ = focus;
        }
        FORWARD_WM_ACTIVATE(hwnd, state, other, minimized, DefWindowProcW);
    }

    static void OnSetFocus(HWND hwnd, HWND) {
        // With no control focused, the first control in tab order takes the focus.
        TForm1* form = Of(hwnd);
        HWND target = form->focus_ != nullptr && IsWindow(form->focus_)
                          ? form->focus_
                          : form->FindChildWindow(Description().firstFocus);
        if (target != nullptr) SetFocus(target);
    }

    static void OnClose(HWND) {
        // Nothing refuses the close: the main window closing ends the application.
        if (components::TApplication* application = components::Application()) application->Terminate();
    }
};

LRESULT CALLBACK TForm1::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every message is handled inside the catch-all: an error is shown and the message counts as handled.
    LRESULT result = 0;
    bool handled = true;
    components::HandleEvent([&] {
        switch (message) {
        case WM_NCCREATE: result = HANDLE_WM_NCCREATE(hwnd, wParam, lParam, Form1Messages::OnNCCreate); break;
        case WM_COMMAND: result = HANDLE_WM_COMMAND(hwnd, wParam, lParam, Form1Messages::OnCommand); break;
        case WM_DRAWITEM: result = HANDLE_WM_DRAWITEM(hwnd, wParam, lParam, Form1Messages::OnDrawItem); break;
        case WM_MEASUREITEM: result = HANDLE_WM_MEASUREITEM(hwnd, wParam, lParam, Form1Messages::OnMeasureItem); break;
        case WM_CTLCOLORSTATIC:
            result = HANDLE_WM_CTLCOLORSTATIC(hwnd, wParam, lParam, Form1Messages::OnCtlColorStatic);
            break;
        case WM_ACTIVATE: result = HANDLE_WM_ACTIVATE(hwnd, wParam, lParam, Form1Messages::OnActivate); break;
        case WM_SETFOCUS: result = HANDLE_WM_SETFOCUS(hwnd, wParam, lParam, Form1Messages::OnSetFocus); break;
        case WM_CLOSE: result = HANDLE_WM_CLOSE(hwnd, wParam, lParam, Form1Messages::OnClose); break;
        default: handled = false; break;
        }
    });
    return handled ? result : DefWindowProcW(hwnd, message, wParam, lParam);
}

TForm1::TForm1(HINSTANCE instance) {
    const app::FormDescription& form = Description();
    TLabel::RegisterClass(instance);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The button-face colour is the window's colour.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFormClass;
    RegisterClassExW(&windowClass);

    // Scaling: the window font is first sized for the screen's pixels per inch; when its text height then
    // differs from the basis, everything scales by the ratio. The text height is the font's em, the
    // height it was made for: IPAPGothic's cell at 12 is 13 pixels high and would rescale an ordinary screen.
    HDC screen = GetDC(nullptr);
    pixelsPerInch_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    app::FontDescription windowFont = form.font;
    windowFont.pixelHeight = app::ScaledFontHeight(form, pixelsPerInch_);
    LOGFONTW logFont = FontFor(form.font);
    logFont.lfHeight = -windowFont.pixelHeight;
    windowFont_ = CreateFontIndirectW(&logFont);
    textHeight_ = std::max(1, components::FontEm(windowFont_));

    RECT outer{0, 0, Scaled(form.clientWidth), Scaled(form.clientHeight)};
    AdjustWindowRectEx(&outer, kFormStyle, FALSE, 0);
    CreateWindowExW(0, kFormClass, SystemText(form.caption).c_str(), kFormStyle, Scaled(form.storedLeft),
                    Scaled(form.storedTop), outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                    instance, this);
    CreateControls();

    // OnCreate. An error escaping it is shown and creation goes on.
    components::HandleEvent([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    if (handle_ != nullptr) DestroyWindow(handle_);
    for (HFONT font : fonts_) DeleteObject(font);
    if (windowFont_ != nullptr) DeleteObject(windowFont_);
}

int TForm1::Scaled(int value) const {
    return app::ScaleLength(Description(), value, textHeight_);
}

RECT TForm1::ScaledBounds(const app::Bounds& bounds) const {
    const int left = Scaled(bounds.left);
    const int top = Scaled(bounds.top);
    return RECT{left, top, left + Scaled(bounds.width), top + Scaled(bounds.height)};
}

LOGFONTW TForm1::FontFor(const app::FontDescription& font) const {
    LOGFONTW logFont{};
    logFont.lfHeight = -Scaled(font.pixelHeight);
    logFont.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = font.italic ? TRUE : FALSE;
    logFont.lfCharSet = static_cast<BYTE>(font.charset);
    logFont.lfQuality = DEFAULT_QUALITY;
    // The face by its UTF-16 name: in the ANSI calls "ＭＳ Ｐゴシック" could not be spelled outside code page 932.
    const std::wstring face = SystemText(font.face);
    face.copy(logFont.lfFaceName, LF_FACESIZE - 1);
    return logFont;
}

HFONT TForm1::MakeFont(const app::FontDescription& font) {
    const LOGFONTW logFont = FontFor(font);
    HFONT made = CreateFontIndirectW(&logFont);
    fonts_.push_back(made);
    return made;
}

template <typename Component>
Component& TForm1::Make() {
    auto made = std::make_shared<Component>();
    components_.push_back(made);
    return *made;
}

HWND TForm1::FindChildWindow(std::string_view name) const {
    // A control's window carries the identifier of its place in the description.
    const auto& controls = Description().controls;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].name == name) return GetDlgItem(handle_, kFirstControlId + static_cast<int>(i));
    return nullptr;
}

namespace {

// The kind of control each component is, so that a name finds a component only of its own type.
constexpr app::ControlKind KindOf(const components::TDirectoryListBox*) {
    return app::ControlKind::DirectoryListBox;
}
constexpr app::ControlKind KindOf(const components::TFileListBox*) {
    return app::ControlKind::FileListBox;
}
constexpr app::ControlKind KindOf(const components::TDriveComboBox*) {
    return app::ControlKind::DriveComboBox;
}
constexpr app::ControlKind KindOf(const TLabel*) {
    return app::ControlKind::Label;
}

} // namespace

template <typename Component>
Component* TForm1::FindChild(std::string_view name) const {
    for (const app::ControlDescription& control : Description().controls)
        if (control.name == name && control.kind == KindOf(static_cast<const Component*>(nullptr)))
            if (HWND window = FindChildWindow(name)) return components::ComponentOf<Component>(window);
    return nullptr;
}

void TForm1::CreateControls() {
    const auto& controls = Description().controls;
    // In the order of the description, which is also the tab order of the focusable ones.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const app::ControlDescription& control = controls[i];
        components::ControlPlace place;
        place.parent = handle_;
        place.id = kFirstControlId + static_cast<int>(i);
        place.bounds = ScaledBounds(control.bounds);
        place.font = control.ownFont ? MakeFont(control.font) : windowFont_;
        place.itemHeight = Scaled(control.itemHeight > 0 ? control.itemHeight : 16);
        switch (control.kind) {
        case app::ControlKind::Label: {
            const app::Colour fill = control.fill.kind == app::Colour::Kind::ButtonFace ? app::Colour{} : control.fill;
            Make<TLabel>().Create(handle_, place.id, place.bounds, std::string(control.caption), FontFor(control.font),
                                  control.wordWrap, ColourOf(control.font.colour), ColourOf(fill));
            break;
        }
        case app::ControlKind::DirectoryListBox: {
            auto& list = Make<components::TDirectoryListBox>();
            components::HandleEvent([&] { list.Create(place); });
            break;
        }
        case app::ControlKind::FileListBox: {
            auto& list = Make<components::TFileListBox>();
            components::HandleEvent([&] { list.Create(place); });
            break;
        }
        case app::ControlKind::DriveComboBox: Make<components::TDriveComboBox>().Create(place); break;
        case app::ControlKind::Button: {
            HWND button = CreateWindowExW(0, L"BUTTON", SystemText(control.caption).c_str(),
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, place.bounds.left,
                                          place.bounds.top, place.bounds.right - place.bounds.left,
                                          place.bounds.bottom - place.bounds.top, handle_,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                                          reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(handle_, GWLP_HINSTANCE)),
                                          nullptr);
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(place.font), FALSE);
            break;
        }
        }
    }
    DirectoryListBox1 = FindChild<components::TDirectoryListBox>("DirectoryListBox1");
    FileListBox1 = FindChild<components::TFileListBox>("FileListBox1");
    FileListBox2 = FindChild<components::TFileListBox>("FileListBox2");
    DirectoryListBox2 = FindChild<components::TDirectoryListBox>("DirectoryListBox2");
    DriveComboBox1 = FindChild<components::TDriveComboBox>("DriveComboBox1");
    DriveComboBox2 = FindChild<components::TDriveComboBox>("DriveComboBox2");
    Button1 = FindChildWindow("Button1");
    Label1 = FindChild<TLabel>("Label1");
    Label2 = FindChild<TLabel>("Label2");
    Label3 = FindChild<TLabel>("Label3");

    // The links of each column: drive selector -> directory list -> file list.
    for (const app::ControlDescription& control : controls) {
        if (control.link.empty()) continue;
        if (auto* drives = FindChild<components::TDriveComboBox>(control.name))
            drives->SetDirList(FindChild<components::TDirectoryListBox>(control.link));
        else if (auto* list = FindChild<components::TDirectoryListBox>(control.name))
            list->SetFileList(FindChild<components::TFileListBox>(control.link));
    }
}

void TForm1::Show(int showCommand) {
    // Centred on the whole screen with the window's outer size, remainders dropped, never off the top
    // or left edge.
    RECT outer{};
    GetWindowRect(handle_, &outer);
    const app::Bounds screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const app::ScreenPoint at = app::CentredPosition(screen, outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(handle_, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(handle_, showCommand);
    UpdateWindow(handle_);
}

void TForm1::Close() {
    SendMessageW(handle_, WM_CLOSE, 0, 0);
}

void TForm1::FormCreate(void*) {
    app::FormCreate();
}

void TForm1::checkf(const rtl::Path& source) {
    // Journaled where the user's state directory takes a journal, so that the command line can undo
    // the run; the run is the same either way.
    app::JournaledWalk(source, *DirectoryListBox2, journal::JournalDirectory());
}

void TForm1::Button1Click(void*) {
    // However the run ends, what the user did while it held the window is not acted on afterwards:
    // a double-click on GO would otherwise close the window before "終了" was ever seen.
    struct RunEnd {
        ~RunEnd() { components::DropQueuedInput(); }
    } runEnd;
    app::Button1Click(*this);
}

void TForm1::ShowButtonCaption(std::string_view caption) {
    SetWindowTextW(Button1, SystemText(caption).c_str());
    // Painted now by sending the paint straight to the button: no message is taken from the queue.
    UpdateWindow(Button1);
    // A system that presents a window's pixels only when its thread waits (Wine's X11 driver) shows
    // them now: a wait of no time on the queue, which looks at it but takes no message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
}

rtl::Path TForm1::SourceDirectory() const {
    return DirectoryListBox1->OpenedDirectory();
}

void TForm1::RereadFileList(int column) {
    (column == 1 ? FileListBox1 : FileListBox2)->RereadFiles();
}

void TForm1::CloseMainWindow() {
    Close();
}
