#include "menuserverprocess.h"

#include <core/exceptions.h>
#include <core/signin.h>
#include <db/demodata.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace pla::test {

QString MenuServerProcess::signInDemo(const QString &operatorCode) const {
    pla::RpcEndpoint endpoint;
    endpoint.port = m_port;
    try {
        return pla::signIn(endpoint, operatorCode, pla::db::demoPassword(operatorCode)).token;
    } catch (const pla::Exception &e) {
        qFatal("sign-in of %s: %s", qPrintable(operatorCode), qPrintable(e.message()));
    }
}

quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        qFatal("no free loopback port");
    }
    return probe.serverPort();
}

MenuServerProcess::MenuServerProcess(const QString &program, const QString &database, quint16 port)
    : m_port(port) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_port == 0 || attempt > 0) {
            m_port = freeLoopbackPort();
        }
        if (launch(program, database)) {
            return;
        }
    }
    qFatal("the menu server does not start");
}

MenuServerProcess::~MenuServerProcess() {
    if (m_process->state() != QProcess::NotRunning) {
        stop();
    }
}

void MenuServerProcess::stop() {
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    read();
}

void MenuServerProcess::kill() {
    m_process->kill();
    m_process->waitForFinished(5000);
    read();
}

bool MenuServerProcess::launch(const QString &program, const QString &database) {
    m_process = std::make_unique<QProcess>();
    // A test that crashes must not leave its server behind.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardError);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                     [this] { read(); });
    m_process->start(program,
                     {u"--listen"_s, u"127.0.0.1:%1"_s.arg(m_port), u"--database"_s, database});
    if (!m_process->waitForStarted(10000)) {
        qFatal("the menu server did not start: %s", qPrintable(program));
    }
    const QString listening = u"listening on 127.0.0.1:%1 "_s.arg(m_port);
    qsizetype checked = 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        m_process->waitForReadyRead(50);
        read();
        for (; checked < m_lines.size(); ++checked) {
            if (m_lines.at(checked).contains(listening)) {
                return true;
            }
        }
        if (m_process->state() == QProcess::NotRunning) {
            return false;
        }
    }
    qFatal("the menu server does not say it listens on port %d", int(m_port));
}

void MenuServerProcess::read() {
    const QByteArray bytes = m_process->readAllStandardError();
    if (bytes.isEmpty()) {
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    m_partialLine += bytes;
    qsizetype end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partialLine.left(end));
        m_partialLine.remove(0, end + 1);
    }
}

QStringList MenuServerProcess::takeLines() {
    while (m_process->state() == QProcess::Running && m_process->waitForReadyRead(20)) {
        read();
    }
    read();
    return std::exchange(m_lines, {});
}

} // namespace pla::test
