#include "connection/connection_pool.h"

#include <utility>

#include "connection/connection.h"
#include "driver/driver_settings.h"
#include "protocol/zepq_conn.h"

namespace quill {

namespace {

bool TooOld(time_t now, time_t openedAt) {
    return now - openedAt > static_cast<time_t>(GetDriverSettings().poolTimeout.load()) * 60;
}

}  // namespace

ConnectionPool& GetConnectionPool() {
    static ConnectionPool pool;
    return pool;
}

void ServerConnectionClose::operator()(ZePQconn* serverConnection) const noexcept {
    ZePQconn_Close(serverConnection);
}

void ConnectionPool::DropExpired(std::list<PoolEntry>& expired) {
    const time_t now = time(nullptr);
    for (auto entry = entries.begin(); entry != entries.end();) {
        auto next = std::next(entry);
        if (TooOld(now, entry->openedAt)) expired.splice(expired.end(), entries, entry);
        entry = next;
    }
}

ZePQconn* ConnectionPool::Take(Connection& connection, int32_t& useCount, time_t& openedAt) {
    DrvString key = connection.ConnInfo();
    useCount = 0;
    openedAt = time(nullptr);
    for (;;) {
        // What leaves the list here is closed (or reset) when these go, outside the lock.
        std::list<PoolEntry> expired;
        std::list<PoolEntry> found;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            DropExpired(expired);
            for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
                if (!entry->connInfo.Equals(key)) continue;
                found.splice(found.end(), entries, entry);
                break;
            }
        }
        if (found.empty()) return nullptr;
        PoolEntry& entry = found.front();
        if (ZePQconn_ResetSession(entry.serverConnection.get())) {
            useCount = entry.useCount + 1;
            openedAt = entry.openedAt;
            return entry.serverConnection.release();
        }
        // Its server is gone (restarted, or the backend was ended) or refused the reset: it is
        // closed as `found` goes, and the next one is tried.
    }
}

void ConnectionPool::Release(Connection& connection, ZePQconn* given, int32_t useCount,
                             time_t openedAt) {
    ServerConnectionPtr serverConnection(given);
    const DriverSettings& settings = GetDriverSettings();
    bool keep = useCount < MAX_POOL_REUSE && !TooOld(time(nullptr), openedAt) &&
                settings.poolMaxSize.load() > 0;
    // Locks and snapshots of an open transaction are not kept for a later connect.
    keep = keep && ZePQconn_EndWork(serverConnection.get());
    if (!keep) return;  // closed as its owner goes

    std::list<PoolEntry> closing;  // closed when it goes, after the lock is released
    DrvString key = connection.ConnInfo();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Out of memory here leaves the server connection with its owner, which closes it: what
        // the pool cannot keep, it closes.
        entries.push_front(
            PoolEntry{std::move(key), std::move(serverConnection), useCount, openedAt});
        DropExpired(closing);
        if (static_cast<int64_t>(entries.size()) > settings.poolMaxSize.load()) {
            closing.splice(closing.end(), entries, std::prev(entries.end()));
        }
    }
}

int32_t ConnectionPool::IdleCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return static_cast<int32_t>(entries.size());
}

}  // namespace quill
