// A static text of the main window on Windows: fills its rectangle and draws its lines, every one whole.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

/// A label: a window of its own class that asks its parent for its colours with WM_CTLCOLORSTATIC,
/// as a system static does, and draws its caption broken into lines within its width, one line per
/// em of its font, each glyph whole, and is as high as those lines. Only where a piece that cannot be
/// broken is wider than the label is the face narrowed until every line fits.
class TLabel {
public:
    TLabel() = default;
    ~TLabel();
    TLabel(const TLabel&) = delete;
    TLabel& operator=(const TLabel&) = delete;

    /// Makes the label's window at the left, top and width of bounds (its height that of its lines), with the UTF-8 caption, the
    /// font asked for and its colours (fill CLR_INVALID: the window's colour).
    void Create(HWND parent, int id, const RECT& bounds, const std::string& caption, const LOGFONTW& font,
                bool wordWrap, COLORREF textColour, COLORREF fill);

    HWND Handle() const { return handle_; }
    COLORREF TextColour() const { return textColour_; }
    /// The fill brush; null for the window's colour.
    HBRUSH FillBrush() const { return fillBrush_; }
    COLORREF Fill() const { return fill_; }

    /// Registers the window class of labels; once per process.
    static void RegisterClass(HINSTANCE instance);

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HWND hwnd);
    bool Fits(HDC dc, int width);

    HWND handle_ = nullptr;
    std::wstring caption_;
    std::vector<std::wstring> lines_;
    HFONT font_ = nullptr;
    HBRUSH fillBrush_ = nullptr;
    COLORREF textColour_ = 0;
    COLORREF fill_ = CLR_INVALID;
    bool wordWrap_ = false;
    int pitch_ = 0;
    int shift_ = 0; // moves the lines down (or up) to keep their ink inside the label
    int overhang_ = 0;
};
