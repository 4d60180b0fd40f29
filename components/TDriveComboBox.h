// The drive selector of a browsing column: the mounted volumes that hold user files.
#pragma once

#include "components/DriveSelectorModel.h"
#include "components/Volumes.h"
#include "rtl/FileServices.h"

#include <QComboBox>

#include <functional>
#include <memory>
#include <vector>

namespace components {

class TDirectoryListBox;

/// A read-only drop-down of the mounted volumes (mount point and, in square brackets, the volume label in
/// lower case; a network volume's source in lower case; removable media the mount point alone), built once.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);
    ~TDriveComboBox() override;

    /// The mount point of the chosen entry, raw bytes.
    rtl::Path SelectedDrive() const;

    /// Chooses the entry at index as the user does; opens its mount point in the linked directory list
    /// unless that list already shows a directory on the same volume. Errors go to the error display.
    void ChooseDrive(int index);

    /// The linked directory list; null when there is none.
    TDirectoryListBox* DirList() const;
    void SetDirList(TDirectoryListBox* dirList);

    /// The mount points of the entries, in list order.
    std::vector<rtl::Path> MountPoints() const;

    /// Where selectors created from now on learn the mounted volumes (MountedVolumes() unless replaced).
    static void SetVolumeSource(std::function<std::vector<VolumeInfo>()> source);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace components
