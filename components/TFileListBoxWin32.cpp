// The file list on Windows: an owner-drawn system list box of the names its model reads.
#include "components/TFileListBoxWin32.h"

#include "components/ShownTextWin32.h"

namespace components {

TFileListBox::TFileListBox() : model_(*this) {}

void TFileListBox::Create(const ControlPlace& place) {
    handle_ = MakeControl(place, L"LISTBOX", WS_EX_CLIENTEDGE, kListStyle, place.bounds.bottom - place.bounds.top,
                          this);
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, place.itemHeight);
    model_.Create();
}

void TFileListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
    if (item.itemID == static_cast<UINT>(-1)) return;
    const auto& names = model_.Names();
    if (item.itemID >= names.size()) return;
    DrawRow(item, names[item.itemID], item.rcItem.left + 2);
}

void TFileListBox::NoteCursor() {
    noted_ = GetCursor();
}

void TFileListBox::ShowWaitCursor() {
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

void TFileListBox::RestoreCursor() {
    SetCursor(noted_);
}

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

} // namespace components
