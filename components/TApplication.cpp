// The application object: title, message loop and the default error display.
#include "components/TApplication.h"

namespace components {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
void TApplication::Initialize() {}
QString TApplication::Title() const { return applicationDisplayName(); }
void TApplication::SetTitle(const QString& title) { setApplicationDisplayName(title); }
void TApplication::ShowException(const std::exception&) {}
int TApplication::Run() { return exec(); }
bool TApplication::notify(QObject* receiver, QEvent* event) { return QApplication::notify(receiver, event); }
TApplication* Application() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }
QString ErrorBoxText(const std::string& message) { return QString::fromStdString(message); }

} // namespace components
