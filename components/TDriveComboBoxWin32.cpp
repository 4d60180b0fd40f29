// The drive selector on Windows: an owner-drawn system combo box of the drives.
#include "components/TDriveComboBoxWin32.h"

#include "components/DrivesWin32.h"
#include "components/ShownTextWin32.h"

#include <algorithm>

namespace components {

namespace {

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

} // namespace

void TDriveComboBox::Create(const ControlPlace& place) {
    model_ = std::make_unique<DriveSelectorModel>(LogicalDriveEntries(), DriveLetterOf);
    if (dirList_ != nullptr) model_->SetDirList(&dirList_->Model());
    const auto& entries = model_->Entries();
    const int height = place.bounds.bottom - place.bounds.top;
    const int rows = static_cast<int>(std::min<std::size_t>(entries.size(), 8));
    handle_ = MakeControl(place, L"COMBOBOX", 0,
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                              CBS_HASSTRINGS,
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
    // The list that drops down is as high as the window is beyond its closed box: a row for every drive,
    // up to 8, and the list's frame. Given once the closed box has its final height, since the system
    // keeps what the window was made with less the field it measured then, a taller field than it ends
    // with, which leaves a row or more short.
    RECT closed{};
    GetWindowRect(handle_, &closed);
    SetWindowPos(handle_, nullptr, 0, 0, closed.right - closed.left,
                 closed.bottom - closed.top + rows * place.itemHeight + 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
