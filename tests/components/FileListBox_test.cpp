// The file list: which entries it shows, their order, the mask, the wait cursor and the re-read's errors.
#include "TestTree.h"

#include "components/NameOrder.h"
#include "components/TApplication.h"
#include "rtl/Exception.h"
#include "components/TFileListBox.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace components;
using namespace testtree;

namespace {

using Names = std::vector<rtl::Path>;

// Binding the socket creates its entry in the directory, and closing the descriptor leaves that
// entry behind, so the file list meets a real special file.
void MakeSocket(const rtl::Path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than the field: the copy writes no terminator and relies
    // on a zero byte left over from the initialisation.
    QVERIFY(path.size() < sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    QVERIFY(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    close(fd);
}

} // namespace

// Tests that need the current directory set it themselves, since it is shared by the process and
// reading a list changes it.
class tst_FileListBox : public QObject {
    Q_OBJECT
private slots:
    void filters();
    void caseInsensitiveTotalOrder();
    void mask_data();
    void mask();
    void waitCursorFromThe100thEntry_data();
    void waitCursorFromThe100thEntry();
    void rereadDoesNothingBeforeFirstShown();
    void rereadReplacesItemsAndSelectsNothing();
    void rereadFailureKeepsContent();
    void listedDirectoryFollowsByExactBytes();
    void rowsHaveItemHeight();
    void namesNotUtf8Shown();
    void focusShownWithoutSelection_data();
    void focusShownWithoutSelection();
};

// Runs with the default mask, so a name without a dot has to pass "*.*" as well. A read-only file
// counts as an ordinary one.
void tst_FileListBox::filters() {
    TempTree tree;
    MakeFile(tree / "plain");
    MakeFile(tree / "no-dot-name");
    MakeFile(tree / "with.ext");
    MakeReadOnlyFile(tree / "read-only");
    MakeFile(tree / ".hidden");
    MakeDirectory(tree / "directory");
    MakeDirectory(tree / "dir.ext");
    MakeFifo(tree / "fifo");
    MakeSocket(tree / "socket");
    MakeLink(tree / "plain", tree / "link-to-file");
    MakeLink(tree / "directory", tree / "link-to-dir");
    TFileListBox files;
    files.show();
    files.SetListedDirectory(tree.Root());
    // A link is an entry of its own that GO moves as a link, never following it; directories, dot names
    // and special files are left out.
    QCOMPARE(files.Names(), Names({"link-to-dir", "link-to-file", "no-dot-name", "plain", "read-only", "with.ext"}));
}

void tst_FileListBox::caseInsensitiveTotalOrder() {
    TempTree tree;
    // Created in mixed order and with pairs that differ only in case, so that neither creation
    // order nor a purely caseless comparison could produce the expected result reliably.
    const Names created = {"b", "A", "a", "B", "_x", "Zz", "éa", "Éb", "10", "9", "a.txt", "A.TXT"};
    for (const auto& name : created) MakeFile(tree / name);
    TFileListBox files;
    files.show();
    files.SetListedDirectory(tree.Root());
    // Names compare character by character, so "10" precedes "9". Equal folded names fall back to
    // their bytes, which puts "A" before "a". "éa" precedes "Éb" because the first letters fold
    // alike and "a" is below "b"; plain byte order would reverse them.
    QCOMPARE(files.Names(), Names({"10", "9", "_x", "A", "a", "A.TXT", "a.txt", "B", "b", "Zz", "éa", "Éb"}));
    // The order does not depend on the order in which the directory hands out the names.
    Names shuffled = {"Éb", "a", "_x", "A.TXT", "10", "b", "éa", "Zz", "9", "B", "a.txt", "A"};
    SortNames(shuffled);
    QCOMPARE(shuffled, files.Names());
}

// Patterns are separated by semicolons and match case exactly, so "*.txt" leaves out "d.TXT".
// "*.*" stands for every name, even "c", which has no dot.
void tst_FileListBox::mask_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("every name") << "*.*" << QStringList({"a.md", "b.txt", "c", "d.TXT"});
    QTest::newRow("one pattern") << "*.txt" << QStringList({"b.txt"});
    QTest::newRow("two patterns") << "*.txt;*.md" << QStringList({"a.md", "b.txt"});
    QTest::newRow("overlapping patterns list a name once") << "*.txt;b*" << QStringList({"b.txt"});
}

void tst_FileListBox::mask() {
    QFETCH(QString, mask);
    QFETCH(QStringList, names);
    TempTree tree;
    for (const char* name : {"a.md", "b.txt", "c", "d.TXT"}) MakeFile(tree / name);
    TFileListBox files;
    QCOMPARE(files.Mask(), QStringLiteral("*.*"));
    // Set before the list is first shown, so the mask is already in force for the first read.
    files.SetMask(mask);
    files.show();
    files.SetListedDirectory(tree.Root());
    QStringList shown;
    for (const auto& name : files.Names()) shown << QString::fromStdString(name);
    QCOMPARE(shown, names);
}

// The rows sit on both sides of the limit: 100 listed files show no wait cursor, and the 101st
// brings it up.
void tst_FileListBox::waitCursorFromThe100thEntry_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("waitCursor");
    QTest::newRow("100 files") << 100 << false;
    QTest::newRow("101 files") << 101 << true;
    QTest::newRow("1000 files") << 1000 << true;
}

// The cursor is visible only while the read is running, so it is sampled from inside the signal
// and checked again after the call has returned.
void tst_FileListBox::waitCursorFromThe100thEntry() {
    QFETCH(int, files);
    QFETCH(bool, waitCursor);
    TempTree tree;
    for (int i = 0; i < files; ++i) MakeFile(tree / ("f" + std::to_string(i)));
    // Entries that are not listed do not count.
    for (int i = 0; i < 20; ++i) MakeFile(tree / (".h" + std::to_string(i)));
    TFileListBox list;
    list.show();
    list.SetListedDirectory(tree.Root());
    int seen = 0;
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Connected only after the directory has been read once, so the count belongs to the explicit
    // re-read alone.
    connect(&list, &TFileListBox::WaitCursorShown, this, [&] {
        ++seen;
        shape = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
    });
    list.RereadFiles();
    // At most one signal per read, even with 1000 files. With 100 files the 20 dot names bring the
    // directory to 120 entries, and still no cursor may appear.
    QCOMPARE(seen, waitCursor ? 1 : 0);
    if (waitCursor) QCOMPARE(shape, Qt::WaitCursor);
    // A null override cursor means that each cursor set during the read has been taken off again.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(static_cast<int>(list.Names().size()), files);
}

void tst_FileListBox::rereadDoesNothingBeforeFirstShown() {
    TempTree tree;
    MakeFile(tree / "a");
    rtl::SetCurrentDir(tree.Root());
    TFileListBox files;
    QCOMPARE(files.ListedDirectory(), tree.Root());
    // Before the first show this call returns without reading, although the directory is already
    // known. Showing the list then does the read.
    files.RereadFiles();
    QVERIFY(files.Names().empty());
    files.show();
    QCOMPARE(files.Names(), Names({"a"}));
}

void tst_FileListBox::rereadReplacesItemsAndSelectsNothing() {
    TempTree tree;
    MakeFile(tree / "old");
    MakeFile(tree / "stays");
    TFileListBox files;
    files.show();
    files.SetListedDirectory(tree.Root());
    // Makes "old" current, so that the re-read has a highlighted row to give up and the checks on
    // the empty selection prove something.
    files.setCurrentIndex(files.model()->index(0, 0));
    QVERIFY(::unlink((tree / "old").c_str()) == 0);
    MakeFile(tree / "new");
    // Moves the process away first; otherwise the last check would pass even if the re-read never
    // entered the listed directory.
    rtl::SetCurrentDir("/");
    files.RereadFiles();
    QCOMPARE(files.Names(), Names({"new", "stays"}));
    QCOMPARE(files.model()->rowCount(), 2);
    QVERIFY(!files.currentIndex().isValid());
    QVERIFY(files.selectionModel()->selectedIndexes().isEmpty());
    // The re-read enters the listed directory.
    QCOMPARE(rtl::GetCurrentDir(), tree.Root());
}

void tst_FileListBox::rereadFailureKeepsContent() {
    TempTree tree;
    MakeDirectory(tree / "d");
    MakeFile(tree / "d/a");
    TFileListBox files;
    files.show();
    files.SetListedDirectory(tree / "d");
    QVERIFY(::unlink((tree / "d/a").c_str()) == 0);
    // Reading "d" made it the current directory, so the process steps out before it is removed.
    // The re-read must then enter it by path and fails there.
    rtl::SetCurrentDir(tree.Root());
    RemoveDirectory(tree / "d");
    try {
        files.RereadFiles();
        QFAIL("re-reading a directory that has gone must fail");
    } catch (const rtl::EInOutError& error) {
        QCOMPARE(error.ErrorCode(), ENOENT);
    }
    // The old names stay, even though the file is gone from the disk: content is replaced only
    // when a read has succeeded.
    QCOMPARE(files.Names(), Names({"a"}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The list still follows a directory list away from the directory that has gone.
    MakeDirectory(tree / "e");
    MakeFile(tree / "e/b");
    files.SetListedDirectory(tree / "e");
    QCOMPARE(files.Names(), Names({"b"}));
}

// Needs a file system that tells case apart. A caseless comparison would take "data" for the
// directory already listed and keep showing "upper".
void tst_FileListBox::listedDirectoryFollowsByExactBytes() {
    TempTree tree;
    MakeDirectory(tree / "Data");
    MakeDirectory(tree / "data");
    MakeFile(tree / "Data/upper");
    MakeFile(tree / "data/lower");
    TFileListBox files;
    files.show();
    files.SetListedDirectory(tree / "Data");
    QCOMPARE(files.Names(), Names({"upper"}));
    files.SetListedDirectory(tree / "data");
    QCOMPARE(files.ListedDirectory(), tree / "data");
    QCOMPARE(files.Names(), Names({"lower"}));
    // The same directory again changes nothing, not even the content.
    MakeFile(tree / "data/later");
    files.SetListedDirectory(tree / "data");
    QCOMPARE(files.Names(), Names({"lower"}));
    QCOMPARE(QString::fromStdString(files.ListedDirectory()), QString::fromStdString(tree / "data"));
}

void tst_FileListBox::rowsHaveItemHeight() {
    TempTree tree;
    MakeFile(tree / "a");
    MakeFile(tree / "b");
    TFileListBox files;
    // The default height applies without any call; changing it later moves rows that are already
    // laid out.
    QCOMPARE(files.ItemHeight(), 12);
    files.show();
    files.SetListedDirectory(tree.Root());
    QCOMPARE(files.visualRect(files.model()->index(0, 0)).height(), 12);
    QCOMPARE(files.visualRect(files.model()->index(1, 0)).top(), 12);
    files.SetItemHeight(18);
    QTRY_COMPARE(files.visualRect(files.model()->index(1, 0)).top(), 18);
}

// The application object is created before the test object and outlives the run, as widgets need
// it for their whole life.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("ZORVANTディレクトリプログラム"));
    tst_FileListBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "FileListBox_test.moc"

void tst_FileListBox::focusShownWithoutSelection_data() {
    QTest::addColumn<int>("files");
    QTest::newRow("with files") << 3;
    QTest::newRow("empty") << 0;
}

// The empty case matters because there is no row to carry a focus mark, yet the picture must still
// change.
void tst_FileListBox::focusShownWithoutSelection() {
    // Taking the focus shows where the keyboard stands although nothing is selected; nothing gets selected.
    QFETCH(int, files);
    TempTree tree;
    for (int i = 0; i < files; ++i) MakeFile(tree / ("f" + std::to_string(i)));
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* list = new TFileListBox(&window);
    list->setGeometry(0, 30, 201, 105);
    window.show();
    // Only an active window can give its children the focus, so the steps below would fail without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    list->SetListedDirectory(tree.Root());
    QCOMPARE(static_cast<int>(list->Names().size()), files);
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    // Only the list's viewport is captured, so the line edit's blinking caret cannot account for a
    // difference between the two pictures.
    const QImage unfocused = list->viewport()->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    const QImage focused = list->viewport()->grab().toImage();
    QVERIFY2(focused != unfocused, "the focused list looks as it did without the focus");
    QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
}

void tst_FileListBox::namesNotUtf8Shown() {
    // Shown decoded as Shift-JIS, or with the stray byte written out; the list keeps the bytes.
    TempTree tree;
    // Three names that are not UTF-8: one that decodes completely as Shift-JIS, and two that end
    // in the first byte of a pair with nothing after it.
    const rtl::Path shiftJis = "\x83\x65\x83\x58\x83\x67.txt";
    const rtl::Path stray = "a\x95";
    const rtl::Path strayToo = "a\x96";
    for (const auto& name : {shiftJis, stray, strayToo}) MakeFile(tree / name);
    TFileListBox files;
    files.show();
    files.SetListedDirectory(tree.Root());
    // Stray bytes all fold to the replacement character, so the two short names have equal keys
    // and their bytes decide: 0x95 before 0x96. The third name begins with such a byte and
    // therefore sorts after "a".
    QCOMPARE(files.Names(), Names({stray, strayToo, shiftJis}));
    QStringList shown;
    for (int row = 0; row < files.model()->rowCount(); ++row) shown << files.model()->index(row, 0).data().toString();
    QCOMPARE(shown, QStringList({QStringLiteral("a\\x95"), QStringLiteral("a\\x96"), QStringLiteral("テスト.txt")}));
}
