#pragma once

#include <db/direct/connection.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <unordered_map>

namespace pla::server {

// The sessions (SESSAO rows) one SQLite connection has read, kept with the
// connection so that a call need not read its session's row again while
// nothing in the database has changed: the whole cache goes as soon as the
// connection's data stamp moves (a commit by any other connection or
// process, a change by this one), so a session ended or an operator
// deactivated anywhere is read afresh at the next call. Times are checked
// on every use by the caller, as for a row just read.
class SessionCache {
public:
    struct Entry {
        QString operatorCode;
        qint64 lastUse = 0;
        qint64 expires = 0;
    };

    // The cache of one connection, emptied if its data changed since the
    // last call; nullptr where the engine has no cheap check (PostgreSQL).
    static SessionCache *of(db::direct::Connection &connection);

    const Entry *find(const QByteArray &hash) const;
    // Remembers what was read of the session of hash, as of the stamp
    // taken before it was read.
    void remember(const QByteArray &hash, Entry entry);

private:
    // Sessions one connection keeps at most; beyond, it starts again.
    static constexpr std::size_t kMaxEntries = 256;

    std::optional<db::direct::Connection::DataStamp> m_stamp;
    std::unordered_map<QByteArray, Entry> m_entries;
};

} // namespace pla::server
