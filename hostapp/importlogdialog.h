#pragma once

#include "menucatalog.h"

#include <QDialog>

class QTableWidget;

// The audit of the imports made into one menu, newest first: when, who,
// from which menu and period, which columns, how many observations and how
// it ended. Read-only; Enter or a double click on a row asks for its log
// (logRequested); Esc closes it.
class ImportLogDialog : public QDialog {
    Q_OBJECT

public:
    enum Column {
        WhenColumn,
        OperatorColumn,
        OriginColumn,
        OriginPeriodColumn,
        DestinationPeriodColumn,
        ColumnsColumn,
        DaysColumn,
        DinersColumn,
        ObservationsColumn,
        ResultColumn,
        ColumnCount
    };

    ImportLogDialog(const QList<ImportLogEntry> &entries, const QString &menuCaption,
                    QWidget *parent = nullptr);

    // The outcome in words: "Feita", "Recusada: ...", "Falhou: ...".
    static QString resultText(const ImportLogEntry &entry);

Q_SIGNALS:
    void logRequested(const ImportLogEntry &entry);

private:
    void requestLog(const QModelIndex &index);

    QList<ImportLogEntry> m_entries;
    QTableWidget *m_table = nullptr;
};
