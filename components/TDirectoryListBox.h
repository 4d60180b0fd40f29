// The directory list of a browsing column: the path down to the opened directory and its sub-directories.
#pragma once

#include "components/DirectoryListModel.h"
#include "rtl/FileServices.h"
#include "walk/Walk.h"

#include <QListView>

#include <memory>

namespace components {

class TFileListBox;

/// Shows a DirectoryListModel: the root, one indented entry for each directory down to OpenedDirectory (marked current), then its
/// sub-directories sorted without regard to case; a double-click or Enter opens the highlighted entry.
/// It serves as the walk's destination: OpenedDirectory is read anew for every entry.
class TDirectoryListBox : public QListView, public walk::DestinationDirectory {
    Q_OBJECT
public:
    /// A list at the process's current directory; its content is read when it is first shown.
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    ~TDirectoryListBox() override;

    /// The directory the list has opened, in directory-text form (the root keeps its "/"); reading it has
    /// no side effect.
    rtl::Path OpenedDirectory() const override;

    /// Opens a directory given by its full path, as a drive selector does; raises rtl::EInOutError and
    /// leaves everything as it was when it cannot be entered.
    void SetOpenedDirectory(const rtl::Path& directory);

    /// Opens the entry at the row, as a double-click does; nothing happens for the entry already open.
    void OpenEntry(int row);

    /// The full path that the entry at the row stands for.
    rtl::Path EntryPath(int row) const;

    /// The row of the entry marked current (OpenedDirectory itself); -1 before the content is read.
    int CurrentEntry() const;

    /// The linked file list, which follows every change of OpenedDirectory; null when there is none.
    TFileListBox* FileList() const;
    void SetFileList(TFileListBox* fileList);

    /// The height of one row in pixels.
    int ItemHeight() const;
    void SetItemHeight(int pixels);

    /// The list without its widget, which a drive selector opens its drives in.
    DirectoryListModel& Model();

signals:
    /// OpenedDirectory has changed.
    void DirectoryChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace components
