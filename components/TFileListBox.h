// The file list of a browsing column: the plain files of one directory, names kept as raw bytes.
#pragma once

#include "components/FileListModel.h"
#include "rtl/FileServices.h"

#include <QListView>

#include <memory>
#include <vector>

namespace components {

/// Shows a FileListModel: the files of ListedDirectory matching Mask, leaving out directories, hidden (dot)
/// names and special files, sorted without regard to case; the names stay raw bytes, only their display is
/// decoded.
class TFileListBox : public QListView {
    Q_OBJECT
public:
    /// A list at the process's current directory; its content is read when it is first shown.
    explicit TFileListBox(QWidget* parent = nullptr);
    ~TFileListBox() override;

    /// The directory listed, in directory-text form.
    const rtl::Path& ListedDirectory() const;

    /// Moves the list to another directory, as a linked directory list does when its directory changes;
    /// nothing happens when it equals ListedDirectory. Raises rtl::EInOutError when it cannot be entered.
    void SetListedDirectory(const rtl::Path& directory);

    /// Lists ListedDirectory again, replacing the items; raises rtl::EInOutError (content kept) when
    /// the directory cannot be entered. Does nothing before the list is first shown.
    void RereadFiles();

    /// The patterns, separated by ";" ("*.*" matches every name).
    QString Mask() const;
    void SetMask(const QString& mask);

    /// The height of one row in pixels.
    int ItemHeight() const;
    void SetItemHeight(int pixels);

    /// The raw names shown, in display order.
    const std::vector<rtl::Path>& Names() const;

    /// The list without its widget, which a directory list passes its changes on to.
    FileListModel& Model();

signals:
    /// A re-read has reached its 101st name and put up the wait cursor (it comes down when the re-read ends).
    void WaitCursorShown();

protected:
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace components
