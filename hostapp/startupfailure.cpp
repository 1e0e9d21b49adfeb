#include "startupfailure.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>

namespace pla::host {

namespace {

bool onRealDisplay() {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

} // namespace

int reportStartupFailure(const QString &message, int exitCode) {
    QTextStream(stderr) << "pla-host: " << message << Qt::endl;
    if (onRealDisplay()) {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                        QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        box.exec();
    }
    return exitCode;
}

} // namespace pla::host
