#pragma once

#include <framework/widgets/buttonflat.h>

#include <QPointer>
#include <functional>

namespace pla {
class TDataSource;
}

namespace pla::fw {

// The search button beside an edit (its Associate): 21 x 21, flat, never
// focused, a two-frame search picture.
//
// A click, or F3 or F2 pressed in the associated edit (the keyboard path),
// runs OnClick when one is set; otherwise the search: OnBeforePesq (which may
// cancel it); when the data source's dataset is a TADOIBQuery that is not
// open, Open(); the pick list Pesquisar(DataSource, Title, false, true,
// EmptyError); when a row was picked, OnAfterPesq with the dataset on it.
// Everything runs through the event dispatcher. When it ends without an
// error the focus goes to the associated edit; if it was there already
// nothing moves, so no exit or enter handler runs. A handler that raised
// keeps the focus where it put it.
class PLA_FW_EXPORT TBtnPesquisa : public TButtonFlat {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget *parent = nullptr);
    ~TBtnPesquisa() override;

    QWidget *Associate() const { return m_associate; }
    void SetAssociate(QWidget *edit);

    pla::TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(pla::TDataSource *source) { m_dataSource = source; }

    QString Title;
    QString EmptyError;

    std::function<void(QObject *sender, bool &cancel)> OnBeforePesq;
    std::function<void(QObject *sender)> OnAfterPesq;

    void Click() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search();

    QPointer<QWidget> m_associate;
    QPointer<pla::TDataSource> m_dataSource;
};

} // namespace pla::fw
