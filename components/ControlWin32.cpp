// The shared pieces of the browsing components on Windows: making their system controls and drawing their rows.
#include "components/ControlWin32.h"

#include "components/FontsWin32.h"
#include "components/ShownTextWin32.h"

#include <algorithm>

namespace components {

// The system's controls in their wide form: their items are the UTF-16 names, drawn with the wide calls.
HWND MakeControl(const ControlPlace& place, const wchar_t* className, DWORD exStyle, DWORD style, int height,
                 void* component) {
    HWND handle = CreateWindowExW(exStyle, className, L"", style, place.bounds.left, place.bounds.top,
                                  place.bounds.right - place.bounds.left, height, place.parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                                  reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(place.parent, GWLP_HINSTANCE)),
                                  nullptr);
    SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(component));
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(place.font), FALSE);
    return handle;
}

Paint::Paint(HDC dc, COLORREF edge, COLORREF fill)
    : dc_(dc), pen_(CreatePen(PS_SOLID, 1, edge)), brush_(CreateSolidBrush(fill)), oldPen_(SelectObject(dc, pen_)),
      oldBrush_(SelectObject(dc, brush_)) {}

Paint::~Paint() {
    SelectObject(dc_, oldPen_);
    SelectObject(dc_, oldBrush_);
    DeleteObject(pen_);
    DeleteObject(brush_);
}

void Box(HDC dc, const Grid& g, int left, int top, int right, int bottom) {
    Rectangle(dc, g.X(left), g.Y(top), g.X(right) + 1, g.Y(bottom) + 1);
}

// Fills the row, draws the text at x with its whole glyphs inside the row, and marks the focus. The
// em (the character height the font was asked for) is centred in the row and the cell moved up by
// the part of its ascent above the em, so a row as high as the em still holds every descender and
// underscore.
void DrawRow(const DRAWITEMSTRUCT& item, const std::string& text, int x) {
    HDC dc = item.hDC;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int em = FontEm(reinterpret_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT)));
    // The cell's top lies above the em by what the ascent has beyond the em's share above the baseline.
    const int above = std::max<int>(0, metrics.tmAscent - (em - metrics.tmDescent));
    const int rowHeight = item.rcItem.bottom - item.rcItem.top;
    const int y = item.rcItem.top + (rowHeight - em) / 2 - above;
    // The name as the system holds it, whatever the ANSI code page can spell.
    const std::wstring shown = ShownText(text);
    ExtTextOutW(dc, x, y, ETO_CLIPPED, &item.rcItem, shown.data(), static_cast<UINT>(shown.size()), nullptr);
    SelectObject(dc, old);
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}

} // namespace components
