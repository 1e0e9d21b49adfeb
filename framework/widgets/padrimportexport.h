#pragma once

#include <framework/export.h>

#include <core/messages.h>

#include <QDialog>
#include <QGroupBox>
#include <QProgressBar>
#include <memory>
#include <type_traits>

namespace pla::fw {

class FocusTracker;
class TButtonFlat;
class TImage;
class TLabel;
class TPanel;

enum class CloseAction { caNone, caHide, caFree, caMinimize };

// The host's standard import/export dialog, which screens derive from and
// fill with their own controls (placed by absolute geometry, pixels at 96
// dpi). Fixed size, dialog border, no minimise or maximise button.
//
// Its frame: the screen code lblCodTela (top-left of the button column),
// the main group box grbDadosRel holding the image Image1 (empty and hidden
// unless a screen gives it a picture), the button column panMenu with its
// button panel panBotoes and the import button sbtImportExport, the
// progress strip panProgresso with pgbProgresso (hidden), the message
// catalogue msgPadrao, the hidden image imgImportExport whose picture is
// the import button's glyph, and a FocusTracker giving the controls their
// enter and exit events.
//
// Lifecycle, with each hook run through the event dispatcher:
//  - FormCreate runs once, right after construction, when the form is made
//    with CreateForm<T>(...) (so a derived override runs, as the
//    constructor cannot call it). The base version applies the import
//    glyph and fixes the size; overrides call it first.
//  - FormActivate runs on every activation of the window (also when it
//    gets the activation back from a message box), never nested in itself.
//  - FormClose runs on every close (close button, Esc, accept/reject) with
//    the action caHide; caNone keeps the dialog open; caFree releases it
//    once control is back in the event loop (deleteLater; WA_DeleteOnClose
//    stays off so ShowModal's caller still holds a live object when
//    ShowModal returns); caMinimize minimises it. The base version leaves
//    caHide: the dialog is released by its owner.
//  - F1 shows the help page of HelpContext in HelpFile.
class PLA_FW_EXPORT TfrmPadrImportExport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPadrImportExport(QWidget *parent = nullptr);
    ~TfrmPadrImportExport() override;

    virtual void FormCreate();
    virtual void FormActivate() {}
    virtual void FormClose(CloseAction &action);

    // Shows the dialog modally with the normal cursor; the cursor set before
    // comes back when it closes. Returns QDialog's result code.
    int ShowModal();

    // Repaints the dialog now.
    void Refresh();

    void SetClientSize(int width, int height);

    int HelpContext() const { return m_helpContext; }
    void SetHelpContext(int context) { m_helpContext = context; }
    QString HelpFile() const { return m_helpFile; }
    void SetHelpFile(const QString &file) { m_helpFile = file; }

    FocusTracker *focusTracker() const { return m_focusTracker; }
    // Whether FormActivate is running (it may wait on the server inside).
    bool inFormActivate() const { return m_inActivate; }

    TLabel *lblCodTela = nullptr;
    QGroupBox *grbDadosRel = nullptr;
    TImage *Image1 = nullptr;
    TPanel *panMenu = nullptr;
    TPanel *panBotoes = nullptr;
    TButtonFlat *sbtImportExport = nullptr;
    TImage *imgImportExport = nullptr;
    TPanel *panProgresso = nullptr;
    QProgressBar *pgbProgresso = nullptr;
    pla::TMessages msgPadrao;

public Q_SLOTS:
    void done(int result) override;

protected:
    bool event(QEvent *event) override;

private:
    void showHelpNow();

    FocusTracker *m_focusTracker = nullptr;
    int m_helpContext = 0;
    QString m_helpFile;
    bool m_inActivate = false;
    bool m_closing = false;
};

// Makes a form and runs its FormCreate, as the platform's form creation
// does; a FormCreate that raises leaves no form behind and the exception
// goes on to the caller.
template <class T, class... A> T *CreateForm(A &&...args) {
    static_assert(std::is_base_of_v<TfrmPadrImportExport, T>,
                  "CreateForm makes TfrmPadrImportExport dialogs");
    std::unique_ptr<T> form(new T(std::forward<A>(args)...));
    form->FormCreate();
    return form.release();
}

} // namespace pla::fw
