// Tests of the main window: its layout table, scaling, label fit, the run states of GO and raw names.
#include "app/TForm1.h"
#include "components/TApplication.h"
#include "journal/Journal.h"
#include "journal/StateDirectory.h"
#include "tests/components/TestTree.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testtree::ModalBoxCloser;

// Files are made and read by their raw byte paths, with the component tests' tree helpers.
using testtree::Exists;
using testtree::MakeDirectory;
using testtree::MakeFile;
using testtree::ReadFile;

// Notes each paint of the button: its caption and whether the run's first file is still in the source.
class PaintWatch : public QObject {
public:
    PaintWatch(QPushButton* button, rtl::Path probe) : button_(button), probe_(std::move(probe)) {
        button_->installEventFilter(this);
    }
    ~PaintWatch() override { button_->removeEventFilter(this); }
    QList<QPair<QString, bool>> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::Paint) paints.append({button_->text(), Exists(probe_)});
        return false;
    }

private:
    QPushButton* button_;
    rtl::Path probe_;
};

struct Row {
    const char* name;
    int left, top, width, height;
    int fontPixels;
    bool boldItalic;
    int tabIndex;   // -1: takes no focus
    int itemHeight; // 0: not a list
};

// The window's controls: place, font, tab order and list row height, in the order of creation.
const Row kControls[] = {
    {"Label1", 232, 16, 88, 57, 19, false, -1, 0},
    {"Label2", 232, 128, 88, 168, 12, false, -1, 0},
    {"Label3", 224, 96, 103, 24, 24, true, -1, 0},
    {"DirectoryListBox1", 16, 32, 201, 209, 12, false, 0, 16},
    {"FileListBox1", 16, 248, 201, 105, 12, false, 1, 12},
    {"FileListBox2", 336, 248, 201, 105, 12, false, 2, 12},
    {"DirectoryListBox2", 336, 32, 201, 209, 12, false, 3, 16},
    {"DriveComboBox1", 16, 8, 113, 18, 12, false, 4, 0},
    {"DriveComboBox2", 336, 8, 113, 18, 12, false, 5, 0},
    {"Button1", 232, 304, 89, 49, 19, true, 6, 0},
};

const QString kLabel2Text = QStringLiteral(
    "このプログラムはＧＯを押すと左側の指定したディレクトリの配下のファイルをすべて右側の指定したディレクトリに"
    "移動するというプラグラムです。一度使用するとこのプログラムでは、元に戻してくれませんのでご注意ください。");

// Whether the test's environment asked Qt to scale by its device pixel ratio; noted before the
// application object exists, which settles it otherwise.
bool qtScalingAsked = false;

// The scale the environment asks for: QT_FONT_DPI over 96, 1 when it is not set.
double RequestedScale() {
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

} // namespace

class tst_TForm1 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutTable_data();
    void layoutTable();
    void window();
    void focusAndTabOrder();
    void scaledLayout_data();
    void scaledLayout();
    void labelTextNotCut_data();
    void labelTextNotCut();
    void controlsDoNotOverlap();
    void fileRowsShowWholeGlyphs();
    void focusedListStandsOut_data();
    void focusedListStandsOut();

    void completedRunThenClose();
    void sourceWithoutFiles();
    void keysPressFocusedButton_data();
    void keysPressFocusedButton();
    void failedRunThenRetry();
    void closeBoxInEveryState_data();
    void closeBoxInEveryState();
    void rawNamesMoved();
    void runJournaled();
    void runWithUnwritableJournalDirectory();

private:
    QWidget* Control(const QString& name) const { return form_->findChild<QWidget*>(name); }
    void AddControlRows();
    void OpenColumns(const rtl::Path& source, const rtl::Path& destination);
    void PressGo() { QTest::mouseClick(form_->Button1, Qt::LeftButton); }
    rtl::Path At(const std::string& name) const { return root_ + "/" + name; }

    std::unique_ptr<testtree::TempTree> tree_;
    rtl::Path root_;
    rtl::Path state_; // the user's state directory of the test, apart from the tree the columns browse
    QByteArray startDir_;
    std::unique_ptr<TForm1> form_;
};

void tst_TForm1::initTestCase() {
    // Nothing has created a window yet: the state is the one at program load.
    QCOMPARE(RunState, RunStateValue::Initial);
    startDir_ = QFile::encodeName(QDir::currentPath());
}

void tst_TForm1::init() {
    tree_ = std::make_unique<testtree::TempTree>();
    root_ = tree_->Root();
    // Both columns start in the current directory; a small one keeps their first listing short.
    QCOMPARE(::chdir(root_.c_str()), 0);
    // The window journals its runs into the user's state directory: the test's own, never the user's.
    char state[] = "/tmp/zorvant-state-XXXXXX";
    QVERIFY(::mkdtemp(state) != nullptr);
    state_ = state;
    QCOMPARE(::setenv("XDG_STATE_HOME", (state_ + "/state").c_str(), 1), 0);
    RunState = RunStateValue::Initial;
    form_ = std::make_unique<TForm1>();
    QCOMPARE(RunState, RunStateValue::Ready);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void tst_TForm1::cleanup() {
    form_.reset();
    // The lists enter their directories; leave the temporary tree before it is removed.
    QCOMPARE(::chdir(startDir_.constData()), 0);
    // Removed by raw bytes, so that names that are not UTF-8 go too.
    tree_.reset();
    std::filesystem::remove_all(state_);
}

void tst_TForm1::AddControlRows() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<bool>("boldItalic");
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<int>("itemHeight");
    for (const Row& row : kControls) {
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QRect(row.left, row.top, row.width, row.height)
                                << row.fontPixels << row.boldItalic << row.tabIndex << row.itemHeight;
    }
}

void tst_TForm1::layoutTable_data() {
    AddControlRows();
}

void tst_TForm1::layoutTable() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, fontPixels);
    QFETCH(bool, boldItalic);
    QFETCH(int, tabIndex);
    QFETCH(int, itemHeight);
    if (form_->ScaleNumerator() != 12 || form_->devicePixelRatioF() != 1.0)
        QSKIP("the exact table holds at 96 dpi; scaledLayout covers other screens");

    QWidget* control = Control(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget(), form_.get());
    QCOMPARE(control->geometry(), geometry);

    const QFont font = control->font();
    QCOMPARE(QFontInfo(font).pixelSize(), fontPixels);
    QCOMPARE(font.bold(), boldItalic);
    QCOMPARE(font.italic(), boldItalic);
    QCOMPARE(font.families().value(0), QStringLiteral("ＭＳ Ｐゴシック"));
    QCOMPARE(font.families().value(1), QStringLiteral("IPAPGothic"));
    // The face that is drawn: the first one asked for where it is installed, otherwise the fallback.
    QVERIFY2(QFontInfo(font).family() == QStringLiteral("IPAPGothic") ||
                 QFontInfo(font).family() == QStringLiteral("ＭＳ Ｐゴシック"),
             qPrintable(QFontInfo(font).family()));

    // Tab order: position among the focusable controls, walking the focus chain from the first.
    QStringList chain;
    QWidget* at = form_->DirectoryListBox1;
    do {
        if (at->parentWidget() == form_.get() && (at->focusPolicy() & Qt::TabFocus)) chain << at->objectName();
        at = at->nextInFocusChain();
    } while (at != form_->DirectoryListBox1);
    QCOMPARE(chain.indexOf(name), tabIndex);
    if (tabIndex < 0) QCOMPARE(control->focusPolicy(), Qt::NoFocus);

    if (itemHeight != 0) {
        if (auto* list = qobject_cast<components::TDirectoryListBox*>(control))
            QCOMPARE(list->ItemHeight(), itemHeight);
        else if (auto* files = qobject_cast<components::TFileListBox*>(control))
            QCOMPARE(files->ItemHeight(), itemHeight);
        else QFAIL("a list was expected");
    }

    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    struct Look {
        QString caption;
        QColor text;
        QColor fill;
    };
    const QHash<QString, Look> looks = {
        {"Label1", {ApplicationTitle(), QColor(0, 0, 255), buttonFace}},
        {"Label2", {kLabel2Text, windowText, QColor(128, 255, 128)}},
        {"Label3", {QStringLiteral(">>注意>>"), QColor(255, 0, 0), QColor(255, 255, 128)}},
    };
    if (auto* label = qobject_cast<TLabel*>(control)) {
        const Look look = looks.value(name);
        QCOMPARE(label->Caption(), look.caption);
        QCOMPARE(label->palette().color(QPalette::WindowText), look.text);
        QCOMPARE(label->WordWrap(), name != QStringLiteral("Label3"));
        // The label fills its rectangle: its commonest pixel is its colour.
        const QImage image = label->grab().toImage();
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        const QRgb commonest = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                   return a.second < b.second;
                               })->first;
        QCOMPARE(QColor(commonest), look.fill);
    }
    if (name == QStringLiteral("Button1")) {
        QCOMPARE(form_->Button1->text(), QStringLiteral("GO"));
        QCOMPARE(form_->Button1->palette().color(QPalette::ButtonText),
                 QApplication::palette().color(QPalette::ButtonText));
    }
}

void tst_TForm1::window() {
    // Unless the user asks for Qt's scaling, the window scales itself (below): Qt keeps a ratio of 1, so
    // it tells the window system no resize increment beside the fixed size.
    if (!qtScalingAsked) QCOMPARE(form_->devicePixelRatioF(), 1.0);
    QCOMPARE(form_->windowTitle(), ApplicationTitle());
    QCOMPARE(form_->font().families().value(0), QStringLiteral("ＭＳ Ｐゴシック"));
    QCOMPARE(QFontInfo(form_->font()).pixelSize(), qRound(12 * RequestedScale() / form_->devicePixelRatioF()));
    QVERIFY(!form_->font().bold() && !form_->font().italic());
    QCOMPARE(form_->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));

    // Fixed client size, minimise and close but no maximise.
    const QSize client(qRound(551 * RequestedScale() / form_->devicePixelRatioF()),
                       qRound(360 * RequestedScale() / form_->devicePixelRatioF()));
    QCOMPARE(form_->size(), client);
    QCOMPARE(form_->minimumSize(), client);
    QCOMPARE(form_->maximumSize(), client);
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    // The own icon, in each size the package installs (a task bar asking for 48 px gets a 48 px picture,
    // not the 32 px one scaled up).
    const QIcon icon = form_->windowIcon();
    QVERIFY(!icon.isNull());
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        QVERIFY2(icon.availableSizes().contains(QSize(side, side)), qPrintable(QString::number(side)));

    // Centred on the whole screen by its outer size, remainders dropped.
    const QRect screen = form_->screen()->geometry();
    const QRect outer = form_->frameGeometry();
    QCOMPARE(outer.left(), screen.left() + std::max(0, (screen.width() - outer.width()) / 2));
    QCOMPARE(outer.top(), screen.top() + std::max(0, (screen.height() - outer.height()) / 2));
}

void tst_TForm1::focusAndTabOrder() {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QCOMPARE(QApplication::focusWidget(), form_->DirectoryListBox1);

    const QList<QWidget*> order = {form_->FileListBox1,     form_->FileListBox2,   form_->DirectoryListBox2,
                                   form_->DriveComboBox1,   form_->DriveComboBox2, form_->Button1,
                                   form_->DirectoryListBox1};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form_->Button1);
}

void tst_TForm1::scaledLayout_data() {
    AddControlRows();
}

void tst_TForm1::scaledLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, fontPixels);
    // On the screen in device pixels, whether Qt scales by its device pixel ratio or the window scales
    // itself: every position, size and font grows by the requested factor, give or take rounding.
    const double scale = RequestedScale();
    const double ratio = form_->devicePixelRatioF();
    QWidget* control = Control(name);
    QVERIFY(control != nullptr);
    const QRect seen = control->geometry();
    const auto near = [](double actual, double expected) { return std::abs(actual - expected) <= 2.0; };
    QVERIFY2(near(seen.left() * ratio, geometry.left() * scale), qPrintable(QString::number(seen.left())));
    QVERIFY2(near(seen.top() * ratio, geometry.top() * scale), qPrintable(QString::number(seen.top())));
    QVERIFY2(near(seen.width() * ratio, geometry.width() * scale), qPrintable(QString::number(seen.width())));
    QVERIFY2(near(seen.height() * ratio, geometry.height() * scale), qPrintable(QString::number(seen.height())));
    const double pixels = QFontInfo(control->font()).pixelSize() * ratio;
    QVERIFY2(std::abs(pixels - fontPixels * scale) <= 1.0, qPrintable(QString::number(pixels)));
    QVERIFY(near(form_->width() * ratio, 551 * scale));
    QVERIFY(near(form_->height() * ratio, 360 * scale));
}

void tst_TForm1::labelTextNotCut_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Label1") << QStringLiteral("Label1");
    QTest::newRow("Label2") << QStringLiteral("Label2");
    QTest::newRow("Label3") << QStringLiteral("Label3");
}

void tst_TForm1::labelTextNotCut() {
    QFETCH(QString, name);
    auto* label = qobject_cast<TLabel*>(Control(name));
    QVERIFY(label != nullptr);

    // Every character of the caption is on some line.
    QString joined = label->Lines().join(QString());
    QString caption = label->Caption();
    joined.remove(QLatin1Char(' '));
    caption.remove(QLatin1Char(' '));
    QCOMPARE(joined, caption);

    // Auto size: the label is as high as its lines.
    QCOMPARE(label->height(), int(label->Lines().size()) * label->TextHeight());
    // Every line fits the label's width by the metrics of the font it is drawn in.
    const QFontMetricsF metrics(label->DrawFont());
    for (const QString& line : label->Lines())
        QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));

    // And by the pixels: drawn without clipping on a larger canvas, no ink falls outside the label.
    const int margin = 40;
    QImage canvas(label->width() + 2 * margin, label->height() + 2 * margin, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.translate(margin, margin);
        label->DrawText(painter);
    }
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) > 0) ink |= QRect(x, y, 1, 1);
    QVERIFY(!ink.isEmpty());
    const QRect box(margin, margin, label->width(), label->height());
    QVERIFY2(box.contains(ink), qPrintable(QStringLiteral("ink %1,%2 %3x%4 outside %5x%6")
                                               .arg(ink.x() - margin)
                                               .arg(ink.y() - margin)
                                               .arg(ink.width())
                                               .arg(ink.height())
                                               .arg(label->width())
                                               .arg(label->height())));
}

void tst_TForm1::controlsDoNotOverlap() {
    const QList<QWidget*> controls = form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(controls.size(), 10);
    for (int i = 0; i < controls.size(); ++i) {
        QVERIFY2(form_->rect().contains(controls[i]->geometry()), qPrintable(controls[i]->objectName()));
        for (int j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(controls[i]->objectName() + " covers " + controls[j]->objectName()));
        }
    }
}

namespace {

// The first and last rows of the image that hold a pixel unlike its background (its top-right pixel);
// -1, -1 when there is none.
std::pair<int, int> InkRows(const QImage& image) {
    const QRgb background = image.pixel(image.width() - 1, 0);
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                if (first < 0) first = y;
                last = y;
            }
    return {first, last};
}

} // namespace

void tst_TForm1::fileRowsShowWholeGlyphs() {
    // Rows keep the tabled height, yet an underscore and the descenders of g, j, p, q, y show whole.
    for (const char* name : {"file 000.dat", "file_000.dat", "gjpqy"}) MakeFile(At(name), "x");
    components::TFileListBox* list = form_->FileListBox1;
    list->RereadFiles();
    QCOMPARE(list->Names(), (std::vector<rtl::Path>{"file 000.dat", "file_000.dat", "gjpqy"}));
    if (list->devicePixelRatioF() != 1.0) QSKIP("rows are compared pixel for pixel on an unscaled screen");
    // The rows as the screen shows them, once the view has laid out the re-read rows.
    list->doItemsLayout();
    const QImage shown = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage rows[3];
    for (int r = 0; r < 3; ++r) {
        const QRect at = list->visualRect(list->model()->index(r, 0));
        QCOMPARE(at.height(), list->ItemHeight());
        rows[r] = shown.copy(at);
    }
    // The first two rows differ only by the underscore: it must have left some ink in its row.
    bool differs = false;
    for (int y = 0; y < rows[0].height() && !differs; ++y)
        for (int x = 0; x < rows[0].width() && !differs; ++x) differs = rows[0].pixel(x, y) != rows[1].pixel(x, y);
    QVERIFY2(differs, "the underscore of file_000.dat is not visible in its row");

    // The tallest glyphs and the deepest feet, painted by the list's own row painter on a canvas that
    // reaches well beyond the row and does not clip: every pixel of ink lands inside the row.
    const int rowHeight = list->ItemHeight();
    const int margin = 2 * rowHeight;
    for (const QString& text :
         {QStringLiteral("gjpqy_"), QStringLiteral("注意ファイル(j)"), QStringLiteral("ÄHkl|[_]")}) {
        QImage canvas(list->viewport()->width(), rowHeight + 2 * margin, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.font = list->font();
        option.fontMetrics = QFontMetrics(list->font());
        option.rect = QRect(0, margin, canvas.width(), rowHeight);
        option.textElideMode = list->textElideMode();
        option.features = QStyleOptionViewItem::HasDisplay;
        QStandardItemModel model;
        model.appendRow(new QStandardItem(text));
        {
            QPainter painter(&canvas);
            list->itemDelegate()->paint(&painter, option, model.index(0, 0));
        }
        const auto [top, bottom] = InkRows(canvas);
        QVERIFY2(top >= margin && bottom < margin + rowHeight && bottom >= top,
                 qPrintable(QStringLiteral("%1 inks rows %2 to %3 of a row from %4 to %5")
                                .arg(text)
                                .arg(top)
                                .arg(bottom)
                                .arg(margin)
                                .arg(margin + rowHeight - 1)));
    }
}

void tst_TForm1::focusedListStandsOut_data() {
    QTest::addColumn<QString>("focused");
    for (const char* name : {"DirectoryListBox1", "FileListBox1", "FileListBox2", "DirectoryListBox2"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_TForm1::focusedListStandsOut() {
    // Four lists, each with a selected row: only the one with the keyboard focus shows its selection in
    // the active colour, and its current row in a dotted rectangle; the others' selections are grey.
    QFETCH(QString, focused);
    MakeDirectory(At("sub"));
    MakeFile(At("a.txt"), "a");
    MakeFile(At("b.txt"), "b");
    for (components::TFileListBox* files : {form_->FileListBox1, form_->FileListBox2}) {
        files->RereadFiles();
        files->setCurrentIndex(files->model()->index(0, 0));
    }
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    auto* target = qobject_cast<QAbstractItemView*>(Control(focused));
    QVERIFY(target != nullptr);
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());

    const QPalette palette = QApplication::palette();
    const QRgb active = palette.color(QPalette::Active, QPalette::Highlight).rgb();
    const QRgb grey = palette.color(QPalette::Active, QPalette::Midlight).rgb();
    const QRgb frameInk = palette.color(QPalette::Active, QPalette::HighlightedText).rgb();
    for (const char* name : {"DirectoryListBox1", "FileListBox1", "FileListBox2", "DirectoryListBox2"}) {
        auto* list = qobject_cast<QAbstractItemView*>(Control(QString::fromLatin1(name)));
        QVERIFY(list != nullptr);
        const QModelIndex current = list->currentIndex();
        QVERIFY2(current.isValid() && list->selectionModel()->isSelected(current), name);
        const QImage shown = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = shown.devicePixelRatio();
        const QRect row = list->visualRect(current);
        const QRect at(QPoint(qRound(row.left() * ratio), qRound(row.top() * ratio)),
                       QPoint(qRound((row.right() + 1) * ratio) - 1, qRound((row.bottom() + 1) * ratio) - 1));
        // The selection's colour at the row's right end, clear of its text and frame.
        const QRgb fill = shown.pixel(at.right() - 3, at.center().y());
        // Pixels of the frame's ink along the row's top edge, between the ends.
        int dots = 0;
        for (int x = at.right() - 40; x < at.right() - 2; ++x) dots += shown.pixel(x, at.top()) == frameInk ? 1 : 0;
        if (focused == QLatin1String(name)) {
            QVERIFY2(fill == active, qPrintable(QStringLiteral("%1: %2").arg(name, QColor(fill).name())));
            // Dotted: about every other pixel.
            QVERIFY2(dots >= 15 && dots <= 23, qPrintable(QStringLiteral("%1: %2 dots").arg(name).arg(dots)));
        } else {
            QVERIFY2(fill == grey, qPrintable(QStringLiteral("%1: %2").arg(name, QColor(fill).name())));
            QVERIFY2(dots == 0, qPrintable(QStringLiteral("%1: %2 dots").arg(name).arg(dots)));
        }
    }
}

void tst_TForm1::OpenColumns(const rtl::Path& source, const rtl::Path& destination) {
    form_->DirectoryListBox1->SetOpenedDirectory(source);
    form_->DirectoryListBox2->SetOpenedDirectory(destination);
    QCOMPARE(form_->DirectoryListBox1->OpenedDirectory(), source);
    QCOMPARE(form_->DirectoryListBox2->OpenedDirectory(), destination);
}

void tst_TForm1::completedRunThenClose() {
    MakeDirectory(At("src"));
    MakeDirectory(At("src/sub"));
    MakeDirectory(At("src/sub/deeper"));
    MakeDirectory(At("dst"));
    MakeFile(At("src/top.txt"), "top");
    MakeFile(At("src/sub/a.txt"), "alpha");
    MakeFile(At("src/sub/deeper/b.bin"), std::string("b\0\xff", 3));
    OpenColumns(At("src"), At("dst"));
    QCOMPARE(form_->Button1->text(), QStringLiteral("GO"));
    QCOMPARE(RunState, RunStateValue::Ready);

    {
        PaintWatch watch(form_->Button1, At("src/sub/a.txt"));
        PressGo();
        // "移動中" reached the screen before the walk moved anything.
        QVERIFY(watch.paints.contains(qMakePair(QStringLiteral("移動中"), true)));
    }
    QCOMPARE(form_->Button1->text(), QStringLiteral("終了"));
    QCOMPARE(RunState, RunStateValue::Done);
    QCOMPARE(ReadFile(At("dst/top.txt")), std::string("top"));
    QCOMPARE(ReadFile(At("dst/a.txt")), std::string("alpha"));
    QCOMPARE(ReadFile(At("dst/b.bin")), std::string("b\0\xff", 3));
    QVERIFY(!Exists(At("src/top.txt")) && !Exists(At("src/sub/a.txt")) && !Exists(At("src/sub/deeper/b.bin")));
    // The emptied sub-directories stay behind.
    QVERIFY(Exists(At("src/sub/deeper")));
    // Both file lists show the new state.
    QVERIFY(form_->FileListBox1->Names().empty());
    QCOMPARE(form_->FileListBox2->Names(), (std::vector<rtl::Path>{"a.txt", "b.bin", "top.txt"}));

    // The press in the done state closes the window and nothing else.
    PressGo();
    QVERIFY(!form_->isVisible());
    QCOMPARE(RunState, RunStateValue::Done);
    QCOMPARE(ReadFile(At("dst/a.txt")), std::string("alpha"));
}

void tst_TForm1::sourceWithoutFiles() {
    MakeDirectory(At("src"));
    MakeDirectory(At("src/empty"));
    MakeDirectory(At("src/empty/too"));
    MakeDirectory(At("dst"));
    OpenColumns(At("src"), At("dst"));
    // A file that appears behind the list's back shows once the run has re-read the lists.
    MakeFile(At("dst/late.txt"), "late");
    QVERIFY(form_->FileListBox2->Names().empty());

    PressGo();
    QCOMPARE(form_->Button1->text(), QStringLiteral("終了"));
    QCOMPARE(RunState, RunStateValue::Done);
    QCOMPARE(form_->FileListBox2->Names(), std::vector<rtl::Path>{"late.txt"});
    QVERIFY(Exists(At("src/empty/too")));
    PressGo();
    QVERIFY(!form_->isVisible());
}

void tst_TForm1::keysPressFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
}

void tst_TForm1::keysPressFocusedButton() {
    // Each key presses the focused button, as the system's own buttons take it: once to run, once to close.
    QFETCH(int, key);
    MakeDirectory(At("src"));
    MakeDirectory(At("dst"));
    MakeFile(At("src/a.txt"), "alpha");
    OpenColumns(At("src"), At("dst"));
    QApplication::setActiveWindow(form_.get());
    form_->Button1->setFocus(Qt::TabFocusReason);
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(form_->Button1, static_cast<Qt::Key>(key));
    QCOMPARE(form_->Button1->text(), QStringLiteral("終了"));
    QCOMPARE(ReadFile(At("dst/a.txt")), std::string("alpha"));
    QTest::keyClick(form_->Button1, static_cast<Qt::Key>(key));
    QVERIFY(!form_->isVisible());
}

void tst_TForm1::failedRunThenRetry() {
    MakeDirectory(At("src"));
    MakeDirectory(At("src/sub"));
    MakeDirectory(At("dst"));
    MakeFile(At("src/sub/a.txt"), "incoming");
    MakeFile(At("dst/a.txt"), "kept");
    OpenColumns(At("src"), At("dst"));

    testtree::SeenBox box;
    {
        ModalBoxCloser closer;
        PressGo();
        box = closer.Seen();
    }
    // The taken name stops the run; nothing is replaced and the source stays.
    QVERIFY(box.count > 0);
    QCOMPARE(box.title, ApplicationTitle());
    const QString destination = QFile::decodeName(
        QByteArray::fromStdString(form_->DirectoryListBox2->OpenedDirectory()));
    QCOMPARE(box.text, QStringLiteral("ﾌｧｲﾙ %1/a.txt を作成できません.").arg(destination));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.standardButtons.testFlag(QMessageBox::Ok));
    QCOMPARE(ReadFile(At("dst/a.txt")), std::string("kept"));
    QCOMPARE(ReadFile(At("src/sub/a.txt")), std::string("incoming"));
    QCOMPARE(form_->Button1->text(), QStringLiteral("移動中"));
    QCOMPARE(RunState, RunStateValue::Ready);
    QVERIFY(form_->isVisible());

    // Once the cause has gone, the next press walks again over what is left and completes.
    QCOMPARE(::unlink(At("dst/a.txt").c_str()), 0);
    {
        ModalBoxCloser closer;
        PressGo();
        QCOMPARE(closer.Seen().count, 0);
    }
    QCOMPARE(ReadFile(At("dst/a.txt")), std::string("incoming"));
    QVERIFY(!Exists(At("src/sub/a.txt")));
    QCOMPARE(form_->Button1->text(), QStringLiteral("終了"));
    QCOMPARE(RunState, RunStateValue::Done);
}

void tst_TForm1::closeBoxInEveryState_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("ready") << QStringLiteral("ready");
    QTest::newRow("after a failed run") << QStringLiteral("failed");
    QTest::newRow("done") << QStringLiteral("done");
}

void tst_TForm1::closeBoxInEveryState() {
    QFETCH(QString, state);
    MakeDirectory(At("src"));
    MakeDirectory(At("src/sub"));
    MakeDirectory(At("dst"));
    MakeFile(At("src/sub/a.txt"), "incoming");
    if (state == QStringLiteral("failed")) MakeFile(At("dst/a.txt"), "kept");
    OpenColumns(At("src"), At("dst"));
    if (state != QStringLiteral("ready")) {
        ModalBoxCloser closer;
        PressGo();
        QCOMPARE(closer.Seen().count > 0, state == QStringLiteral("failed"));
    }
    QCOMPARE(RunState, state == QStringLiteral("done") ? RunStateValue::Done : RunStateValue::Ready);
    // The close box's request: nothing refuses it.
    QVERIFY(form_->close());
    QVERIFY(!form_->isVisible());
}

void tst_TForm1::rawNamesMoved() {
    // Names that are not UTF-8: a Latin-1 byte in the source directory, Shift-JIS bytes below it.
    const rtl::Path source = At("src-\xe9t\xe9");
    const rtl::Path sub = source + "/\x82\xa0";                    // "あ" in Shift-JIS
    const rtl::Path file = "\x83\x74\x83\x40\x83\x43\x83\x8b.txt"; // "ファイル.txt" in Shift-JIS
    QVERIFY(QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(source))).toStdString() != source);
    MakeDirectory(source);
    MakeDirectory(sub);
    MakeDirectory(At("dst"));
    MakeFile(sub + "/" + file, "raw");
    OpenColumns(source, At("dst"));

    PressGo();
    QCOMPARE(RunState, RunStateValue::Done);
    QCOMPARE(ReadFile(At("dst/" + file)), std::string("raw"));
    QVERIFY(!Exists(sub + "/" + file));
    QCOMPARE(form_->FileListBox2->Names(), std::vector<rtl::Path>{file});
}

void tst_TForm1::runJournaled() {
    MakeDirectory(At("src"));
    MakeDirectory(At("src/sub"));
    MakeDirectory(At("dst"));
    MakeFile(At("src/top.txt"), "top");
    MakeFile(At("src/sub/a.txt"), "alpha");
    OpenColumns(At("src"), At("dst"));
    {
        ModalBoxCloser closer;
        PressGo();
        QCOMPARE(closer.Seen().count, 0);
    }
    QCOMPARE(RunState, RunStateValue::Done);
    QCOMPARE(ReadFile(At("dst/a.txt")), std::string("alpha"));

    // One journal of the run, in a directory only its owner may enter, recording both moves done.
    const rtl::Path directory = state_ + "/state/zorvant";
    struct stat st {};
    QCOMPARE(::stat(directory.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0700u);
    int error = -1;
    const std::vector<journal::ListedJournal> journals = journal::ListJournals(directory, error);
    QCOMPARE(error, 0);
    QCOMPARE(journals.size(), std::size_t(1));
    QVERIFY(journals[0].header.has_value());
    QCOMPARE(journals[0].header->source, At("src"));
    QCOMPARE(journals[0].header->destination, At("dst"));
    const journal::Journal recorded = journal::ParseJournal(ReadFile(journals[0].path));
    QCOMPARE(recorded.entries.size(), std::size_t(2));
    for (const journal::JournalEntry& entry : recorded.entries) QVERIFY(entry.done);
}

void tst_TForm1::runWithUnwritableJournalDirectory() {
    // The state directory's place is taken by a file: no journal can be made, and the run is the
    // one without a journal, with no word of it.
    MakeFile(state_ + "/state", "not a directory");
    MakeDirectory(At("src"));
    MakeDirectory(At("src/sub"));
    MakeDirectory(At("dst"));
    MakeFile(At("src/top.txt"), "top");
    MakeFile(At("src/sub/a.txt"), "alpha");
    OpenColumns(At("src"), At("dst"));
    {
        ModalBoxCloser closer;
        PressGo();
        QCOMPARE(closer.Seen().count, 0);
    }
    QCOMPARE(form_->Button1->text(), QStringLiteral("終了"));
    QCOMPARE(RunState, RunStateValue::Done);
    QCOMPARE(ReadFile(At("dst/top.txt")), std::string("top"));
    QCOMPARE(ReadFile(At("dst/a.txt")), std::string("alpha"));
    QVERIFY(!Exists(At("src/top.txt")) && !Exists(At("src/sub/a.txt")));
    QCOMPARE(ReadFile(state_ + "/state"), std::string("not a directory"));
}

int main(int argc, char** argv) {
    qtScalingAsked = qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING");
    // The application object of the program, so that escaped errors reach its error box.
    components::TApplication application(argc, argv);
    application.SetTitle(ApplicationTitle());
    // Closing the window is under test; it must not end the test program's event loops.
    application.setQuitOnLastWindowClosed(false);
    tst_TForm1 test;
    return QTest::qExec(&test, argc, argv);
}

#include "TForm1_test.moc"
