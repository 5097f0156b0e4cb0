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

} // namespace

ConnectionPool& GetConnectionPool() {
    static ConnectionPool pool;
    return pool;
}

void ServerConnectionClose::operator()(ZePQconn* serverConnection) const noexcept {
    ZePQconn_Close(serverConnection);
}

void ConnectionPool::DropExpired() {
    const time_t now = time(nullptr);
    entries.remove_if([now](const PoolEntry& entry) { return TooOld(now, entry.openedAt); });
}

ZePQconn* ConnectionPool::Take(Connection& connection, int32_t& useCount, time_t& openedAt) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    DrvString key = connection.ConnInfo();
    useCount = 0;
    openedAt = time(nullptr);
    DropExpired();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (!entry->connInfo.Equals(key)) continue;
        openedAt = entry->openedAt;
        useCount = entry->useCount + 1;
        ZePQconn* serverConnection = entry->serverConnection.release();
        entries.erase(entry);
        return serverConnection;
    }
    return nullptr;
}

void ConnectionPool::Release(Connection& connection, ZePQconn* given, int32_t useCount,
                             time_t openedAt) {
    ServerConnectionPtr serverConnection(given);
    std::lock_guard<std::recursive_mutex> guard(lock);
    const DriverSettings& settings = GetDriverSettings();
    bool keep = useCount < MAX_POOL_REUSE && !TooOld(time(nullptr), openedAt) &&
                settings.poolMaxSize.load() > 0;
    if (keep && serverConnection->inTransaction != 0)
        keep = ZePQconn_Rollback(serverConnection.get()) == ZEPQ_CONNSTATUS_OK;
    if (!keep) return;  // closed as its owner goes

    // Out of memory here leaves the server connection with its owner, which closes it: what the
    // pool cannot keep, it closes.
    entries.push_front(
        PoolEntry{connection.ConnInfo(), std::move(serverConnection), useCount, openedAt});
    DropExpired();
    if (static_cast<int64_t>(entries.size()) > settings.poolMaxSize.load()) entries.pop_back();
}

int32_t ConnectionPool::IdleCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return static_cast<int32_t>(entries.size());
}

} // namespace quill
