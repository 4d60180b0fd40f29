// The main window: two browsing columns, the notice labels between them and the GO button.
#include "app/main_window.h"

#include "components/TApplication.h"
#include "walk/Walk.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <cstdlib>

int RunState = 0;
TForm1* Form1 = nullptr;

namespace {

// The layout's basis: a 96 pixels-per-inch screen on which the window font is 12 pixels high.
constexpr int kBaseDpi = 96;
constexpr int kBaseTextHeight = 12;

// value * numerator / denominator, rounded half away from zero, so that scaled positions and sizes
// round the same way everywhere.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

QFont GothicFont(int pixelHeight, bool boldItalic) {
    QFont font;
    // The face asked for first; Debian's IPAPGothic, drawn to the same metrics, is what a
    // fresh machine has.
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixelHeight);
    font.setBold(boldItalic);
    font.setItalic(boldItalic);
    return font;
}

void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

QString ApplicationTitle() { return QStringLiteral("ZORVANTディレクトリプログラム"); }

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ApplicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/zorvant.png")));

    // Scaling: the window font is first sized for the screen's pixels per inch; when its text height
    // then differs from the 12 pixels the layout was made for, everything scales by the ratio. The
    // text height is the matched font's pixel height (its em): IPAPGothic's ascent plus descent is
    // 12.9 pixels at 12 and would rescale the whole window by 13/12 on an ordinary screen. Where Qt
    // scales by a device pixel ratio its logical pixels per inch stay 96, so nothing is done twice.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : kBaseDpi;
    const QFont windowFont = GothicFont(MulDiv(kBaseTextHeight, dpi, kBaseDpi), false);
    setFont(windowFont);
    scaleM_ = std::max(1, QFontInfo(windowFont).pixelSize());

    // The button-face colour is the window's colour.
    QPalette own = palette();
    own.setColor(QPalette::Window, own.color(QPalette::Button));
    setPalette(own);

    move(Scaled(230), Scaled(83));
    setFixedSize(Scaled(551), Scaled(360));

    // The controls in the order of their creation.
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(GothicFont(Scaled(19), false));
    SetTextColor(Label1, QColor(0, 0, 255));
    Label1->SetWordWrap(true);
    Label1->SetCaption(ApplicationTitle());
    Label1->SetBounds(Scaled(232), Scaled(16), Scaled(88), Scaled(57));

    Label2 = new TLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->SetColor(QColor(128, 255, 128));
    Label2->SetWordWrap(true);
    Label2->SetCaption(QStringLiteral(
        "このプログラムはＧＯを押すと左側の指定したディレクトリの配下のファイルをすべて右側の指定したディレクトリに"
        "移動するというプラグラムです。一度使用するとこのプログラムでは、元に戻してくれませんのでご注意ください。"));
    Label2->SetBounds(Scaled(232), Scaled(128), Scaled(88), Scaled(168));

    Label3 = new TLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(GothicFont(Scaled(24), true));
    SetTextColor(Label3, QColor(255, 0, 0));
    Label3->SetColor(QColor(255, 255, 128));
    Label3->SetCaption(QStringLiteral(">>注意>>"));
    Label3->SetBounds(Scaled(224), Scaled(96), Scaled(103), Scaled(24));

    DirectoryListBox1 = new components::TDirectoryListBox(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setGeometry(Scaled(16), Scaled(32), Scaled(201), Scaled(209));
    DirectoryListBox1->SetItemHeight(Scaled(16));

    FileListBox1 = new components::TFileListBox(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setGeometry(Scaled(16), Scaled(248), Scaled(201), Scaled(105));
    FileListBox1->SetItemHeight(Scaled(12));

    FileListBox2 = new components::TFileListBox(this);
    FileListBox2->setObjectName(QStringLiteral("FileListBox2"));
    FileListBox2->setGeometry(Scaled(336), Scaled(248), Scaled(201), Scaled(105));
    FileListBox2->SetItemHeight(Scaled(12));

    DirectoryListBox2 = new components::TDirectoryListBox(this);
    DirectoryListBox2->setObjectName(QStringLiteral("DirectoryListBox2"));
    DirectoryListBox2->setGeometry(Scaled(336), Scaled(32), Scaled(201), Scaled(209));
    DirectoryListBox2->SetItemHeight(Scaled(16));

    DriveComboBox1 = new components::TDriveComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setGeometry(Scaled(16), Scaled(8), Scaled(113), Scaled(18));

    DriveComboBox2 = new components::TDriveComboBox(this);
    DriveComboBox2->setObjectName(QStringLiteral("DriveComboBox2"));
    DriveComboBox2->setGeometry(Scaled(336), Scaled(8), Scaled(113), Scaled(18));

    Button1 = new QPushButton(QStringLiteral("GO"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(GothicFont(Scaled(19), true));
    Button1->setGeometry(Scaled(232), Scaled(304), Scaled(89), Scaled(49));
    // The click handler lets its errors go; they are shown by the dispatch around it, which catches
    // them before they could unwind through Qt's button code.
    connect(Button1, &QPushButton::clicked, this,
            [this] { components::HandleEvent([this] { Button1Click(Button1); }); });

    // The links of each column: drive selector -> directory list -> file list.
    DirectoryListBox1->SetFileList(FileListBox1);
    DirectoryListBox2->SetFileList(FileListBox2);
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DriveComboBox2->SetDirList(DirectoryListBox2);

    // The tab order: left column, right column, drive selectors, then GO; the labels take no focus.
    setTabOrder(DirectoryListBox1, FileListBox1);
    setTabOrder(FileListBox1, FileListBox2);
    setTabOrder(FileListBox2, DirectoryListBox2);
    setTabOrder(DirectoryListBox2, DriveComboBox1);
    setTabOrder(DriveComboBox1, DriveComboBox2);
    setTabOrder(DriveComboBox2, Button1);
    // The first control in tab order has the focus when the window first becomes active.
    DirectoryListBox1->setFocus(Qt::OtherFocusReason);

    // OnCreate. An error escaping it is shown and creation goes on.
    components::HandleEvent([this] { FormCreate(this); });
}

int TForm1::Scaled(int value) const { return MulDiv(value, scaleM_, kBaseTextHeight); }

void TForm1::FormCreate(QObject*) { RunState = 1; }

void TForm1::checkf(const rtl::Path& source) { walk::checkf(source, *DirectoryListBox2); }

void TForm1::Button1Click(QObject*) {
    if (RunState == 2) {
        // The same route as the close box: the main window closes and the message loop ends with 0.
        close();
        return;
    }
    Button1->setText(QStringLiteral("移動中"));
    // Painted now, without processing any event: the run that follows lets none through until it ends.
    Button1->repaint();
    const rtl::Path source = DirectoryListBox1->OpenedDirectory();
    checkf(source);
    FileListBox1->RereadFiles();
    FileListBox2->RereadFiles();
    Button1->setText(QStringLiteral("終了"));
    RunState = 2;
}

void TForm1::showEvent(QShowEvent* event) {
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        // Centred on the whole screen with the window's outer size, remainders dropped, never off the
        // top or left edge.
        if (const QScreen* screen = this->screen()) {
            const QRect whole = screen->geometry();
            const QSize outer = frameGeometry().size();
            move(whole.left() + std::max(0, (whole.width() - outer.width()) / 2),
                 whole.top() + std::max(0, (whole.height() - outer.height()) / 2));
        }
    }
    QWidget::showEvent(event);
}
