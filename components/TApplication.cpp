// The application object: title, message loop and the default error display of escaped errors.
#include "components/TApplication.h"

#include "components/DisplayName.h"
#include "rtl/Exception.h"

#include <QInputEvent>
#include <QMessageBox>
#include <QWidget>

#include <stdexcept>

namespace components {

namespace {

// Asked before the application object exists, since Qt settles its scaling as it starts. The window
// scales itself by the height of its font on the screen, as its layout is made to; Qt's own scaling
// by a device pixel ratio is left off unless the user asks for it. Where that ratio is fractional
// (1.5 at 144 dpi) Qt also tells an X window manager a resize increment beside a fixed size, and
// some managers take that for a window that fills the screen.
int& WithOwnScaling(int& argc) {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    return argc;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(WithOwnScaling(argc), argv) {
    const QString platform = platformName();
    clockStamped_ = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

void TApplication::Initialize() {}

QString TApplication::Title() const {
    return applicationDisplayName();
}

void TApplication::SetTitle(const QString& title) {
    // The display name is what the desktop shows for the program; window titles equal to it get no suffix.
    setApplicationDisplayName(title);
}

void TApplication::ShowException(const std::exception& error) {
    // A drag or a held button must not go on steering a widget behind the box.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    const auto* family = dynamic_cast<const rtl::Exception*>(&error);
    const std::string message = family != nullptr ? family->Message() : std::string(error.what());
    QMessageBox box(QMessageBox::Critical, Title(), ErrorBoxText(message), QMessageBox::Ok);
    // Application-modal: every other window of the program takes no input until OK is pressed.
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int TApplication::Run() {
    return exec();
}

void TApplication::DropInputOfRun() {
    fence_.Close(InputFence::Clock::now());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    if (clockStamped_ && event->isInputEvent()) {
        const auto stamp = static_cast<std::uint32_t>(static_cast<QInputEvent*>(event)->timestamp());
        // Given while a run held the window: dropped, as if the window had taken no input then.
        if (fence_.Drops(stamp)) return true;
        if (stamp != 0) fence_.Seen(stamp, InputFence::Clock::now());
    }
    bool handled = true;
    // The error is discarded and the event counts as handled; the message loop goes on.
    HandleEvent([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void HandleEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        TApplication* app = Application();
        if (app == nullptr) throw;
        app->ShowException(error);
    } catch (...) {
        TApplication* app = Application();
        if (app == nullptr) throw;
        app->ShowException(std::runtime_error("unknown error"));
    }
}

TApplication* Application() {
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

QString ErrorBoxText(const std::string& message) {
    // Decoding is for the eye only: a path that is not UTF-8 shows as the lists show its names.
    const std::string shown = DisplayText(rtl::ErrorDisplayText(message));
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

} // namespace components
