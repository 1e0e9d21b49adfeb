#pragma once

#include <QStringList>

namespace pla00121 {

// The rows of the dialog's message catalogue, "KEY|text", in their order.
QStringList catalogueRows();

} // namespace pla00121
