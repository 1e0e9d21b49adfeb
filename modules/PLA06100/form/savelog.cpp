// Saving the log as a CSV file: the file dialog, the records and the write.

#include "form/tfrmlogintcard.h"

#include <core/csv.h>

#include <framework/eventdispatcher.h>
#include <framework/focustracker.h>
#include <framework/messagedlg.h>

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

const QStringList kCsvHeader{u"Observação"_s,
                             u"Filial de origem"_s,
                             u"Nome da filial de origem"_s,
                             u"Filial de destino"_s,
                             u"Nome da filial de destino"_s,
                             u"Serviço de destino"_s,
                             u"Nome do serviço"_s,
                             u"Data no destino"_s,
                             u"Prato"_s,
                             u"Nome na origem"_s,
                             u"Nome no destino"_s};

// The folder the save dialog opens in: the last one saved to in this
// session, else the user's documents.
QString &lastFolder() {
    static QString folder;
    return folder;
}

QString startFolder() {
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir()) {
        return lastFolder();
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// A code as part of a file name: whatever is no letter, digit or dash
// becomes "_".
QString fileNamePart(const QString &code) {
    static const QRegularExpression unsafe(u"[^A-Za-z0-9-]"_s);
    return QString(code).replace(unsafe, u"_"_s);
}

QString failureReason(const QString &path, const QFileDevice &file) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return u"já existe uma pasta com esse nome."_s;
    }
    if (!info.absoluteDir().exists()) {
        return u"a pasta \"%1\" não existe."_s.arg(QDir::toNativeSeparators(info.absolutePath()));
    }
    return u"o sistema não permitiu a gravação (%1)."_s.arg(file.errorString());
}

} // namespace

QString TfrmLogIntCard::NomeArquivoProposto() const {
    return u"log-integracao-%1-%2-%3.csv"_s.arg(fileNamePart(FCdFilOrig), fileNamePart(FCdFilDest),
                                                QDate::currentDate().toString(u"yyyyMMdd"_s));
}

void TfrmLogIntCard::btnSalvarClick() {
    pla::fw::runHandler([this] { AskPathAndSave(); });
}

void TfrmLogIntCard::AskPathAndSave() {
    QString path;
    {
        // Qt leaves no focused control when a modal window closes.
        const pla::fw::ModalGuard backHere;
        QFileDialog dialog(this, u"Salvar o log da integração"_s, startFolder(),
                           u"Arquivos CSV (*.csv);;Todos os arquivos (*)"_s);
        dialog.setObjectName(u"dlgSalvarCsv"_s);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(u"csv"_s);
        dialog.selectFile(NomeArquivoProposto());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return;
        }
        path = dialog.selectedFiles().constFirst();
    }
    lastFolder() = QFileInfo(path).absolutePath();
    SalvaCsv(path);
}

bool TfrmLogIntCard::SalvaCsv(const QString &path) {
    // Semicolons, CR LF and a UTF-8 byte order mark, as spreadsheets set to
    // Portuguese read it; cells a spreadsheet would run as formulas are
    // written as text.
    const QByteArray bytes = pla::csv::write(CsvRecords());
    QSaveFile file(path);
    const bool saved =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!saved) {
        const QString reason = failureReason(path, file);
        file.cancelWriting();
        pla::fw::MessageDlg(u"Não foi possível salvar o log em \"%1\": %2"_s.arg(shownPath, reason),
                            pla::fw::MsgDlgType::Error, pla::fw::mbOK);
        return false;
    }
    pla::fw::MessageDlg(u"Log salvo em \"%1\"."_s.arg(shownPath), pla::fw::MsgDlgType::Information,
                        pla::fw::mbOK);
    return true;
}

// The header, then every row of the log in the grid's order, unfiltered.
// The branch names the log leaves empty are the ones the header found.
QList<QStringList> TfrmLogIntCard::CsvRecords() const {
    const pla::DataPacket log = cdsLogIntCard->Data();
    const auto column = [&log](const QString &field) { return log.fieldIndex(field); };
    const int code = column(u"IDNUMERRO"_s);
    const int origin = column(u"CDFILORIGLOG"_s);
    const int originName = column(u"NMFILORIG"_s);
    const int destination = column(u"CDFILDESTLOG"_s);
    const int destinationName = column(u"NMFILDEST"_s);
    const int service = column(u"CDSERDESTLOG"_s);
    const int serviceName = column(u"NMSERVICO"_s);
    const int day = column(u"DTCARDESTLOG"_s);
    const int dish = column(u"CDPRATLOG"_s);
    const int dishAtOrigin = column(u"NMPRATORIG"_s);
    const int dishAtDestination = column(u"NMPRATDEST"_s);

    const auto branchName = [](const QVariantList &row, int codeColumn, int nameColumn,
                               const QString &headerCode, const QString &headerName) {
        const QString name = row.at(nameColumn).toString().trimmed();
        const bool sameBranch = row.at(codeColumn).toString().trimmed() == headerCode;
        return name.isEmpty() && sameBranch ? headerName : name;
    };

    QList<QStringList> records{kCsvHeader};
    for (const QVariantList &row : log.rows()) {
        const pla::TDateTime date = row.at(day).value<pla::TDateTime>();
        const auto text = [&row](int index) { return row.at(index).toString().trimmed(); };
        records << QStringList{
            pla06100::observationText(text(code)),
            text(origin),
            branchName(row, origin, originName, FCdFilOrig, FNmFilOrig),
            text(destination),
            branchName(row, destination, destinationName, FCdFilDest, FNmFilDest),
            text(service),
            text(serviceName),
            row.at(day).isValid() ? date.toDate().toString(u"dd/MM/yyyy"_s) : QString(),
            text(dish),
            text(dishAtOrigin),
            text(dishAtDestination)};
    }
    return records;
}
