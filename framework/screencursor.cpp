/*
 * Keeps the application-wide cursor as one number and mirrors it in Qt's override cursor.
 * setScreenCursor clears Qt's overrides before it sets the wait cursor, and NormalCursorScope uses
 * it to suspend and restore the current number.
 */
#include <framework/screencursor.h>

#include <core/exceptions.h>

#include <QCursor>
#include <QGuiApplication>

namespace pla::fw {

namespace {

int &currentCursor() {
    static int cursor = crDefault;
    return cursor;
}

void clearOverrides() {
    // Overrides form a stack in Qt and each restore pops one, so the loop runs until none is left,
    // whoever set it.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

void setScreenCursor(int cursor) {
    if (cursor != crDefault && cursor != crHourGlass)
        throw pla::ProgrammingError(QStringLiteral("Cursor de tela desconhecido: %1.").arg(cursor));
    if (cursor == currentCursor())
        return;
    clearOverrides();
    if (cursor == crHourGlass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    currentCursor() = cursor;
}

int screenCursor() {
    return currentCursor();
}

NormalCursorScope::NormalCursorScope()
    : m_saved(screenCursor()) {
    setScreenCursor(crDefault);
}

NormalCursorScope::~NormalCursorScope() {
    setScreenCursor(m_saved);
}

} // namespace pla::fw
