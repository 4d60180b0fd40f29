// The browsing components on Windows: owner-drawn system list and combo boxes over the shared models.
#include "components/BrowsingWin32.h"

#include "components/DrivesWin32.h"
#include "components/FontsWin32.h"
#include "components/ShownTextWin32.h"
#include "components/TApplicationWin32.h"
#include "rtl/Exception.h"
#include "rtl/WideText.h"

#include <algorithm>

namespace components {

namespace {

constexpr DWORD kListStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;

// The system's controls in their wide form: their items are the UTF-16 names, drawn with the wide calls.
HWND MakeControl(const ControlPlace& place, const wchar_t* className, DWORD exStyle, DWORD style, int height, void* component) {
    HWND handle = CreateWindowExW(exStyle, className, L"", style, place.bounds.left, place.bounds.top,
                                  place.bounds.right - place.bounds.left, height, place.parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                                  reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(place.parent, GWLP_HINSTANCE)), nullptr);
    SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(component));
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(place.font), FALSE);
    return handle;
}

// A GDI pen and brush of one colour, selected for the time a picture is drawn.
class Paint {
public:
    Paint(HDC dc, COLORREF edge, COLORREF fill)
        : dc_(dc), pen_(CreatePen(PS_SOLID, 1, edge)), brush_(CreateSolidBrush(fill)),
          oldPen_(SelectObject(dc, pen_)), oldBrush_(SelectObject(dc, brush_)) {}
    ~Paint() {
        SelectObject(dc_, oldPen_);
        SelectObject(dc_, oldBrush_);
        DeleteObject(pen_);
        DeleteObject(brush_);
    }
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

private:
    HDC dc_;
    HPEN pen_;
    HBRUSH brush_;
    HGDIOBJ oldPen_;
    HGDIOBJ oldBrush_;
};

// Maps the 16-pixel drawing grid of the pictures onto a box of size pixels at (x, y).
struct Grid {
    int x;
    int y;
    int size;
    int operator()(int along, int base) const { return base + along * size / 16; }
    int X(int along) const { return (*this)(along, x); }
    int Y(int along) const { return (*this)(along, y); }
};

void Box(HDC dc, const Grid& g, int left, int top, int right, int bottom) {
    Rectangle(dc, g.X(left), g.Y(top), g.X(right) + 1, g.Y(bottom) + 1);
}

void DrawFolder(HDC dc, const Grid& g, FolderKind kind) {
    const COLORREF edge = RGB(128, 96, 0);
    {
        // The tab and the back of the folder.
        Paint back(dc, edge, RGB(230, 180, 40));
        Box(dc, g, 1, 2, 6, 4);
        Box(dc, g, 1, 4, 14, 13);
    }
    if (kind == FolderKind::Closed) {
        Paint front(dc, edge, RGB(250, 214, 90));
        Box(dc, g, 1, 5, 14, 13);
        return;
    }
    {
        // An opened folder's front leans away from its back.
        Paint front(dc, edge, kind == FolderKind::Current ? RGB(255, 236, 120) : RGB(250, 214, 90));
        const POINT lid[] = {{g.X(3), g.Y(7)}, {g.X(15), g.Y(7)}, {g.X(13), g.Y(13)}, {g.X(1), g.Y(13)}};
        Polygon(dc, lid, 4);
    }
    if (kind == FolderKind::Current) {
        // The current directory carries a mark of its own.
        Paint mark(dc, RGB(0, 0, 200), RGB(0, 0, 200));
        Box(dc, g, 6, 9, 9, 10);
    }
}

void DrawDrive(HDC dc, const Grid& g, DriveKind kind) {
    const COLORREF edge = RGB(64, 64, 64);
    switch (kind) {
    case DriveKind::CdRom: {
        Paint disc(dc, edge, RGB(200, 200, 220));
        Ellipse(dc, g.X(1), g.Y(1), g.X(15), g.Y(15));
        Paint hole(dc, edge, GetSysColor(COLOR_WINDOW));
        Ellipse(dc, g.X(6), g.Y(6), g.X(10), g.Y(10));
        return;
    }
    case DriveKind::RamDisk: {
        Paint chip(dc, edge, RGB(40, 40, 40));
        Box(dc, g, 3, 4, 12, 11);
        Paint legs(dc, RGB(160, 160, 160), RGB(160, 160, 160));
        for (int x = 4; x <= 11; x += 2) {
            Box(dc, g, x, 2, x, 3);
            Box(dc, g, x, 12, x, 13);
        }
        return;
    }
    default: break;
    }
    {
        Paint body(dc, edge, RGB(192, 192, 192));
        Box(dc, g, 1, 5, 14, 11);
    }
    if (kind == DriveKind::Removable) {
        // The slot a medium goes into.
        Paint slot(dc, RGB(0, 0, 0), RGB(0, 0, 0));
        Box(dc, g, 4, 7, 11, 8);
    } else {
        Paint lamp(dc, RGB(0, 128, 0), RGB(0, 200, 0));
        Box(dc, g, 11, 8, 12, 9);
    }
    if (kind == DriveKind::Network) {
        // The cable to the network.
        Paint cable(dc, edge, edge);
        Box(dc, g, 7, 12, 8, 15);
        Box(dc, g, 3, 14, 12, 15);
    }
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

} // namespace

// ---- TFileListBox

TFileListBox::TFileListBox() : model_(*this) {}

void TFileListBox::Create(const ControlPlace& place) {
    handle_ = MakeControl(place, L"LISTBOX", WS_EX_CLIENTEDGE, kListStyle, place.bounds.bottom - place.bounds.top, this);
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, place.itemHeight);
    model_.Create();
}

void TFileListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    if (item.itemID == static_cast<UINT>(-1)) return;
    const auto& names = model_.Names();
    if (item.itemID >= names.size()) return;
    DrawRow(item, names[item.itemID], item.rcItem.left + 2);
}

void TFileListBox::NoteCursor() { noted_ = GetCursor(); }

void TFileListBox::ShowWaitCursor() { SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

void TFileListBox::RestoreCursor() { SetCursor(noted_); }

void TFileListBox::NamesReplaced() {
    if (handle_ == nullptr) return;
    // One repaint for the whole list instead of one per name.
    SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(handle_, LB_RESETCONTENT, 0, 0);
    for (const rtl::Path& name : model_.Names())
        SendMessageW(handle_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ShownText(name).c_str()));
    SendMessageW(handle_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(handle_, nullptr, TRUE);
}

// ---- TDirectoryListBox

TDirectoryListBox::TDirectoryListBox() : model_(*this) {}

void TDirectoryListBox::Create(const ControlPlace& place) {
    itemHeight_ = place.itemHeight;
    handle_ = MakeControl(place, L"LISTBOX", WS_EX_CLIENTEDGE, kListStyle, place.bounds.bottom - place.bounds.top, this);
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, place.itemHeight);
    // The list box itself takes Enter, which the dialog manager would otherwise keep for the window.
    listProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyWndProc)));
    model_.Create();
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) { model_.SetFileList(fileList != nullptr ? &fileList->Model() : nullptr); }

void TDirectoryListBox::Command(UINT code) {
    // A single click only moves the highlight (LBN_SELCHANGE); a double-click opens.
    if (code == LBN_DBLCLK) OpenHighlighted();
}

void TDirectoryListBox::OpenHighlighted() {
    const LRESULT row = SendMessageW(handle_, LB_GETCURSEL, 0, 0);
    if (row != LB_ERR) model_.OpenEntry(static_cast<int>(row));
}

void TDirectoryListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    if (item.itemID == static_cast<UINT>(-1)) return;
    const auto& entries = model_.Entries();
    if (item.itemID >= entries.size()) return;
    const DirectoryEntry& entry = entries[item.itemID];
    // The indentation, the picture, then the name.
    const int size = item.rcItem.bottom - item.rcItem.top;
    const int x = item.rcItem.left + 2 + entry.indent * (itemHeight_ / 2);
    DrawRow(item, entry.name, x + size + 3);
    DrawFolder(item.hDC, Grid{x, item.rcItem.top, size}, entry.kind);
}

void TDirectoryListBox::EntriesReplaced() {
    if (handle_ == nullptr) return;
    SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(handle_, LB_RESETCONTENT, 0, 0);
    for (const DirectoryEntry& entry : model_.Entries())
        SendMessageW(handle_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ShownText(entry.name).c_str()));
    SendMessageW(handle_, LB_SETCURSEL, static_cast<WPARAM>(model_.CurrentEntry()), 0);
    SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(handle_, nullptr, TRUE);
}

LRESULT CALLBACK TDirectoryListBox::KeyWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TDirectoryListBox* self = ComponentOf<TDirectoryListBox>(hwnd);
    switch (message) {
    case WM_GETDLGCODE: {
        const LRESULT code = CallWindowProcW(self->listProc_, hwnd, message, wParam, lParam);
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) return code | DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            HandleEvent([self] { self->OpenHighlighted(); });
            return 0;
        }
        break;
    case WM_CHAR:
        // The Enter key's character has been handled as the key.
        if (wParam == '\r') return 0;
        break;
    default: break;
    }
    return CallWindowProcW(self->listProc_, hwnd, message, wParam, lParam);
}

// ---- TDriveComboBox

void TDriveComboBox::Create(const ControlPlace& place) {
    model_ = std::make_unique<DriveSelectorModel>(LogicalDriveEntries(), DriveLetterOf);
    if (dirList_ != nullptr) model_->SetDirList(&dirList_->Model());
    const auto& entries = model_->Entries();
    const int height = place.bounds.bottom - place.bounds.top;
    const int rows = static_cast<int>(std::min<std::size_t>(entries.size(), 8));
    handle_ = MakeControl(place, L"COMBOBOX", 0,
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                          height + 2 + rows * place.itemHeight, this);
    SendMessageW(handle_, CB_SETITEMHEIGHT, 0, place.itemHeight);
    // The closed box is its selection field and the frame around it: size the field until the whole box
    // is as high as the layout asks. The frame the system adds is known only by measuring, and the
    // field's height is not read back (Wine reports it 2 pixels higher than it was set).
    int field = height - 6;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SendMessageW(handle_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(1, field));
        RECT outer{};
        GetWindowRect(handle_, &outer);
        const int off = height - (outer.bottom - outer.top);
        if (off == 0) break;
        field += off;
    }
    for (const DriveEntry& entry : entries)
        SendMessageW(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ShownText(entry.text).c_str()));
    SendMessageW(handle_, CB_SETCURSEL, static_cast<WPARAM>(model_->SelectedIndex()), 0);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) {
    dirList_ = dirList;
    if (model_ != nullptr) model_->SetDirList(dirList != nullptr ? &dirList->Model() : nullptr);
}

void TDriveComboBox::Command(UINT code) {
    if (code != CBN_SELCHANGE) return;
    const LRESULT index = SendMessageW(handle_, CB_GETCURSEL, 0, 0);
    // The entry shows as chosen even when its drive cannot be opened; the error goes to the error box.
    if (index != CB_ERR) model_->ChooseDrive(static_cast<int>(index));
}

void TDriveComboBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    const auto& entries = model_->Entries();
    if (item.itemID == static_cast<UINT>(-1) || item.itemID >= entries.size()) {
        FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
        return;
    }
    const DriveEntry& entry = entries[item.itemID];
    const int size = item.rcItem.bottom - item.rcItem.top;
    DrawRow(item, entry.text, item.rcItem.left + size + 4);
    DrawDrive(item.hDC, Grid{item.rcItem.left + 1, item.rcItem.top, size}, entry.kind);
}

} // namespace components
