#include "sessioncache.h"

namespace pla::server {

SessionCache *SessionCache::of(db::direct::Connection &connection) {
    const std::optional<db::direct::Connection::DataStamp> stamp = connection.dataStamp();
    if (!stamp)
        return nullptr;
    SessionCache &cache = connection.attachment<SessionCache>("SESSAO rows");
    if (cache.m_stamp != stamp) {
        cache.m_entries.clear();
        cache.m_stamp = stamp;
    }
    return &cache;
}

const SessionCache::Entry *SessionCache::find(const QByteArray &hash) const {
    const auto found = m_entries.find(hash);
    return found == m_entries.end() ? nullptr : &found->second;
}

void SessionCache::remember(const QByteArray &hash, Entry entry) {
    if (m_entries.size() >= kMaxEntries)
        m_entries.clear();
    m_entries.insert_or_assign(hash, std::move(entry));
}

} // namespace pla::server
