#pragma once

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>

#include "driver/text/drv_string.h"

namespace quill {

struct ZePQconn;
class Connection;

// Closes a server connection that nobody else holds.
struct ServerConnectionClose {
    void operator()(ZePQconn* serverConnection) const noexcept;
};
// The one owner of an open server connection; closing it is the owner's going.
using ServerConnectionPtr = std::unique_ptr<ZePQconn, ServerConnectionClose>;

// A pooled idle server connection, owned by the pool while listed.
struct PoolEntry {
    DrvString connInfo;  // the key: the conninfo string of the connection that gave it back
    ServerConnectionPtr serverConnection;
    int32_t useCount;  // how often it has been taken from the pool
    time_t openedAt;   // when it was first opened; travels with it through every take
};

// A server connection served at most this many takes; at the give-back after that it is closed.
inline constexpr int32_t MAX_POOL_REUSE = 100;

// Keeps server connections given back at disconnect and hands them to the next connection with
// an identical conninfo string, within the age and reuse limits of the driver settings. Anything
// it cannot keep, it closes; it never reports errors. Its lock is taken only inside Take and
// Release, which are called with a Connection's lock held: the order is always the connection's
// lock, then the pool's.
class ConnectionPool {
public:
    ConnectionPool() = default;
    // Closes every idle server connection.
    ~ConnectionPool() = default;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The idle server connection kept under connection's conninfo, reset to a new session's
    // state, or null. An idle one whose reset fails (its server went away or refused) is closed
    // and the next one tried, so a dead connection is never handed out. useCount and openedAt
    // describe what is handed out: the entry's values (use count + 1), or 0 and now.
    ZePQconn* Take(Connection& connection, int32_t& useCount, time_t& openedAt);
    // The pool now owns serverConnection or has closed it. A server connection given back in
    // the middle of a transaction is rolled back first (closed when that fails), so the next
    // connect never commits work its own application did not do.
    void Release(Connection& connection, ZePQconn* serverConnection, int32_t useCount,
                 time_t openedAt);
    // Every exchange with a server (the reset at a take, the rollback at a give-back) and every
    // close happens outside the pool's lock, so one slow server never holds up the connects and
    // disconnects of the rest of the process.

    // Number of idle server connections kept (for tests and tracing).
    int32_t IdleCount();

private:
    // Moves the entries older than the pool's timeout to expired, to be closed by the caller
    // once the lock is released.
    void DropExpired(std::list<PoolEntry>& expired);

    std::recursive_mutex lock;
    std::list<PoolEntry> entries;  // newest first
};

ConnectionPool& GetConnectionPool();

}  // namespace quill
