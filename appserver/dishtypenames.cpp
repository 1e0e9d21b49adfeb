#include "dishtypenames.h"

namespace pla::server {

DishTypeNames &DishTypeNames::of(db::direct::Connection &connection) {
    DishTypeNames &names = connection.attachment<DishTypeNames>("TIPOPRAT names");
    names.refresh(connection);
    return names;
}

const std::string *DishTypeNames::find(std::string_view code) const {
    const auto found = m_names.find(code);
    return found == m_names.end() ? nullptr : &found->second;
}

void DishTypeNames::refresh(db::direct::Connection &connection) {
    const std::optional<db::direct::Connection::DataStamp> stamp = connection.dataStamp();
    if (stamp && stamp == m_stamp)
        return;
    m_names.clear();
    db::direct::Rows rows = connection.query("SELECT CDTIPOPRAT, NMTIPOPRAT FROM TIPOPRAT");
    while (rows.next())
        m_names.emplace(rows.text(0), rows.text(1));
    m_stamp = stamp;
}

} // namespace pla::server
