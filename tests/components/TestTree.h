// Temporary trees for the component tests: raw-byte names, special files, links, a modal-box closer.
#pragma once

#include "rtl/FileServices.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <string>

namespace testtree {

/// A fresh temporary directory (by its real path, raw bytes) removed with everything in it at the end;
/// the process's current directory is put back afterwards.
class TempTree {
public:
    TempTree();
    ~TempTree();
    /// The tree's root, raw bytes, without a trailing separator.
    const rtl::Path& Root() const { return root_; }
    /// The root joined with a relative path.
    rtl::Path operator/(const rtl::Path& relative) const { return root_ + "/" + relative; }

private:
    rtl::Path root_;
    rtl::Path previousDirectory_;
};

/// Creates a directory (and its parents) at the raw path.
void MakeDirectory(const rtl::Path& path);
/// Creates a regular file with the content at the raw path.
void MakeFile(const rtl::Path& path, const std::string& content = "x");
/// Creates a read-only regular file.
void MakeReadOnlyFile(const rtl::Path& path);
/// Creates a FIFO.
void MakeFifo(const rtl::Path& path);
/// Creates a symbolic link at path pointing to target.
void MakeLink(const rtl::Path& target, const rtl::Path& path);
/// Removes an empty directory.
void RemoveDirectory(const rtl::Path& path);
/// The bytes of the file at the raw path; "<missing>" when it cannot be read.
std::string ReadFile(const rtl::Path& path);
/// True when anything stands at the raw path (a dangling link included).
bool Exists(const rtl::Path& path);

/// What a closed message box showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons standardButtons;
    int buttonCount = 0;
    bool applicationModal = false;
    int count = 0;
};

/// Presses OK on every modal message box that comes up while it lives, remembering the last one.
class ModalBoxCloser : public QObject {
public:
    ModalBoxCloser();
    const SeenBox& Seen() const { return seen_; }

private:
    void Poll();
    QTimer timer_;
    SeenBox seen_;
};

/// The bytes of a QString as UTF-8.
inline rtl::Path Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace testtree
