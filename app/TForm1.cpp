// The main window: two browsing columns, the notice labels between them and the GO button.
#include "app/TForm1.h"

#include "app/WindowJournal.h"
#include "components/TApplication.h"
#include "journal/StateDirectory.h"
#include "walk/Walk.h"

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QWindow>
#include <QShowEvent>

#include <algorithm>
#include <vector>

namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QColor ToQColor(const app::Colour& colour) {
    return QColor(colour.Red(), colour.Green(), colour.Blue());
}

QFont GothicFont(const app::FontDescription& description, int pixelHeight) {
    QFont font;
    // The face asked for first; Debian's IPAPGothic, drawn to the same metrics, is what a
    // fresh machine has.
    font.setFamilies({Text(description.face), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixelHeight);
    font.setBold(description.bold);
    font.setItalic(description.italic);
    return font;
}

void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The title bar the description asks for: a close box only with the system menu, as the frame has it.
Qt::WindowFlags FrameFlags(const app::FormDescription& form) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((form.borderIcons & app::biSystemMenu) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((form.borderIcons & app::biMinimize) != 0) flags |= Qt::WindowMinimizeButtonHint;
    if ((form.borderIcons & app::biMaximize) != 0) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

QString ApplicationTitle() {
    return Text(app::ApplicationTitleText());
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Each size is a directory of its own in the resource, so the sizes are named once, in the build.
    for (const QFileInfo& size : QDir(QStringLiteral(":/icon")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        icon.addFile(size.filePath() + QStringLiteral("/zorvant.png"));
    return icon;
}

TForm1::TForm1(QWidget* parent) : QWidget(parent, FrameFlags(app::Form1Description())) {
    const app::FormDescription& form = app::Form1Description();
    setObjectName(Text(form.name));
    setWindowTitle(Text(form.caption));
    // The icon name is what a task bar or a minimised window shows; left empty it is the program's file name.
    setWindowIconText(ApplicationTitle());
    setWindowIcon(ApplicationIcon());

    // Scaling: the window font is first sized for the screen's pixels per inch; when its text height
    // then differs from the basis the layout was made for, everything scales by the ratio. The text
    // height is the matched font's pixel height (its em): IPAPGothic's ascent plus descent is 12.9
    // pixels at 12 and would rescale the whole window by 13/12 on an ordinary screen. Where Qt scales
    // by a device pixel ratio its logical pixels per inch stay 96, so nothing is done twice.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : form.pixelsPerInch;
    const QFont windowFont = GothicFont(form.font, app::ScaledFontHeight(form, dpi));
    setFont(windowFont);
    textHeight_ = std::max(1, QFontInfo(windowFont).pixelSize());

    // The button-face colour is the window's colour.
    if (form.colour.kind == app::Colour::Kind::ButtonFace) {
        QPalette own = palette();
        own.setColor(QPalette::Window, own.color(QPalette::Button));
        setPalette(own);
    }

    move(Scaled(form.storedLeft), Scaled(form.storedTop));
    // A single frame: the user cannot resize the window.
    setFixedSize(Scaled(form.clientWidth), Scaled(form.clientHeight));

    // The controls in the order of their creation.
    for (const app::ControlDescription& control : form.controls) {
        Build(control)->setObjectName(Text(control.name));
    }
    DirectoryListBox1 = findChild<components::TDirectoryListBox*>(QStringLiteral("DirectoryListBox1"));
    FileListBox1 = findChild<components::TFileListBox*>(QStringLiteral("FileListBox1"));
    FileListBox2 = findChild<components::TFileListBox*>(QStringLiteral("FileListBox2"));
    DirectoryListBox2 = findChild<components::TDirectoryListBox*>(QStringLiteral("DirectoryListBox2"));
    DriveComboBox1 = findChild<components::TDriveComboBox*>(QStringLiteral("DriveComboBox1"));
    DriveComboBox2 = findChild<components::TDriveComboBox*>(QStringLiteral("DriveComboBox2"));
    Button1 = findChild<QPushButton*>(QStringLiteral("Button1"));
    Label1 = findChild<TLabel*>(QStringLiteral("Label1"));
    Label2 = findChild<TLabel*>(QStringLiteral("Label2"));
    Label3 = findChild<TLabel*>(QStringLiteral("Label3"));

    // The click handler lets its errors go; they are shown by the dispatch around it, which catches
    // them before they could unwind through Qt's button code.
    connect(Button1, &QPushButton::clicked, this,
            [this] { components::HandleEvent([this] { Button1Click(Button1); }); });

    // The links of each column: drive selector -> directory list -> file list.
    for (const app::ControlDescription& control : form.controls) {
        if (control.link.empty()) continue;
        QWidget* target = findChild<QWidget*>(Text(control.link));
        if (auto* combo = findChild<components::TDriveComboBox*>(Text(control.name)))
            combo->SetDirList(qobject_cast<components::TDirectoryListBox*>(target));
        else if (auto* list = findChild<components::TDirectoryListBox*>(Text(control.name)))
            list->SetFileList(qobject_cast<components::TFileListBox*>(target));
    }

    // The tab order of the table; the labels take no focus.
    std::vector<const app::ControlDescription*> focusable;
    for (const app::ControlDescription& control : form.controls)
        if (control.tabOrder >= 0) focusable.push_back(&control);
    std::sort(focusable.begin(), focusable.end(),
              [](const auto* a, const auto* b) { return a->tabOrder < b->tabOrder; });
    for (std::size_t i = 1; i < focusable.size(); ++i)
        setTabOrder(findChild<QWidget*>(Text(focusable[i - 1]->name)), findChild<QWidget*>(Text(focusable[i]->name)));
    // The first control in tab order has the focus when the window first becomes active.
    findChild<QWidget*>(Text(form.firstFocus))->setFocus(Qt::OtherFocusReason);

    // OnCreate. An error escaping it is shown and creation goes on.
    components::HandleEvent([this] { FormCreate(this); });
}

QWidget* TForm1::Build(const app::ControlDescription& control) {
    const app::Bounds& at = control.bounds;
    const QRect box(Scaled(at.left), Scaled(at.top), Scaled(at.width), Scaled(at.height));
    // A control's own font and text colour come before its text, which a label lays out at once.
    const auto dress = [&](QWidget* widget) {
        if (control.ownFont) widget->setFont(GothicFont(control.font, Scaled(control.font.pixelHeight)));
        if (control.font.colour.kind == app::Colour::Kind::Rgb) SetTextColor(widget, ToQColor(control.font.colour));
    };
    if (control.kind == app::ControlKind::Label) {
        auto* label = new TLabel(this);
        dress(label);
        // A fill of the window's colour follows the window's palette; only a colour of its own is set.
        if (control.fill.kind == app::Colour::Kind::Rgb) label->SetColor(ToQColor(control.fill));
        label->SetWordWrap(control.wordWrap);
        label->SetCaption(Text(control.caption));
        label->SetBounds(box.left(), box.top(), box.width(), box.height());
        return label;
    }
    QWidget* widget = nullptr;
    switch (control.kind) {
    case app::ControlKind::Button: {
        auto* button = new QPushButton(Text(control.caption), this);
        // Enter presses the focused button, as Space does.
        button->setAutoDefault(true);
        widget = button;
        break;
    }
    case app::ControlKind::DirectoryListBox: {
        auto* list = new components::TDirectoryListBox(this);
        list->SetItemHeight(Scaled(control.itemHeight));
        widget = list;
        break;
    }
    case app::ControlKind::FileListBox: {
        auto* list = new components::TFileListBox(this);
        list->SetItemHeight(Scaled(control.itemHeight));
        widget = list;
        break;
    }
    case app::ControlKind::DriveComboBox: widget = new components::TDriveComboBox(this); break;
    case app::ControlKind::Label: break;
    }
    dress(widget);
    widget->setGeometry(box);
    return widget;
}

int TForm1::Scaled(int value) const {
    return app::ScaleLength(app::Form1Description(), value, textHeight_);
}

void TForm1::FormCreate(QObject*) {
    app::FormCreate();
}

void TForm1::checkf(const rtl::Path& source) {
    // Journaled where the user's state directory takes a journal, so that the command line can undo
    // the run; the run is the same either way.
    app::JournaledWalk(source, *DirectoryListBox2, journal::JournalDirectory());
}

namespace {

// The GO command's steps on this window's Qt controls.
class QtWindowSteps final : public app::MainWindowSteps {
public:
    explicit QtWindowSteps(TForm1& form) : form_(form) {}

    void ShowButtonCaption(std::string_view caption) override {
        form_.Button1->setText(Text(caption));
        // Painted now, without processing any event.
        form_.Button1->repaint();
    }
    rtl::Path SourceDirectory() const override { return form_.DirectoryListBox1->OpenedDirectory(); }
    void checkf(const rtl::Path& source) override { form_.checkf(source); }
    void RereadFileList(int column) override { (column == 1 ? form_.FileListBox1 : form_.FileListBox2)->RereadFiles(); }
    void CloseMainWindow() override { form_.close(); }

private:
    TForm1& form_;
};

} // namespace

void TForm1::Button1Click(QObject*) {
    // However the run ends, what the user did while it held the window is not acted on afterwards:
    // a double-click on GO would otherwise close the window before "終了" was ever seen.
    struct RunEnd {
        ~RunEnd() {
            if (components::TApplication* application = components::Application()) application->DropInputOfRun();
        }
    } runEnd;
    QtWindowSteps steps(*this);
    app::Button1Click(steps);
}

QMargins TForm1::FrameMargins() const {
    // Asked of the window system each time: the widget's own record of its frame is brought up to date
    // only by a move or a resize, not when the window manager tells the frame.
    const QWindow* window = windowHandle();
    return window != nullptr ? window->frameMargins() : QMargins();
}

void TForm1::Place() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    // Centred on the whole screen with the window's outer size, and placed by its frame.
    QWindow* window = windowHandle();
    const QRect whole = screen->geometry();
    const QSize outer = window != nullptr ? window->frameGeometry().size() : frameGeometry().size();
    const app::ScreenPoint at = app::CentredPosition({whole.left(), whole.top(), whole.width(), whole.height()},
                                                     outer.width(), outer.height());
    const QMargins frame = FrameMargins();
    if (window != nullptr && !frame.isNull()) {
        // The client's own position below and right of the frame's edge: what the widget would make of
        // a frame position uses its own record of the frame, which may still be the empty one.
        window->setPosition(at.left + frame.left(), at.top + frame.top());
    } else {
        move(at.left, at.top);
    }
}

void TForm1::showEvent(QShowEvent* event) {
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        // A window manager frames the window only as it maps it, so its outer size is still its inner
        // one here; once the frame is known the window is placed again by it.
        Place();
    }
    QWidget::showEvent(event);
}

void TForm1::PlaceOnFrame() {
    if (framed_ || FrameMargins().isNull()) return;
    framed_ = true;
    Place();
}

bool TForm1::event(QEvent* event) {
    // The frame is known by the first paint, or told by a move; later moves are the user's.
    if (placed_ && (event->type() == QEvent::Paint || event->type() == QEvent::Move)) PlaceOnFrame();
    return QWidget::event(event);
}
