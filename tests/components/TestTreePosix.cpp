// The test trees on POSIX: names are passed to the system as the exact bytes given.
#include "TestTree.h"

#include "tests/support/TempTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testtree {

namespace {

void Check(bool ok, const char* what, const rtl::Path& path) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed: " + path);
}

} // namespace

TempTree::TempTree() : previousDirectory_(rtl::GetCurrentDir()) {
    const rtl::Path made = testsupport::MakeUniqueDirectory();
    Check(!made.empty(), "mkdtemp", "the temporary directory");
    // The real path: the lists report directories as the system does, with every link resolved.
    char* real = realpath(made.c_str(), nullptr);
    root_ = real != nullptr ? real : made;
    free(real);
}

TempTree::~TempTree() {
    rtl::SetCurrentDir(previousDirectory_);
    // Removed by raw bytes: a removal that decodes names would leave behind those that are not UTF-8.
    testsupport::RemoveTree(root_);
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

void MakeFifo(const rtl::Path& path) {
    Check(mkfifo(path.c_str(), 0644) == 0, "mkfifo", path);
}

void MakeLink(const rtl::Path& target, const rtl::Path& path) {
    Check(symlink(target.c_str(), path.c_str()) == 0, "symlink", path);
}

void RemoveDirectory(const rtl::Path& path) {
    Check(rmdir(path.c_str()) == 0, "rmdir", path);
}

std::string ReadFile(const rtl::Path& path) {
    return testsupport::ReadFile(path);
}

bool Exists(const rtl::Path& path) {
    return testsupport::Exists(path);
}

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
