// A static text of the main window on Windows: its colours from the parent, its lines broken and fitted.
#include "app/TLabelWin32.h"

#include "components/FontsWin32.h"
#include "components/ShownTextWin32.h"

#include <algorithm>
#include <utility>

namespace {

constexpr wchar_t kLabelClass[] = L"TLabel";

bool IsWordCharacter(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Characters that never begin a line: closing punctuation, the long vowel mark and small kana.
bool NeverStartsLine(wchar_t c) {
    return std::wstring_view(L"、。，．）」』】ー・？！ぁぃぅぇぉっゃゅょァィゥェォッャュョ").find(c) !=
           std::wstring_view::npos;
}

// A line may end before position at: between two characters, not inside a run of letters and digits
// (a word never splits) and not before a character that never begins a line.
bool MayBreakBefore(const std::wstring& text, std::size_t at) {
    if (at == 0 || at >= text.size()) return false;
    if (IsWordCharacter(text[at - 1]) && IsWordCharacter(text[at])) return false;
    return !NeverStartsLine(text[at]);
}

int WidthOf(HDC dc, const std::wstring& text, std::size_t from, std::size_t to) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data() + from, static_cast<int>(to - from), &size);
    return size.cx;
}

// The caption broken into lines no wider than width where a break is allowed; a piece that cannot be
// broken stays whole even when wider, so that the caller sees it does not fit.
std::vector<std::wstring> BreakLines(HDC dc, const std::wstring& text, bool wordWrap, int width) {
    if (!wordWrap) return {text};
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start + 1;
        std::size_t lastBreak = 0;
        while (end <= text.size()) {
            if (end == text.size() || MayBreakBefore(text, end)) {
                if (WidthOf(dc, text, start, end) > width) break;
                lastBreak = end;
            }
            ++end;
        }
        if (lastBreak == 0) {
            // Nothing fits: take the first piece that can stand alone.
            lastBreak = start + 1;
            while (lastBreak < text.size() && !MayBreakBefore(text, lastBreak)) ++lastBreak;
        }
        lines.push_back(text.substr(start, lastBreak - start));
        start = lastBreak;
    }
    return lines;
}

// The first and last pixel rows that the lines ink, one pitch apart, the first line's cell starting at
// top; relative to the label's top, first > last when nothing is inked. Measured by drawing, since a
// synthetic bold or slant reaches beyond what the font's metrics report.
std::pair<int, int> InkRows(HDC screen, HFONT font, const std::vector<std::wstring>& lines, int pitch, int width,
                            int top) {
    const int margin = 2 * pitch + 8;
    const int canvasWidth = width + 2 * margin;
    const int canvasHeight = std::max<int>(1, static_cast<int>(lines.size())) * pitch + 2 * margin;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = canvasWidth;
    info.bmiHeader.biHeight = -canvasHeight; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (canvas == nullptr || bits == nullptr) return {0, -1};
    HDC dc = CreateCompatibleDC(screen);
    const HGDIOBJ oldBitmap = SelectObject(dc, canvas);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    const auto* pixels = static_cast<const DWORD*>(bits);
    const DWORD white = 0x00FFFFFF;
    std::fill_n(static_cast<DWORD*>(bits), static_cast<std::size_t>(canvasWidth) * canvasHeight, white);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (std::size_t i = 0; i < lines.size(); ++i)
        TextOutW(dc, margin, margin + top + static_cast<int>(i) * pitch, lines[i].data(),
                 static_cast<int>(lines[i].size()));
    GdiFlush();
    int first = 0;
    int last = -1;
    bool found = false;
    for (int y = 0; y < canvasHeight; ++y) {
        const DWORD* row = pixels + static_cast<std::size_t>(y) * canvasWidth;
        if (std::all_of(row, row + canvasWidth, [&](DWORD pixel) { return (pixel & white) == white; })) continue;
        if (!found) first = y - margin;
        found = true;
        last = y - margin;
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(canvas);
    return {first, last};
}

} // namespace

TLabel::~TLabel() {
    if (font_ != nullptr) DeleteObject(font_);
    if (fillBrush_ != nullptr) DeleteObject(fillBrush_);
}

void TLabel::RegisterClass(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kLabelClass;
    ::RegisterClassW(&windowClass);
}

bool TLabel::Fits(HDC dc, int width) {
    SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // One line per em: the line pitch the layout was made with, whatever leading the face adds.
    pitch_ = components::FontEm(font_);
    // A slanted face reaches past its advance; that part must fit too.
    overhang_ = metrics.tmItalic ? std::max<int>(metrics.tmOverhang, pitch_ / 5) : static_cast<int>(metrics.tmOverhang);
    lines_ = BreakLines(dc, caption_, wordWrap_, width - overhang_);
    // The height is no limit: the label takes the height of its lines (below).
    return std::all_of(lines_.begin(), lines_.end(), [&](const std::wstring& line) {
        return WidthOf(dc, line, 0, line.size()) + overhang_ <= width;
    });
}

void TLabel::Create(HWND parent, int id, const RECT& bounds, const std::string& caption, const LOGFONTW& font,
                    bool wordWrap, COLORREF textColour, COLORREF fill) {
    caption_ = components::ShownText(caption);
    wordWrap_ = wordWrap;
    textColour_ = textColour;
    fill_ = fill;
    if (fill != CLR_INVALID) fillBrush_ = CreateSolidBrush(fill);
    const int width = bounds.right - bounds.left;

    // The face as asked; only when a piece that cannot be broken is wider than the label, ever narrower
    // forms of it.
    LOGFONTW asked = font;
    font_ = CreateFontIndirectW(&asked);
    HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    for (LONG average = metrics.tmAveCharWidth; !Fits(dc, width) && average > 1; --average) {
        asked.lfWidth = average - 1;
        SelectObject(dc, old);
        DeleteObject(font_);
        font_ = CreateFontIndirectW(&asked);
    }
    SelectObject(dc, old);
    // Auto size: as high as its lines, one em apart, at every pixel density. The stored height is that
    // fit at 96 pixels per inch only; scaled by a rounded ratio it can fall short of the lines.
    const int height = std::max<int>(1, static_cast<int>(lines_.size())) * pitch_;
    // Each line's cell starts at the top of its row, the internal leading inside the row, so the tallest
    // glyphs (the top of 注, the ring of プ) stay whole. Then the ink is moved inside the label: down
    // where it would reach above the top, up where it would reach below the bottom, but never so far
    // that its top is cut.
    shift_ = 0;
    const auto [first, last] = InkRows(dc, font_, lines_, pitch_, width, 0);
    if (first <= last) {
        if (first < 0) shift_ = -first;
        else if (last >= height) shift_ = -std::min(first, last - height + 1);
    }
    ReleaseDC(nullptr, dc);

    handle_ = CreateWindowExW(0, kLabelClass, L"", WS_CHILD | WS_VISIBLE, bounds.left, bounds.top, width, height,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE)), this);
    // The caption is the window's text too, for whoever reads it back.
    SetWindowTextW(handle_, caption_.c_str());
}

void TLabel::Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    // The colours come from the parent, as for a system static control.
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old = SelectObject(dc, font_);
    // The lines stack at the pitch, moved as a whole to keep their ink inside the label.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int y = static_cast<int>(i) * pitch_ + shift_;
        TextOutW(dc, 0, y, lines_[i].data(), static_cast<int>(lines_[i].size()));
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &paint);
}

LRESULT CALLBACK TLabel::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TLabel*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT:
        if (self != nullptr) {
            self->Paint(hwnd);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1; // the paint fills the whole rectangle
    case WM_NCHITTEST: return HTTRANSPARENT;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
