/*
 * Runs a search from a click or from F2/F3 pressed in the associated edit, which the button
 * watches through an event filter. Both routes end in Click, which runs OnClick if set and
 * otherwise the built-in search, then returns the focus to the edit.
 */
#include "btnpesquisa.h"

#include "picklist.h"
#include "pictures.h"

#include <core/clientdataset.h>
#include <framework/adoibquery.h>
#include <framework/eventdispatcher.h>
#include <framework/focustracker.h>

#include <QKeyEvent>

namespace pla::fw {

TBtnPesquisa::TBtnPesquisa(QWidget *parent)
    : TButtonFlat(parent) {
    resize(21, 21);
    SetGlyph(searchGlyph(), 2);
    SetHint(QStringLiteral("Pesquisar"));
}

TBtnPesquisa::~TBtnPesquisa() = default;

// The old edit loses the filter first, so its keys no longer start a search; null just detaches.
void TBtnPesquisa::SetAssociate(QWidget *edit) {
    if (m_associate)
        m_associate->removeEventFilter(this);
    m_associate = edit;
    if (m_associate)
        m_associate->installEventFilter(this);
}

bool TBtnPesquisa::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_associate && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool searchKey = key->key() == Qt::Key_F3 || key->key() == Qt::Key_F2;
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        // Returning true keeps the key from the edit. With Shift, Ctrl or Alt held it passes
        // through.
        if (searchKey && mods == Qt::NoModifier && isEnabled() && isVisibleTo(window())) {
            Click();
            return true;
        }
    }
    return TButtonFlat::eventFilter(watched, event);
}

void TBtnPesquisa::Click() {
    // A cancelled search still counts as ok, so the focus returns then too.
    const bool ok = OnClick ? runHandler(OnClick) : runHandler([this] { search(); });
    if (!ok || !m_associate)
        return;
    // The focus goes back to the edit; when it is there already this is no
    // move, since setFocus on the focused widget changes nothing.
    if (m_associate->window()->focusWidget() != m_associate && m_associate->isEnabled())
        m_associate->setFocus(Qt::OtherFocusReason);
}

void TBtnPesquisa::search() {
    bool cancel = false;
    if (OnBeforePesq)
        OnBeforePesq(this, cancel);
    if (cancel)
        return;
    TClientDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    // Only a closed TADOIBQuery is opened here; other datasets go to the list as they are.
    if (auto *query = qobject_cast<TADOIBQuery *>(dataSet); query && !query->Active())
        query->Open();
    if (!Pesquisar(m_dataSource, Title, false, true, EmptyError))
        return;
    if (OnAfterPesq)
        OnAfterPesq(this);
}

} // namespace pla::fw
