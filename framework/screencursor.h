#pragma once

#include <framework/export.h>

namespace pla::fw {

// The screen cursor by the host's cursor numbers.
inline constexpr int crDefault = 0;
inline constexpr int crHourGlass = -11;

// Sets the application-wide cursor: crHourGlass shows the wait cursor over
// every window, crDefault removes every override. Like a property, setting
// the same cursor twice changes nothing. Other numbers are a
// ProgrammingError.
PLA_FW_EXPORT void setScreenCursor(int cursor);
PLA_FW_EXPORT int screenCursor();

// Shows the normal cursor while a modal dialog is open and puts back the
// cursor that was set before when it closes.
class PLA_FW_EXPORT NormalCursorScope {
public:
    NormalCursorScope();
    ~NormalCursorScope();
    NormalCursorScope(const NormalCursorScope &) = delete;
    NormalCursorScope &operator=(const NormalCursorScope &) = delete;

private:
    int m_saved;
};

} // namespace pla::fw
