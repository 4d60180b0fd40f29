// The test trees on POSIX: names are passed to the system as the exact bytes given.
#include "TestTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace testtree {

namespace {

void Check(bool ok, const char* what, const rtl::Path& path) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed: " + path);
}

// Removes the tree below and at the path, making directories writable first so that root and
// others alike can empty them.
void RemoveTree(const rtl::Path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), st.st_mode | S_IRWXU);
        if (DIR* dir = opendir(path.c_str())) {
            std::vector<rtl::Path> names;
            while (const dirent* entry = readdir(dir)) {
                const rtl::Path name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
            for (const auto& name : names) RemoveTree(path + "/" + name);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

} // namespace

TempTree::TempTree() : previousDirectory_(rtl::GetCurrentDir()) {
    dir_.setAutoRemove(false);
    // The real path: the lists report directories as the system does, with every link resolved.
    char* real = realpath(QFile::encodeName(dir_.path()).constData(), nullptr);
    root_ = real;
    free(real);
}

TempTree::~TempTree() {
    rtl::SetCurrentDir(previousDirectory_);
    // Removed here by raw bytes: Qt's own removal decodes names and leaves behind those that are not UTF-8.
    RemoveTree(root_);
}

void MakeDirectory(const rtl::Path& path) {
    for (std::size_t at = path.find('/', 1); at != rtl::Path::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0755);
    }
    Check(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST, "mkdir", path);
}

void MakeFile(const rtl::Path& path, const std::string& content) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    Check(fd >= 0, "create", path);
    const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    Check(written, "write", path);
}

void MakeReadOnlyFile(const rtl::Path& path) {
    MakeFile(path);
    Check(chmod(path.c_str(), 0444) == 0, "chmod", path);
}

void MakeFifo(const rtl::Path& path) { Check(mkfifo(path.c_str(), 0644) == 0, "mkfifo", path); }

void MakeLink(const rtl::Path& target, const rtl::Path& path) {
    Check(symlink(target.c_str(), path.c_str()) == 0, "symlink", path);
}

void RemoveDirectory(const rtl::Path& path) { Check(rmdir(path.c_str()) == 0, "rmdir", path); }

ModalBoxCloser::ModalBoxCloser() {
    // Polled rather than timed: the box is closed whenever it is up, however slow the machine.
    connect(&timer_, &QTimer::timeout, this, &ModalBoxCloser::Poll);
    timer_.start(5);
}

void ModalBoxCloser::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen_.title = box->windowTitle();
    seen_.text = box->text();
    seen_.icon = box->icon();
    seen_.standardButtons = box->standardButtons();
    seen_.buttonCount = static_cast<int>(box->buttons().size());
    seen_.applicationModal = box->windowModality() == Qt::ApplicationModal && box->isModal();
    ++seen_.count;
    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
}

} // namespace testtree
