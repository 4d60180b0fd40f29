// The directory list on Windows: an owner-drawn system list box of the path and its sub-directories.
#include "components/TDirectoryListBoxWin32.h"

#include "components/ShownTextWin32.h"
#include "components/TApplicationWin32.h"

namespace components {

namespace {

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

} // namespace

TDirectoryListBox::TDirectoryListBox() : model_(*this) {}

void TDirectoryListBox::Create(const ControlPlace& place) {
    itemHeight_ = place.itemHeight;
    handle_ = MakeControl(place, L"LISTBOX", WS_EX_CLIENTEDGE, kListStyle, place.bounds.bottom - place.bounds.top,
                          this);
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, place.itemHeight);
    // The list box itself takes Enter, which the dialog manager would otherwise keep for the window.
    listProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyWndProc)));
    model_.Create();
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    model_.SetFileList(fileList != nullptr ? &fileList->Model() : nullptr);
}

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
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN)
            return code | DLGC_WANTMESSAGE;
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

} // namespace components
