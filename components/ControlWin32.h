// The shared pieces of the browsing components on Windows: where a control goes, how it is made, how a row is drawn.
#pragma once

#include <windows.h>

#include <string>

namespace components {

/// Where and how a component's system window is made: its parent, control identifier, client
/// rectangle of the parent, font and row height, all in the screen's pixels.
struct ControlPlace {
    HWND parent = nullptr;
    int id = 0;
    RECT bounds{};
    HFONT font = nullptr;
    int itemHeight = 0;
};

/// The style of the owner-drawn list boxes of names.
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                             LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;

/// Makes a system control of the wide class className at place, height pixels high, with the place's font,
/// and stores component with it for ComponentOf.
HWND MakeControl(const ControlPlace& place, const wchar_t* className, DWORD exStyle, DWORD style, int height,
                 void* component);

/// The component a control identifier's window stands for, stored with its system window.
template <typename Component>
Component* ComponentOf(HWND window) {
    return reinterpret_cast<Component*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

/// A GDI pen and brush of one colour, selected for the time a picture is drawn.
class Paint {
public:
    Paint(HDC dc, COLORREF edge, COLORREF fill);
    ~Paint();
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

private:
    HDC dc_;
    HPEN pen_;
    HBRUSH brush_;
    HGDIOBJ oldPen_;
    HGDIOBJ oldBrush_;
};

/// Maps the 16-pixel drawing grid of the pictures onto a box of size pixels at (x, y).
struct Grid {
    int x;
    int y;
    int size;
    int operator()(int along, int base) const { return base + along * size / 16; }
    int X(int along) const { return (*this)(along, x); }
    int Y(int along) const { return (*this)(along, y); }
};

/// Draws the rectangle from (left, top) to (right, bottom) of the grid, both corners inside it.
void Box(HDC dc, const Grid& g, int left, int top, int right, int bottom);

/// Fills an owner-drawn row, draws text at x with its whole glyphs inside the row, and marks the focus.
void DrawRow(const DRAWITEMSTRUCT& item, const std::string& text, int x);

} // namespace components
