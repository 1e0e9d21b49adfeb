#pragma once

#include "../command.h"

#include <vector>

namespace pla::admin {

// The operators' commands: add, password, deactivate and activate, grant
// and revoke branches, list. Passwords are stored as Argon2id hashes only;
// a new password or a deactivation ends the operator's open sessions.
std::vector<Command> operatorCommands();

} // namespace pla::admin
