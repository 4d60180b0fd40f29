// The error display: the full-stop rule, the box's form, the catch-all, and the browsing error texts.
#include "TestTree.h"

#include "components/TApplication.h"
#include "rtl/Exception.h"

#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <new>

using components::Application;
using components::ErrorBoxText;
using components::TApplication;
using testtree::ModalBoxCloser;

namespace {

const QString kTitle = QStringLiteral("ZORVANTディレクトリプログラム");

// An object whose event handler fails the way a handler of the program can.
class FailingReceiver : public QObject {
public:
    int handled = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw rtl::EFOpenError("ﾌｧｲﾙ /tmp/a は開けません");
        if (event->type() == QEvent::Type(QEvent::User + 1)) throw std::bad_alloc();
        if (event->type() == QEvent::Type(QEvent::User + 2)) ++handled;
        return QObject::event(event);
    }
};

} // namespace

class tst_ErrorBox : public QObject {
    Q_OBJECT
private slots:
    void fullStopRule_data();
    void fullStopRule();
    void boxForm();
    void invalidUtf8Shown();
    void escapedErrorShownAndLoopGoesOn_data();
    void escapedErrorShownAndLoopGoesOn();
    void errorOfAClickHandlerShown();
    void browsingErrorTexts_data();
    void browsingErrorTexts();
};

void tst_ErrorBox::fullStopRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rule's cases are the run-time layer's; this row shows the box text is made by it.
    QTest::newRow("Japanese ending") << "ﾌｧｲﾙ a を作成できません"
                                     << "ﾌｧｲﾙ a を作成できません.";
}

void tst_ErrorBox::fullStopRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message.toStdString()), shown);
}

void tst_ErrorBox::boxForm() {
    QWidget window;
    window.show();
    ModalBoxCloser closer;
    Application()->ShowException(rtl::EFCreateError("ﾌｧｲﾙ /dst/a を作成できません"));
    const auto& seen = closer.Seen();
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, kTitle);
    QCOMPARE(seen.text, QStringLiteral("ﾌｧｲﾙ /dst/a を作成できません."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.buttonCount, 1);
    // While the box is up no other window of the program takes input.
    QVERIFY(seen.applicationModal);
    // After it closes the program carries on with its window as before.
    QVERIFY(window.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void tst_ErrorBox::invalidUtf8Shown() {
    ModalBoxCloser closer;
    // The path is shown as the lists show names: its stray byte written out.
    Application()->ShowException(rtl::EFOpenError("ﾌｧｲﾙ /src/caf\xe9 は開けません"));
    QCOMPARE(closer.Seen().text, QStringLiteral("ﾌｧｲﾙ /src/caf\\xe9 は開けません."));
}

void tst_ErrorBox::escapedErrorShownAndLoopGoesOn_data() {
    QTest::addColumn<int>("eventType");
    QTest::addColumn<QString>("text");
    QTest::newRow("error of the family") << int(QEvent::User) << "ﾌｧｲﾙ /tmp/a は開けません.";
    QTest::newRow("out of memory") << int(QEvent::User + 1) << QString::fromUtf8(std::bad_alloc().what()) + ".";
}

void tst_ErrorBox::escapedErrorShownAndLoopGoesOn() {
    QFETCH(int, eventType);
    QFETCH(QString, text);
    FailingReceiver receiver;
    ModalBoxCloser closer;
    // Through the message loop, as a window message reaches its handler.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(eventType)));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 2)));
    QTRY_COMPARE(receiver.handled, 1);
    QCOMPARE(closer.Seen().count, 1);
    QCOMPARE(closer.Seen().title, kTitle);
    QCOMPARE(closer.Seen().text, text);
}

void tst_ErrorBox::errorOfAClickHandlerShown() {
    // The route of the GO button: a click handler that fails, twice, with the button still working.
    QPushButton button(QStringLiteral("GO"));
    button.show();
    int presses = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++presses;
        throw rtl::EFCreateError("ﾌｧｲﾙ /dst/a を作成できません");
    });
    ModalBoxCloser closer;
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 2);
    QCOMPARE(closer.Seen().count, 2);
    QCOMPARE(closer.Seen().text, QStringLiteral("ﾌｧｲﾙ /dst/a を作成できません."));
    QVERIFY(!button.isDown());
}

void tst_ErrorBox::browsingErrorTexts_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("shown");
    // Each error number's text is the run-time layer's to test; this row shows the box carries it.
    QTest::newRow("ENOENT") << ENOENT << "ﾌｧｲﾙが見つかりません.";
}

void tst_ErrorBox::browsingErrorTexts() {
    QFETCH(int, error);
    QFETCH(QString, shown);
    ModalBoxCloser closer;
    Application()->ShowException(rtl::EInOutError(error));
    QCOMPARE(closer.Seen().text, shown);
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.SetTitle(kTitle);
    tst_ErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "ErrorBox_test.moc"
