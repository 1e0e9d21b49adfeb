#pragma once

#include <framework/export.h>

#include <QString>

namespace pla {
class TDataSource;
}

namespace pla::fw {

// The text a pick list shows when it has no rows and no empty-list text was given.
PLA_FW_EXPORT QString defaultEmptyListText();

// A modal pick list over the rows of source's dataset, titled title.
//
// Its columns are the dataset's visible fields (display label as heading,
// display width as width), its rows their display texts, the dataset's
// current row selected at first. Typing in the filter edit on top keeps the
// rows that contain the typed text in any column, ignoring case and accents;
// Up, Down, Page Up and Page Down move in the list while typing. Enter or a
// double click picks the selected row: the dataset moves to it and the
// result is true. Esc cancels: false, the dataset where it was.
//
// With no rows (an empty or closed dataset) the list area shows emptyError,
// or defaultEmptyListText() when none is given; Enter or Esc closes it and
// the result is false.
//
// pickSingleRow: when the dataset holds exactly one row, pick it without
// showing the list. withFilter: show the filter edit (without it, typing
// does nothing but moving).
//
// When the list closes the dialog underneath gets back its activation and
// its active control.
PLA_FW_EXPORT bool Pesquisar(pla::TDataSource *source, const QString &title, bool pickSingleRow,
                             bool withFilter, const QString &emptyError = {});

// Case- and accent-insensitive form of a text, as the pick list compares them.
PLA_FW_EXPORT QString foldForSearch(const QString &text);

} // namespace pla::fw
