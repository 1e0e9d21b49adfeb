#pragma once

// The bare dialog of the dialog benchmarks: plain Qt widgets of the same
// kinds and in the same numbers as the dialog "Importação por Tipo de
// Prato", and nothing else.

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace pla::bench {

// The bare dialog: the same kinds of widgets in the same numbers.
class BareDialog : public QDialog {
public:
    BareDialog() {
        auto *box = new QGroupBox(QStringLiteral("Origem"), this);
        box->setGeometry(0, 0, 481, 383);
        for (int i = 0; i < 2; ++i) { // code edits with their search buttons
            auto *edit = new QLineEdit(box);
            edit->setInputMask(QStringLiteral(">aaaa;_"));
            edit->setGeometry(52, 25 * i, 55, 21);
            new QToolButton(box);
        }
        for (int i = 0; i < 5; ++i) { // date edits with their calendar buttons
            auto *edit = new QLineEdit(box);
            edit->setInputMask(QStringLiteral("99/99/9999;_"));
            edit->setGeometry(52, 50 + 20 * i, 100, 21);
            new QToolButton(edit);
        }
        new QToolButton(box);
        for (int i = 0; i < 7; ++i) { // read-only displays
            auto *display = new QLineEdit(box);
            display->setEnabled(false);
        }
        for (int i = 0; i < 8; ++i)
            new QLabel(QStringLiteral("Rótulo"), box);
        auto *destination = new QGroupBox(QStringLiteral("Incluir cardápios a partir de"), box);
        new QCheckBox(QStringLiteral("Copiar comensais totais do cardápio origem"), destination);
        auto *pages = new QTabWidget(box);
        pages->setGeometry(2, 204, 477, 177);
        pages->addTab(new QTableView, QString());
        new QToolButton(this);
        new QProgressBar(this);
        resize(536, 415);
    }
};

// The two look-ups the dialog's first activation makes in the host's
// database: the branch's name and the service.
inline void lookUpBranchAndService(const QSqlDatabase &database) {
    QSqlQuery branch(database);
    branch.prepare(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL"));
    branch.bindValue(QStringLiteral(":P_CDFILIAL"), QStringLiteral("0001"));
    branch.exec();
    branch.next();
    QSqlQuery service(database);
    service.prepare(QStringLiteral("SELECT CDSERVFILI, NMSERVICO FROM SERVICO WHERE CDFILIAL = "
                                   ":P_CDFILIAL AND CDSERVFILI = :P_CDSERVFILI AND IDTIPOSERV = "
                                   ":P_IDTIPO"));
    service.bindValue(QStringLiteral(":P_CDFILIAL"), QStringLiteral("0001"));
    service.bindValue(QStringLiteral(":P_CDSERVFILI"), QStringLiteral("00001"));
    service.bindValue(QStringLiteral(":P_IDTIPO"), QStringLiteral("N"));
    service.exec();
    service.next();
}

} // namespace pla::bench
