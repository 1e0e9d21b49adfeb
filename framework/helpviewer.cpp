/*
 * Turns a help file name into an existing file and shows it in a modal viewer. installHelp binds
 * F1 on a dialog to showHelp, which asks resolveHelpFile for the path and either says that help is
 * unavailable or opens the page at its context anchor. Nothing is cached, so the file is looked up
 * again at each request.
 */
#include <framework/helpviewer.h>

#include <framework/eventdispatcher.h>
#include <framework/focustracker.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace pla::fw {

QString resolveHelpFile(const QString &helpFile) {
    if (helpFile.trimmed().isEmpty())
        return {};
    QString path = helpFile;
    if (QFileInfo(path).isRelative())
        path = HostContext::instance().helpDir + u'/' + path;
    QStringList candidates{path};
    const QFileInfo info(path);
    // The HTML versions come first and the .hlp itself last. For "menu.v2.hlp", completeBaseName
    // keeps "menu.v2", so the tries are menu.v2.html, menu.v2.htm and menu.v2.hlp.
    if (info.suffix().compare(u"hlp", Qt::CaseInsensitive) == 0) {
        const QString stem = info.path() + u'/' + info.completeBaseName();
        candidates = {stem + QStringLiteral(".html"), stem + QStringLiteral(".htm"), path};
    }
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    }
    return {};
}

void showHelp(QWidget *parent, int helpContext, const QString &helpFile) {
    const QString path = resolveHelpFile(helpFile);
    if (path.isEmpty()) {
        MessageDlg(QStringLiteral("Ajuda não disponível (contexto %1).").arg(helpContext),
                   MsgDlgType::Information, mbOK, 0);
        return;
    }
    ModalGuard guard;
    QDialog viewer(guard.parentWindow() ? guard.parentWindow() : parent);
    viewer.setWindowTitle(QStringLiteral("Ajuda"));
    viewer.resize(640, 480);
    auto *layout = new QVBoxLayout(&viewer);
    auto *browser = new QTextBrowser(&viewer);
    browser->setObjectName(QStringLiteral("helpBrowser"));
    browser->setOpenLinks(true);
    QUrl source = QUrl::fromLocalFile(path);
    // Context 0 means no anchor and opens the page at its top; context 120 gives the fragment
    // "120".
    if (helpContext != 0)
        source.setFragment(QString::number(helpContext));
    browser->setSource(source);
    layout->addWidget(browser);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &viewer);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &viewer, &QDialog::reject);
    layout->addWidget(buttons);
    viewer.exec();
}

void installHelp(QWidget *dialog, int helpContext, const QString &helpFile) {
    // The dialog owns the shortcut and is the connection's context, so both end with it. The
    // lambda copies its values because it runs after installHelp has returned.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, dialog, [dialog, helpContext, helpFile] {
        runHandler([&] { showHelp(dialog, helpContext, helpFile); });
    });
}

} // namespace pla::fw
