// A second process that reads the running zorvant.exe's window for the window tests: its text, frame,
// control rectangles against the description, list items, a dropped list's rows, the error box, and the
// ink of a text drawn whole in a control's font. Prints UTF-8 lines.
#include "app/WindowDescription.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The control identifiers of the main window: this plus the control's place in the description.
constexpr int kFirstControlId = 100;

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// The bytes of the text in UTF-8, as hexadecimal: what the program itself holds.
std::string Utf8Hex(const std::wstring& wide) {
    std::string hex;
    char byte[3];
    for (const unsigned char c : Utf8(wide)) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

void Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Window text across processes: WM_GETTEXT in its wide form, which the system carries between them.
std::wstring TextOf(HWND window) {
    wchar_t buffer[1024] = {};
    const auto length = SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer),
                                            SMTO_ABORTIFHUNG, 5000, nullptr);
    (void)length;
    return buffer;
}

HWND MainWindow(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (HWND window = FindWindowA("TForm1", nullptr); window != nullptr && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

HWND Control(HWND form, const std::string& name) {
    const auto& controls = app::Form1Description().controls;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].name == name) return GetDlgItem(form, kFirstControlId + static_cast<int>(i));
    return nullptr;
}

std::string Rect(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
           std::to_string(r.bottom - r.top);
}

// The control's rectangle in the client coordinates of its parent.
RECT ClientRectOf(HWND form, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The window's state and every control's rectangle against the description, scaled to the text height.
int Layout(HWND form, int textHeight) {
    const app::FormDescription& description = app::Form1Description();
    const auto scaled = [&](int value) { return app::ScaleLength(description, value, textHeight); };
    Line("described-client " + std::to_string(scaled(description.clientWidth)) + " " +
         std::to_string(scaled(description.clientHeight)));
    Line("title " + Utf8(TextOf(form)));
    RECT client;
    GetClientRect(form, &client);
    Line("client " + std::to_string(client.right) + " " + std::to_string(client.bottom));
    RECT outer;
    GetWindowRect(form, &outer);
    Line("outer " + Rect(outer));
    Line("screen " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " +
         std::to_string(GetSystemMetrics(SM_CYSCREEN)));
    const LONG style = GetWindowLongA(form, GWL_STYLE);
    Line(std::string("frame sizing=") + ((style & WS_THICKFRAME) ? "1" : "0") +
         " maximize=" + ((style & WS_MAXIMIZEBOX) ? "1" : "0") + " minimize=" + ((style & WS_MINIMIZEBOX) ? "1" : "0") +
         " sysmenu=" + ((style & WS_SYSMENU) ? "1" : "0") +
         " caption=" + (((style & WS_CAPTION) == WS_CAPTION) ? "1" : "0"));
    Line(std::string("state ") + (IsZoomed(form) ? "maximized" : IsIconic(form) ? "minimized" : "normal"));
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &gui);
    for (const app::ControlDescription& control : description.controls) {
        HWND window = Control(form, std::string(control.name));
        if (window == nullptr) {
            Line("control " + std::string(control.name) + " missing");
            continue;
        }
        const RECT r = ClientRectOf(form, window);
        const app::Bounds b{scaled(control.bounds.left), scaled(control.bounds.top), scaled(control.bounds.width),
                            scaled(control.bounds.height)};
        // A label is as high as its lines: its stored height is that fit at 96 pixels per inch, which a
        // rounded scale can miss by a pixel; its lines are checked by the caller.
        const bool autoHeight = control.kind == app::ControlKind::Label;
        const bool same = r.left == b.left && r.top == b.top && r.right - r.left == b.width &&
                          (autoHeight || r.bottom - r.top == b.height);
        const std::string expected = std::to_string(b.left) + " " + std::to_string(b.top) + " " +
                                     std::to_string(b.width) + " " + std::to_string(b.height);
        Line("control " + std::string(control.name) + (same ? " as-described " : " differs ") + Rect(r) +
             " described " + expected);
        if (window == gui.hwndFocus) Line("focus " + std::string(control.name));
    }
    return 0;
}

// The items of a list or combo box: read with the wide messages, which carry the text between processes.
int Items(HWND form, const std::string& name) {
    HWND window = Control(form, name);
    if (window == nullptr) return 2;
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    const bool combo = lstrcmpiA(className, "COMBOBOX") == 0;
    const UINT countMessage = combo ? CB_GETCOUNT : LB_GETCOUNT;
    const UINT lengthMessage = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    const UINT textMessage = combo ? CB_GETLBTEXT : LB_GETTEXT;
    const auto count = static_cast<int>(SendMessageW(window, countMessage, 0, 0));
    const auto selected = static_cast<int>(SendMessageW(window, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto length = static_cast<int>(SendMessageW(window, lengthMessage, static_cast<WPARAM>(i), 0));
        std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        SendMessageW(window, textMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
        Line(std::string(i == selected ? "* " : "  ") + Utf8(text) + "\t" + Utf8Hex(text));
    }
    return 0;
}

// The screen point at the middle of a list's row, or of the control when the row is -1.
int Point(HWND form, const std::string& name, int row) {
    HWND window = Control(form, name);
    if (window == nullptr) return 2;
    RECT r;
    if (row < 0) {
        GetClientRect(window, &r);
    } else if (SendMessageW(window, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) == LB_ERR) {
        return 2;
    }
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(window, &middle);
    Line(std::to_string(middle.x) + " " + std::to_string(middle.y));
    return 0;
}

// The row of the item whose text is the UTF-8 text; -1 when there is none.
int RowOf(HWND form, const std::string& name, const std::string& text) {
    HWND window = Control(form, name);
    if (window == nullptr) return 2;
    const std::wstring wanted = Wide(text);
    const auto count = static_cast<int>(SendMessageW(window, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t item[1024] = {};
        if (SendMessageW(window, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 1024) continue;
        SendMessageW(window, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        if (wanted == item) {
            Line(std::to_string(i));
            return 0;
        }
    }
    Line("-1");
    return 1;
}

struct WindowSearch {
    DWORD process;
    const char* className;
    HWND found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM state) {
    auto& search = *reinterpret_cast<WindowSearch*>(state);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.process && lstrcmpiA(className, search.className) == 0 && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

// The first visible top-level window of the class in the main window's process, looked for every tenth
// of a second for up to the given seconds; null when there is none.
HWND VisibleWindowOf(HWND form, const char* className, int seconds) {
    WindowSearch search{0, className, nullptr};
    GetWindowThreadProcessId(form, &search.process);
    for (int i = 0; i < seconds * 10 && search.found == nullptr; ++i) {
        EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) Sleep(100);
    }
    return search.found;
}

BOOL CALLBACK DescribeBoxChild(HWND child, LPARAM) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        // Icon handles are not comparable across processes under every system: report where the icon is
        // drawn, for the caller to look at its pixels.
        RECT r;
        GetWindowRect(child, &r);
        Line("icon " + Rect(r));
    } else if (lstrcmpiA(className, "Static") == 0) {
        const std::wstring text = TextOf(child);
        if (!text.empty()) Line("text " + Utf8(text) + "\t" + Utf8Hex(text));
    } else if (lstrcmpiA(className, "Button") == 0) {
        Line("button " + Utf8(TextOf(child)));
    }
    return TRUE;
}

// The error box of the main window's process: its title, icon, text and buttons, and whether the main
// window is disabled while it is up.
int ErrorBox(HWND form, int seconds) {
    HWND box = VisibleWindowOf(form, "#32770", seconds);
    if (box == nullptr) {
        Line("no-box");
        return 1;
    }
    Line("title " + Utf8(TextOf(box)));
    EnumChildWindows(box, DescribeBoxChild, 0);
    Line(std::string("main-enabled ") + (IsWindowEnabled(form) ? "1" : "0"));
    return 0;
}

// Waits until the control's text is the UTF-8 text; prints the text it has at the end.
int WaitText(HWND form, const std::string& name, const std::string& text, int seconds) {
    HWND window = Control(form, name);
    if (window == nullptr) return 2;
    const std::wstring wanted = Wide(text);
    std::wstring got;
    for (int i = 0; i < seconds * 10; ++i) {
        got = TextOf(window);
        if (got == wanted) break;
        Sleep(100);
    }
    Line(Utf8(got));
    return got == wanted ? 0 : 1;
}

// Drops the combo box's list down as a click would, and tells how many whole rows it shows of how many
// items, whether it has a scroll bar, and its inner height against its row height; then closes it.
int DroppedRows(HWND form, const std::string& name) {
    HWND combo = Control(form, name);
    if (combo == nullptr) return 2;
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    HWND list = VisibleWindowOf(form, "ComboLBox", 5);
    if (list == nullptr) {
        Line("no-list");
        return 1;
    }
    RECT inner;
    GetClientRect(list, &inner);
    const auto rowHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const bool scrollBar = (GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL) != 0;
    Line("dropped rows " + std::to_string(rowHeight > 0 ? inner.bottom / rowHeight : 0) + " of " +
         std::to_string(count) + " scrollbar " + (scrollBar ? "1" : "0") + " height " + std::to_string(inner.bottom) +
         " row " + std::to_string(rowHeight));
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    return 0;
}

// Waits until a combo box's list stands dropped (as a click drops it), so that a screenshot shows it.
int ListShown(HWND form) {
    return VisibleWindowOf(form, "ComboLBox", 5) != nullptr ? 0 : 1;
}

// The ink of a text drawn whole, in the font a control of the description takes at the text height:
// its em, and the count of inked pixels in each row from the first inked row to the last, for the
// caller to compare with the rows of the control on the screen.
int Ink(const std::string& name, int textHeight, const std::string& text) {
    const app::FormDescription& description = app::Form1Description();
    const app::ControlDescription* control = nullptr;
    for (const app::ControlDescription& each : description.controls)
        if (each.name == name) control = &each;
    if (control == nullptr) return 2;
    const app::FontDescription& font = control->ownFont ? control->font : description.font;
    LOGFONTW logFont{};
    logFont.lfHeight = -app::ScaleLength(description, font.pixelHeight, textHeight);
    logFont.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = font.italic ? TRUE : FALSE;
    logFont.lfCharSet = static_cast<BYTE>(font.charset);
    Wide(std::string(font.face)).copy(logFont.lfFaceName, LF_FACESIZE - 1);
    const std::wstring wide = Wide(text);
    const int size = 4 * -logFont.lfHeight;
    const int width = size * static_cast<int>(wide.size() + 2);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -size; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP canvas = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HFONT made = CreateFontIndirectW(&logFont);
    const HGDIOBJ oldBitmap = SelectObject(dc, canvas);
    const HGDIOBJ oldFont = SelectObject(dc, made);
    auto* pixels = static_cast<DWORD*>(bits);
    for (int i = 0; i < width * size; ++i) pixels[i] = 0x00FFFFFF;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, size / 2, size / 4, wide.data(), static_cast<int>(wide.size()));
    GdiFlush();
    std::vector<int> rows;
    for (int y = 0; y < size; ++y) {
        int inked = 0;
        for (int x = 0; x < width; ++x) inked += (pixels[y * width + x] & 0x00FFFFFF) != 0x00FFFFFF ? 1 : 0;
        rows.push_back(inked);
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(made);
    DeleteDC(dc);
    DeleteObject(canvas);
    std::size_t first = 0;
    std::size_t last = rows.size();
    while (first < rows.size() && rows[first] == 0) ++first;
    while (last > first && rows[last - 1] == 0) --last;
    Line("em " + std::to_string(-logFont.lfHeight));
    std::string line = "ink";
    for (std::size_t y = first; y < last; ++y) line += " " + std::to_string(rows[y]);
    Line(line);
    return 0;
}

} // namespace

int main() {
    // The arguments in their wide form: the ANSI ones would have lost every character outside code page 932
    // and reached here in Shift-JIS rather than UTF-8.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
    LocalFree(argv);
    if (args.empty()) {
        std::fputs(
            "usage: probe layout [TEXTHEIGHT] | items NAME | point NAME [ROW] | row NAME TEXT | errorbox [SECONDS] |"
            " waittext NAME TEXT [SECONDS] | text NAME | rect NAME | focus | closebox | close | gone [SECONDS] | acp |"
            " ink NAME TEXTHEIGHT TEXT | dropped NAME | listshown\n",
            stderr);
        return 2;
    }
    const std::string& command = args[0];
    if (command == "gone") {
        const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 10;
        for (int i = 0; i < seconds * 10; ++i) {
            if (FindWindowA("TForm1", nullptr) == nullptr) return 0;
            Sleep(100);
        }
        return 1;
    }
    if (command == "ink" && args.size() == 4) return Ink(args[1], std::atoi(args[2].c_str()), args[3]);
    if (command == "acp") {
        // The ANSI code page the locale gave this Wine: the one the window must not depend on.
        Line(std::to_string(GetACP()));
        return 0;
    }
    HWND form = MainWindow(30);
    if (form == nullptr) {
        Line("no-window");
        return 3;
    }
    if (command == "layout") return Layout(form, args.size() > 1 ? std::atoi(args[1].c_str()) : 12);
    if (command == "items" && args.size() == 2) return Items(form, args[1]);
    if (command == "point" && args.size() >= 2)
        return Point(form, args[1], args.size() > 2 ? std::atoi(args[2].c_str()) : -1);
    if (command == "row" && args.size() == 3) return RowOf(form, args[1], args[2]);
    if (command == "errorbox") return ErrorBox(form, args.size() > 1 ? std::atoi(args[1].c_str()) : 10);
    if (command == "waittext" && args.size() >= 3)
        return WaitText(form, args[1], args[2], args.size() > 3 ? std::atoi(args[3].c_str()) : 10);
    if (command == "text" && args.size() == 2) {
        HWND window = Control(form, args[1]);
        if (window == nullptr) return 2;
        Line(Utf8(TextOf(window)));
        return 0;
    }
    if (command == "dropped" && args.size() == 2) return DroppedRows(form, args[1]);
    if (command == "listshown") return ListShown(form);
    if (command == "rect" && args.size() == 2) {
        // The control's rectangle on the screen.
        HWND window = Control(form, args[1]);
        if (window == nullptr) return 2;
        RECT r;
        GetWindowRect(window, &r);
        Line(Rect(r));
        return 0;
    }
    if (command == "focus") {
        // The control that has the keyboard focus in the window's thread.
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &gui);
        const auto& controls = app::Form1Description().controls;
        for (std::size_t i = 0; i < controls.size(); ++i)
            if (gui.hwndFocus != nullptr && GetDlgItem(form, kFirstControlId + static_cast<int>(i)) == gui.hwndFocus)
                Line(std::string(controls[i].name));
        return 0;
    }
    if (command == "closebox") {
        // The middle of the title bar's close button, as the window itself tells it by hit-testing.
        RECT outer;
        GetWindowRect(form, &outer);
        const POINT at{outer.right - GetSystemMetrics(SM_CXFIXEDFRAME) - GetSystemMetrics(SM_CXSIZE) / 2,
                       outer.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYSIZE) / 2};
        const LRESULT hit = SendMessageW(form, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
        if (hit != HTCLOSE) return 1;
        Line(std::to_string(at.x) + " " + std::to_string(at.y));
        return 0;
    }
    if (command == "close") {
        PostMessageW(form, WM_CLOSE, 0, 0);
        return 0;
    }
    return 2;
}
