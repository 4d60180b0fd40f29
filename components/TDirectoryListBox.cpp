// The directory list of a browsing column.
#include "components/TDirectoryListBox.h"

namespace components {

struct TDirectoryListBox::Private {
    rtl::Path opened;
    TFileListBox* fileList = nullptr;
    int itemHeight = 16;
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListView(parent), d(new Private) {
    d->opened = rtl::GetCurrentDir();
}
TDirectoryListBox::~TDirectoryListBox() { delete d; }
rtl::Path TDirectoryListBox::OpenedDirectory() const { return d->opened; }
void TDirectoryListBox::SetOpenedDirectory(const rtl::Path& directory) { d->opened = directory; emit DirectoryChanged(); }
void TDirectoryListBox::OpenEntry(int) {}
rtl::Path TDirectoryListBox::EntryPath(int) const { return d->opened; }
TFileListBox* TDirectoryListBox::FileList() const { return d->fileList; }
void TDirectoryListBox::SetFileList(TFileListBox* fileList) { d->fileList = fileList; }
int TDirectoryListBox::ItemHeight() const { return d->itemHeight; }
void TDirectoryListBox::SetItemHeight(int pixels) { d->itemHeight = pixels; }
void TDirectoryListBox::showEvent(QShowEvent* event) { QListView::showEvent(event); }
void TDirectoryListBox::keyPressEvent(QKeyEvent* event) { QListView::keyPressEvent(event); }

} // namespace components
