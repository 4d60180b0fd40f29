// The directory list: its content, its filters, opening entries and passing the change to its file list.
#include "TestTree.h"

#include "components/RowDelegate.h"
#include "components/TApplication.h"
#include "rtl/Exception.h"
#include "components/TDirectoryListBox.h"
#include "components/TFileListBox.h"

#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace components;
using namespace testtree;

namespace {

// Links the file list to the directory list, as the window does, and shows both.
void ShowLinked(TDirectoryListBox& list, TFileListBox& files) {
    // Link before the first show, so that the directory each list reads on being shown and each
    // later opening also reach the file list.
    list.SetFileList(&files);
    list.show();
    files.show();
}

// One row as the view would draw it: the displayed text, which need not be the raw name, and its
// depth in the tree, counted in levels and not in pixels.
struct Row {
    QString text;
    int indent;
};

// Reads through the model's roles instead of the widget's own accessors, so the tests see what the
// delegate is given. A list that has not been shown yet yields an empty vector.
std::vector<Row> Rows(const TDirectoryListBox& list) {
    std::vector<Row> rows;
    for (int r = 0; r < list.model()->rowCount(); ++r) {
        const QModelIndex index = list.model()->index(r, 0);
        rows.push_back({index.data().toString(), index.data(IndentRole).toInt()});
    }
    return rows;
}

// Drops the indents, for tests that only care about which entries appear and in what order.
QStringList Texts(const TDirectoryListBox& list) {
    QStringList texts;
    for (const Row& row : Rows(list)) texts << row.text;
    return texts;
}

// The number of entries on the path from "/" down to the directory, the current one included.
int PathEntries(const rtl::Path& directory) {
    // Each separator opens one more level: "/tmp/x" has two, which gives 1 + 2 = 3 entries, "/",
    // "tmp" and "x". For "/" alone the separator is the entry itself, so 1 + 1 - 1 = 1. The path
    // must be absolute and must not end in a separator unless it is the root.
    return 1 + static_cast<int>(std::count(directory.begin(), directory.end(), '/')) - (directory == "/" ? 1 : 0);
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a test from the slot of the same
// name ending in _data. The current directory belongs to the whole process and opening an entry
// can move it, so a test that relies on it has to set it first.
class tst_DirectoryListBox : public QObject {
    Q_OBJECT
private slots:
    void contentAndFilters();
    void rootKeepsItsSeparator();
    void highlightingDoesNotOpen_data();
    void highlightingDoesNotOpen();
    void opening_data();
    void opening();
    void openingTheOpenEntryDoesNothing();
    void openingAPathEntry();
    void openingFailureKeepsTheList();
    void nonUtf8NameBrowsedByteExactly();
    void contentReadWhenFirstShown();
    void rowsHaveItemHeight();
    void folderPicturesFillTheirRows_data();
    void folderPicturesFillTheirRows();
};

// Builds one directory holding every kind of entry, then checks the rows in two blocks: the path
// down to "top", followed by its sub-directories.
void tst_DirectoryListBox::contentAndFilters() {
    TempTree tree;
    for (const char* name : {"beta", "Alpha", "alpha", "_under", "Gamma", "ä-umlaut", "Ä-umlaut2"}) {
        MakeDirectory(tree / (rtl::Path("top/") + name));
    }
    // None of the entries from here to the plain file may show up: a dot directory, a link to a
    // directory, a fifo and a file. The exact comparison of the names below fails if one slips
    // through.
    MakeDirectory(tree / "top/.hidden");
    MakeDirectory(tree / "outside");
    MakeLink(tree / "outside", tree / "top/link-to-dir");
    MakeFifo(tree / "top/fifo");
    MakeFile(tree / "top/file");
    TDirectoryListBox list;
    list.show();
    list.SetOpenedDirectory(tree / "top");

    // Rows 0 to depth - 1 are the path and rows from depth on are sub-directories. The temporary
    // tree's own depth varies, so row numbers are computed from it and not written down.
    const int depth = PathEntries(tree / "top");
    const auto rows = Rows(list);
    // Case-insensitive order; "Alpha" and "alpha" fall back to their bytes so the order is total.
    const QStringList subDirectories = Texts(list).mid(depth);
    // The underscore comes first because it is compared with lower-case letters: 0x5F is below "a"
    // (0x61), though above "A" (0x41). Both umlaut names fold to the same beginning, so the
    // shorter one leads.
    QCOMPARE(subDirectories, QStringList({"_under", "Alpha", "alpha", "beta", "Gamma", "ä-umlaut", "Ä-umlaut2"}));
    QCOMPARE(rows[0].text, QStringLiteral("/"));
    // Path rows step in by one level each, while sub-directories share a single level below the
    // current entry. With a path of four entries the path rows have indents 0 to 3 and every
    // sub-directory has 4.
    for (int r = 0; r < depth; ++r) QCOMPARE(rows[static_cast<std::size_t>(r)].indent, r);
    for (std::size_t r = depth; r < rows.size(); ++r) QCOMPARE(rows[r].indent, depth);
    QCOMPARE(list.CurrentEntry(), depth - 1);
    QCOMPARE(rows[static_cast<std::size_t>(depth - 1)].text, QStringLiteral("top"));
    QCOMPARE(list.currentIndex().row(), depth - 1);
    QCOMPARE(list.EntryPath(depth), tree / "top/_under");
    // Path entries, the current entry and sub-directories carry three different pictures.
    const auto picture = [&](int r) {
        return list.model()->index(r, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    // Icons have no equality operator, so their rendered pixels are compared. All three pairs are
    // needed, because two inequalities would still allow the remaining pair to be equal.
    QVERIFY(picture(0) != picture(depth - 1));
    QVERIFY(picture(depth - 1) != picture(depth));
    QVERIFY(picture(0) != picture(depth));
}

// The root is the one directory whose path already ends in a separator, so both the path split and
// the joining of names treat it as a special case.
void tst_DirectoryListBox::rootKeepsItsSeparator() {
    TDirectoryListBox list;
    list.show();
    list.SetOpenedDirectory("/");
    QCOMPARE(list.OpenedDirectory(), rtl::Path("/"));
    QCOMPARE(list.CurrentEntry(), 0);
    QCOMPARE(Texts(list).first(), QStringLiteral("/"));
    // Sub-directories of the root are joined without a second separator.
    QVERIFY(list.model()->rowCount() > 1);
    // Joining blindly would give "//name" here. The row count is checked first because row 1
    // exists only if the root has a sub-directory that is listed.
    QCOMPARE(list.EntryPath(1), "/" + Utf8(list.model()->index(1, 0).data().toString()));
    QCOMPARE(Rows(list)[1].indent, 1);
}

void tst_DirectoryListBox::highlightingDoesNotOpen_data() {
    QTest::addColumn<bool>("click");
    QTest::newRow("single click") << true;
    QTest::newRow("arrow key") << false;
}

// Moving the highlight and opening a directory are separate steps: the view's current index moves,
// while the opened directory stays and no change is signalled.
void tst_DirectoryListBox::highlightingDoesNotOpen() {
    QFETCH(bool, click);
    TempTree tree;
    MakeDirectory(tree / "a");
    MakeDirectory(tree / "b");
    TDirectoryListBox list;
    list.resize(200, 400);
    list.show();
    list.SetOpenedDirectory(tree.Root());
    // The spy is attached after the directory has been set, so a signal from the preparation is
    // not counted.
    QSignalSpy changes(&list, &TDirectoryListBox::DirectoryChanged);
    // After a directory is set, the highlight rests on the current entry. The first sub-directory
    // is the next row, which a single Down key reaches.
    const int a = list.CurrentEntry() + 1;
    if (click) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(a, 0)).center());
    } else {
        QTest::keyClick(&list, Qt::Key_Down);
    }
    QCOMPARE(list.currentIndex().row(), a);
    QCOMPARE(list.OpenedDirectory(), tree.Root());
    QCOMPARE(changes.count(), 0);
}

void tst_DirectoryListBox::opening_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Return") << "return";
    QTest::newRow("double-click") << "double-click";
}

// Each way of opening has to end in the same state: new directory, one signal, new rows, the
// highlight on the opened entry, and the file list brought along.
void tst_DirectoryListBox::opening() {
    QFETCH(QString, how);
    TempTree tree;
    MakeDirectory(tree / "a/deeper");
    MakeDirectory(tree / "b");
    MakeFile(tree / "a/inside-a");
    TDirectoryListBox list;
    TFileListBox files;
    list.resize(200, 400);
    ShowLinked(list, files);
    list.SetOpenedDirectory(tree.Root());
    QSignalSpy changes(&list, &TDirectoryListBox::DirectoryChanged);
    // "a" sorts before "b", so it is the row right below the current entry. This index is only
    // good until the directory opens, since the rows are then replaced; later checks fetch fresh
    // ones.
    const QModelIndex a = list.model()->index(list.CurrentEntry() + 1, 0);
    QCOMPARE(a.data().toString(), QStringLiteral("a"));
    list.setCurrentIndex(a);
    if (how == "double-click") {
        // What the window system delivers for a double-click: press, release, double-click, release.
        const QPoint at = list.visualRect(a).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
    } else {
        QTest::keyClick(&list, how == "enter" ? Qt::Key_Enter : Qt::Key_Return);
    }
    QCOMPARE(list.OpenedDirectory(), tree / "a");
    // One opening gives one signal, even for a double-click, whose first click has already
    // highlighted the row.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(Texts(list).last(), QStringLiteral("deeper"));
    QCOMPARE(list.currentIndex().row(), list.CurrentEntry());
    QCOMPARE(list.model()->index(list.CurrentEntry(), 0).data().toString(), QStringLiteral("a"));
    // The linked file list follows.
    QCOMPARE(files.ListedDirectory(), tree / "a");
    QCOMPARE(files.Names(), std::vector<rtl::Path>{"inside-a"});
    // The process itself has moved too: the file list enters the directory it reads, so relative
    // paths now resolve against "a".
    QCOMPARE(rtl::GetCurrentDir(), tree / "a");
}

void tst_DirectoryListBox::openingTheOpenEntryDoesNothing() {
    TempTree tree;
    MakeDirectory(tree / "a");
    TDirectoryListBox list;
    list.show();
    list.SetOpenedDirectory(tree.Root());
    QSignalSpy changes(&list, &TDirectoryListBox::DirectoryChanged);
    // Even the content is not read again: a directory made meanwhile does not appear.
    MakeDirectory(tree / "made-later");
    // The current entry stands for the directory that is already open, so opening it returns
    // early, without a signal and without a read.
    list.OpenEntry(list.CurrentEntry());
    QCOMPARE(changes.count(), 0);
    QVERIFY(!Texts(list).contains("made-later"));
}

void tst_DirectoryListBox::openingAPathEntry() {
    TempTree tree;
    MakeDirectory(tree / "a/b/c");
    TDirectoryListBox list;
    list.show();
    list.SetOpenedDirectory(tree / "a/b/c");
    // The entry two above the current one is "a".
    list.OpenEntry(list.CurrentEntry() - 2);
    // With "a/b/c" open, the last path rows are "a", "b" and "c", and the current entry is "c";
    // two rows up is "a". Opening upwards drops the deeper path rows, and "b" comes back as a
    // sub-directory.
    QCOMPARE(list.OpenedDirectory(), tree / "a");
    QCOMPARE(Texts(list).last(), QStringLiteral("b"));
    list.OpenEntry(0);
    QCOMPARE(list.OpenedDirectory(), rtl::Path("/"));
}

// Opening must either succeed completely or leave both lists as they were, whether the error goes
// to a calling function or to the message loop.
void tst_DirectoryListBox::openingFailureKeepsTheList() {
    TempTree tree;
    MakeDirectory(tree / "gone");
    MakeDirectory(tree / "stays");
    MakeFile(tree / "file");
    TDirectoryListBox list;
    TFileListBox files;
    ShowLinked(list, files);
    list.SetOpenedDirectory(tree.Root());
    const QStringList before = Texts(list);
    RemoveDirectory(tree / "gone");
    // The list does not watch the disk, so the removed directory keeps its row and can still be
    // picked. The row number comes from the texts taken before the removal.
    const int gone = static_cast<int>(before.indexOf("gone"));
    QSignalSpy changes(&list, &TDirectoryListBox::DirectoryChanged);
    try {
        list.OpenEntry(gone);
        QFAIL("opening a directory that has gone must fail");
    } catch (const rtl::EInOutError& error) {
        QCOMPARE(error.ErrorCode(), ENOENT);
        QCOMPARE(QString::fromStdString(error.Message()), QStringLiteral("ﾌｧｲﾙが見つかりません"));
    }
    QCOMPARE(list.OpenedDirectory(), tree.Root());
    QCOMPARE(Texts(list), before);
    QCOMPARE(changes.count(), 0);
    // The linked file list is told only after a successful opening, so it still shows the old
    // directory.
    QCOMPARE(files.ListedDirectory(), tree.Root());

    // From the keyboard the same failure reaches the error box, and the list carries on.
    ModalBoxCloser closer;
    list.setCurrentIndex(list.model()->index(gone, 0));
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(closer.Seen().count, 1);
    // The box adds the full stop; the message caught above from the same error has none.
    QCOMPARE(closer.Seen().text, QStringLiteral("ﾌｧｲﾙが見つかりません."));
    QCOMPARE(list.OpenedDirectory(), tree.Root());
}

// A name's displayed text cannot be turned back into its bytes, so browsing has to work from the
// stored raw name. The byte 0xE9 announces a longer UTF-8 character that never follows.
void tst_DirectoryListBox::nonUtf8NameBrowsedByteExactly() {
    TempTree tree;
    const rtl::Path name = "caf\xe9"; // Latin-1, not valid UTF-8
    MakeDirectory(tree / name);
    MakeFile(tree / (name + "/\xff-file"));
    TDirectoryListBox list;
    TFileListBox files;
    ShowLinked(list, files);
    list.SetOpenedDirectory(tree.Root());
    const int row = list.CurrentEntry() + 1;
    // Shown with its stray byte written out; browsed by its bytes.
    QCOMPARE(list.model()->index(row, 0).data().toString(), QStringLiteral("caf\\xe9"));
    QCOMPARE(list.EntryPath(row), tree / name);
    list.OpenEntry(row);
    QCOMPARE(list.OpenedDirectory(), tree / name);
    QCOMPARE(files.ListedDirectory(), tree / name);
    QCOMPARE(files.Names(), std::vector<rtl::Path>{"\xff-file"});
    QCOMPARE(files.model()->index(0, 0).data().toString(), QStringLiteral("\\xff-file"));
}

// A new list takes the process's current directory as its opened one but reads nothing until it is
// shown. Until then it has no rows, and its current entry is -1.
void tst_DirectoryListBox::contentReadWhenFirstShown() {
    TempTree tree;
    MakeDirectory(tree / "sub");
    rtl::SetCurrentDir(tree.Root());
    TDirectoryListBox list;
    QCOMPARE(list.OpenedDirectory(), tree.Root());
    QCOMPARE(list.model()->rowCount(), 0);
    QCOMPARE(list.CurrentEntry(), -1);
    list.show();
    QCOMPARE(Texts(list).last(), QStringLiteral("sub"));
}

void tst_DirectoryListBox::rowsHaveItemHeight() {
    TDirectoryListBox list;
    list.SetItemHeight(16);
    list.show();
    list.SetOpenedDirectory("/");
    QCOMPARE(list.visualRect(list.model()->index(0, 0)).height(), 16);
    // Row 1 starts exactly where row 0 ends, so there is no spacing between rows that would add to
    // the item height.
    QCOMPARE(list.visualRect(list.model()->index(1, 0)).top(), 16);
    list.SetItemHeight(24);
    // The view may lay out its rows again only when events are processed, so the check is repeated
    // while the event loop runs.
    QTRY_COMPARE(list.visualRect(list.model()->index(1, 0)).height(), 24);
}

void tst_DirectoryListBox::folderPicturesFillTheirRows_data() {
    QTest::addColumn<int>("itemHeight");
    // The tabled row, and the same row on a screen of 144 and of 192 dpi.
    for (const int height : {16, 24, 32}) QTest::addRow("%d px", height) << height;
}

void tst_DirectoryListBox::folderPicturesFillTheirRows() {
    // A window that scales itself scales its rows: each folder picture is drawn at the row's size, not
    // left at 16 pixels in the corner of a taller row.
    QFETCH(int, itemHeight);
    TempTree tree;
    MakeDirectory(tree / "sub");
    TDirectoryListBox list;
    list.SetItemHeight(itemHeight);
    list.show();
    list.SetOpenedDirectory(tree.Root());
    QCOMPARE(list.iconSize(), QSize(itemHeight, itemHeight));
    // The root's open folder, the current one and the closed one of its sub-directory.
    for (const int row : {0, list.CurrentEntry(), list.model()->rowCount() - 1}) {
        const QIcon icon = list.model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        const QImage picture = icon.pixmap(list.iconSize()).toImage();
        QCOMPARE(picture.size(), list.iconSize());
        // Collects the smallest rectangle around all pixels that are not fully transparent. For a
        // row of 24 pixels it must be at least 19 wide and 16 high (24 * 13 / 16 and 24 * 11 / 16,
        // rounded down); a picture left at 16 pixels cannot reach that width.
        QRect ink;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) != 0) ink |= QRect(x, y, 1, 1);
        // The folder spans its grid from column 1 to 15 and row 2 to 13.
        QVERIFY2(ink.width() >= itemHeight * 13 / 16 && ink.height() >= itemHeight * 11 / 16,
                 qPrintable(QStringLiteral("row %1: ink %2x%3").arg(row).arg(ink.width()).arg(ink.height())));
    }
}

int main(int argc, char** argv) {
    // The application object must exist before any widget. It has to be this class and not a plain
    // QApplication, because it turns an error that escapes a key handler into the error box the
    // failure test waits for.
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("ZORVANTディレクトリプログラム"));
    tst_DirectoryListBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "DirectoryListBox_test.moc"
