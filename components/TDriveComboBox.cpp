// The drive selector of a browsing column.
#include "components/TDriveComboBox.h"

namespace components {

struct TDriveComboBox::Private {
    TDirectoryListBox* dirList = nullptr;
};

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent), d(new Private) {}
TDriveComboBox::~TDriveComboBox() { delete d; }
rtl::Path TDriveComboBox::SelectedDrive() const { return "/"; }
void TDriveComboBox::ChooseDrive(int) {}
TDirectoryListBox* TDriveComboBox::DirList() const { return d->dirList; }
void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) { d->dirList = dirList; }

} // namespace components
