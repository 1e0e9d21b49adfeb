#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

// Whether the menu server answers: its GET /health asked now and then on a
// connection of its own, never waited for (no event loop of its own, no
// blocking call); the answer arrives through stateChanged.
class ServerStatus : public QObject {
    Q_OBJECT

public:
    enum class State { Unknown, Answering, NotAnswering };

    ServerStatus(QString host, quint16 port, bool tls, QString caFile, QObject *parent = nullptr);
    ~ServerStatus() override;

    // Asks at once and then every intervalMs; an answer later than
    // timeoutMs counts as none.
    void start(int intervalMs, int timeoutMs);

    State state() const { return m_state; }
    QString address() const; // "http://127.0.0.1:8121"
    static QString addressOf(const QString &host, quint16 port, bool tls);
    // Why the server counts as not answering; empty otherwise.
    QString reason() const { return m_reason; }
    // For the status bar: "Servidor http://...: conectado" and the like.
    QString text() const;

Q_SIGNALS:
    void stateChanged();

private:
    void check();
    void finished();
    void setState(State state, const QString &reason);

    QString m_host;
    quint16 m_port;
    bool m_tls;
    QString m_caFile;
    int m_timeoutMs = 5000;
    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_pending;
    QTimer m_timer;
    State m_state = State::Unknown;
    QString m_reason;
};
