#pragma once

#include <db/direct/connection.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pla::server {

// The dish-type names (TIPOPRAT) as one SQLite connection sees them, kept
// with the connection and read again whenever its data stamp moved, so
// that a read of a menu's columns needs no join per call.
class DishTypeNames {
public:
    // The names of one connection; refreshed as of its open transaction,
    // which must be the one that reads the rows they name.
    static DishTypeNames &of(db::direct::Connection &connection);

    // The name of a code; nullptr when TIPOPRAT has no such code.
    const std::string *find(std::string_view code) const;

private:
    void refresh(db::direct::Connection &connection);

    std::optional<db::direct::Connection::DataStamp> m_stamp;
    std::map<std::string, std::string, std::less<>> m_names;
};

} // namespace pla::server
