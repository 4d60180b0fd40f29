// The file list of a browsing column.
#include "components/TFileListBox.h"

namespace components {

struct TFileListBox::Private {
    rtl::Path listed;
    QString mask = QStringLiteral("*.*");
    int itemHeight = 12;
    std::vector<rtl::Path> names;
};

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), d(new Private) {
    d->listed = rtl::GetCurrentDir();
}
TFileListBox::~TFileListBox() { delete d; }
const rtl::Path& TFileListBox::ListedDirectory() const { return d->listed; }
void TFileListBox::SetListedDirectory(const rtl::Path& directory) { d->listed = directory; }
void TFileListBox::RereadFiles() {}
QString TFileListBox::Mask() const { return d->mask; }
void TFileListBox::SetMask(const QString& mask) { d->mask = mask; }
int TFileListBox::ItemHeight() const { return d->itemHeight; }
void TFileListBox::SetItemHeight(int pixels) { d->itemHeight = pixels; }
const std::vector<rtl::Path>& TFileListBox::Names() const { return d->names; }
void TFileListBox::showEvent(QShowEvent* event) { QListView::showEvent(event); }

} // namespace components
