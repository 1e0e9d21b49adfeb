#pragma once

#include "form/tfrmimptp.h"

#include <QDate>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace pla00121::test {

// The day the demo data is counted from: its menus are for February, March
// and April 2024 (a leap year).
inline const QDate kToday{2024, 3, 10};

// What the dialog meets in real use, for one test executable: the demo
// database in a temporary folder, the real menu server on a free loopback
// port, the host's shared connection opened on that database and the host
// context pointing at the server. Message boxes are answered by a recorder
// (see Boxes) unless a test shows real ones.
class DemoEnvironment {
public:
    static DemoEnvironment &instance();
    ~DemoEnvironment();

    QString databasePath() const { return m_dir.filePath(QStringLiteral("demo.sqlite")); }
    quint16 port() const { return m_port; }
    // Stops and starts the server (for failures of the connection).
    void stopServer();
    void startServer();
    // Runs SQL on the demo database directly (arranging cases).
    void exec(const QString &sql);
    // Puts the demo data back as it was.
    void resetData();

private:
    DemoEnvironment();
    void createDemoDatabase();

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_server;
};

// Every message box and error report the dialog raises, in order; boxes
// asking a question get the answer queued with answer() (Yes by default).
class Boxes {
public:
    Boxes();
    ~Boxes();
    QStringList texts;
    void answer(pla::fw::ModalResult result) { m_answers << result; }
    void clear() { texts.clear(); }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }

private:
    QList<pla::fw::ModalResult> m_answers;
    pla::fw::MessageBoxResponder m_previousResponder;
    pla::fw::ErrorSink m_previousSink;
};

// The dialog as the host opens it for one destination menu: created,
// given the host values, shown and activated (its first activation done).
struct OpenedDialog {
    std::unique_ptr<TfrmImpTP> form;
    bool importou = true; // the host's byte, 1 before the dialog is shown
};
std::unique_ptr<OpenedDialog> openDialog(const QString &branch, const QString &service,
                                         QDate menuDate);

// Moves the focus with a real Tab (or Shift+Tab) key press on the focused
// control, as the user does; returns the control that has the focus then.
QWidget *pressTab(QWidget *dialog, bool backwards = false);
// Types text into a control with real key events (also accented letters).
void typeText(QWidget *widget, const QString &text);
// Focuses a control as a mouse click on it would.
void clickInto(QWidget *widget);

} // namespace pla00121::test
