#pragma once

#include <framework/export.h>

#include <core/clientdataset.h>

#include <QHash>
#include <QString>

namespace pla::fw {

// A read-only query on the host's shared database (dtmDBGeral). It carries
// its statement in one variant per engine and runs the one of the engine the
// connection uses (SQL_ORACLE, SQL_MSSQL, SQL_IB, else SQL). Parameters are
// strings bound by name (":P_CDFILIAL"). Its rows land in the dataset it is,
// so its persistent fields (with their declared sizes), FieldByName, IsEmpty
// and data sources work as on any client dataset.
class PLA_FW_EXPORT TADOIBQuery : public pla::TClientDataSet {
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject *parent = nullptr);
    ~TADOIBQuery() override;

    QString SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB;

    // Binds a string parameter by name, without the colon ("P_CDFILIAL").
    void SetParam(const QString &name, const QString &value);
    QString Param(const QString &name) const;

    // Runs the statement; raises DatabaseError with the driver's text on
    // failure, ProgrammingError for a parameter the statement names but that
    // was not bound.
    void Open();
    // Close() of the dataset closes the query.

    // The statement variant for an engine ("QSQLITE", "QPSQL", "QOCI", "QODBC", "QIBASE").
    QString statementFor(const QString &driverName) const;

private:
    QHash<QString, QString> m_params;
};

} // namespace pla::fw
