#pragma once

#include "../command.h"

#include <vector>

namespace pla::admin::data {

// "import" and "export": loading the database from files and writing them
// back out, for every table kind and menus.
std::vector<Command> dataCommands();

} // namespace pla::admin::data
