#include "command.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace pla::admin {

// Each group of commands adds its entries here.
std::span<const Command> commands() {
    static const std::vector<Command> table = {};
    return table;
}

} // namespace pla::admin
