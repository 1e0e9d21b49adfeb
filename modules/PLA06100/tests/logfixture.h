#pragma once

#include <menuserverprocess.h>
#include <modalwatch.h>

#include "form/tfrmlogintcard.h"

#include <framework/messagedlg.h>

#include <core/datapacket.h>

#include <QDate>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace pla06100::test {

// The day the demo data is counted from: it has menus for February, March
// and April 2024.
inline const QDate kToday{2024, 3, 10};

// What the log viewer meets in real use, once per test executable: the demo
// database in a temporary folder, the real menu server on a free loopback
// port (ended with the test process), the host's shared connection opened
// on that database, and the log of a real import from the server.
class DemoEnvironment {
public:
    static DemoEnvironment &instance();
    ~DemoEnvironment();

    QString databasePath() const { return m_dir.filePath(QStringLiteral("demo.sqlite")); }
    quint16 port() const { return m_port; }

    // The log of importing every column of February 2024 of 0001/00001
    // (the whole month) into 0002/00001 from 1 to 29 April, as a dry run
    // of ExportaCardapio answers it. 0002 lacks some of the dishes and names
    // others otherwise, so both kinds of rows are there.
    const pla::DataPacket &realLog() const { return m_realLog; }

    // The host's shared connection, closed and opened again.
    void closeDatabase();
    void openDatabase();

private:
    DemoEnvironment();
    void createDemoDatabase();
    void startServer();
    void fetchRealLog();

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<pla::test::MenuServerProcess> m_server;
    pla::DataPacket m_realLog;
};

// Every message box the code under test shows, answered OK without showing
// it.
class Boxes {
public:
    Boxes();
    ~Boxes();
    Boxes(const Boxes &) = delete;
    Boxes &operator=(const Boxes &) = delete;

    struct Box {
        QString text;
        pla::fw::MsgDlgType type;
    };
    QList<Box> shown;

private:
    pla::fw::MessageBoxResponder m_previous;
};

using pla::test::ModalWatch;

// A log packet with the server's fields and these rows, each given as
// {code, origin, origin name, destination, destination name, service,
// service name, "YYYY-MM-DD", dish, name at the origin, name at the
// destination}; an empty text is a null value.
pla::DataPacket logPacket(const QList<QStringList> &rows);

// The dialog shown (not modally) and active, as the user meets it.
std::unique_ptr<TfrmLogIntCard> openDialog(const pla06100::LogParameters &parameters);

// The texts the grid shows, row by row, column by column.
QList<QStringList> gridTexts(const TfrmLogIntCard &form);

// Presses a key on the focused control (or the window when none has the
// focus) and returns the control that has the focus then.
QWidget *pressKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace pla06100::test
