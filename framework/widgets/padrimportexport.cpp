#include "padrimportexport.h"

#include "buttonflat.h"
#include "colors.h"
#include "image.h"
#include "label.h"
#include "panel.h"
#include "pictures.h"

#include <framework/eventdispatcher.h>
#include <framework/focustracker.h>
#include <framework/helpviewer.h>
#include <framework/screencursor.h>

#include <QEvent>
#include <QGroupBox>
#include <QPointer>
#include <QProgressBar>
#include <QKeySequence>
#include <QShortcut>

namespace pla::fw {

namespace {
constexpr int kDefaultWidth = 536;
constexpr int kDefaultHeight = 415;
constexpr int kMenuWidth = 55;
constexpr int kProgressHeight = 32;
} // namespace

TfrmPadrImportExport::TfrmPadrImportExport(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(sansSerif8());
    setSizeGripEnabled(false);
    const int mainHeight = kDefaultHeight - kProgressHeight;

    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    grbDadosRel->setGeometry(0, 0, kDefaultWidth - kMenuWidth, mainHeight);
    Image1 = new TImage(grbDadosRel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(grbDadosRel->width() - 20, 175, 16, 16);
    Image1->hide();

    panMenu = new TPanel(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setGeometry(kDefaultWidth - kMenuWidth, 0, kMenuWidth, mainHeight);
    lblCodTela = new TLabel(QString(), panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setGeometry(3, 3, 50, 13);
    panBotoes = new TPanel(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    panBotoes->setGeometry(2, 20, kMenuWidth - 4, 46);
    panBotoes->SetBevelOuter(TBevelCut::bvNone);
    imgImportExport = new TImage(panMenu);
    imgImportExport->setObjectName(QStringLiteral("imgImportExport"));
    imgImportExport->SetPicture(importGlyph());
    imgImportExport->hide();
    sbtImportExport = new TButtonFlat(panBotoes);
    sbtImportExport->setObjectName(QStringLiteral("sbtImportExport"));
    sbtImportExport->setGeometry(2, 2, panBotoes->width() - 4, panBotoes->height() - 4);
    sbtImportExport->SetHint(QStringLiteral("Importar"));
    sbtImportExport->SetShortcutKey(QKeySequence(Qt::CTRL | Qt::Key_I));

    panProgresso = new TPanel(this);
    panProgresso->setObjectName(QStringLiteral("panProgresso"));
    panProgresso->setGeometry(0, mainHeight, kDefaultWidth, kProgressHeight);
    pgbProgresso = new QProgressBar(panProgresso);
    pgbProgresso->setObjectName(QStringLiteral("pgbProgresso"));
    pgbProgresso->setGeometry(1, 8, kDefaultWidth - 2, 16);
    panProgresso->hide();

    m_focusTracker = new FocusTracker(this);

    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &TfrmPadrImportExport::showHelpNow);

    SetClientSize(kDefaultWidth, kDefaultHeight);
}

TfrmPadrImportExport::~TfrmPadrImportExport() = default;

void TfrmPadrImportExport::FormCreate() {
    sbtImportExport->SetGlyph(imgImportExport->Picture());
    SetClientSize(width(), height());
}

void TfrmPadrImportExport::FormClose(CloseAction &) {}

int TfrmPadrImportExport::ShowModal() {
    NormalCursorScope normalCursor;
    return exec();
}

void TfrmPadrImportExport::Refresh() {
    repaint();
}

void TfrmPadrImportExport::SetClientSize(int width, int height) {
    setFixedSize(width, height);
}

void TfrmPadrImportExport::showHelpNow() {
    runHandler([this] { showHelp(this, m_helpContext, m_helpFile); });
}

bool TfrmPadrImportExport::event(QEvent *event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate && !m_inActivate) {
        m_inActivate = true;
        const QPointer<TfrmPadrImportExport> self(this);
        runHandler([this] { FormActivate(); });
        if (self)
            m_inActivate = false;
    }
    return handled;
}

void TfrmPadrImportExport::done(int result) {
    if (m_closing)
        return;
    CloseAction action = CloseAction::caHide;
    m_closing = true;
    const bool ok = runHandler([this, &action] { FormClose(action); });
    m_closing = false;
    if (!ok || action == CloseAction::caNone)
        return;
    if (action == CloseAction::caMinimize) {
        showMinimized();
        return;
    }
    QDialog::done(result);
    if (action == CloseAction::caFree)
        deleteLater();
}

} // namespace pla::fw
