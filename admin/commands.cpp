#include "command.h"
#include "data/datacommands.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace pla::admin {

// Each group of commands adds its entries here.
std::span<const Command> commands() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all;
        for (Command &command : data::dataCommands())
            all.push_back(std::move(command));
        return all;
    }();
    return table;
}

} // namespace pla::admin
