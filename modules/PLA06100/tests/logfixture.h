#pragma once

#include <demoenvironment.h>
#include <modalwatch.h>

#include "form/tfrmlogintcard.h"

#include <framework/messagedlg.h>

#include <core/datapacket.h>

#include <QDate>
#include <functional>
#include <memory>

namespace pla06100::test {

using pla::test::DemoEnvironment;
using pla::test::kToday;

// The log of importing every column of February 2024 of 0001/00001 (the
// whole month) into 0002/00001 from 1 to 29 April, as a dry run of
// ExportaCardapio answers it on the demo environment's server. 0002 lacks
// some of the dishes and names others otherwise, so both kinds of rows are
// there. Fetched once.
const pla::DataPacket &realLog();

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
