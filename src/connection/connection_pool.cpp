#include "connection/connection_pool.h"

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

ConnectionPool::~ConnectionPool() {
    std::vector<ZePQconn*> closing;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (entries == nullptr) return;
        while (entries->GetCount() > 0) DropEntry(entries->GetHeadPosition(), closing);
        delete entries;
        entries = nullptr;
    }
    for (ZePQconn* server : closing) ZePQconn_Close(server);
}

void ConnectionPool::DropEntry(PtrList::Position node, std::vector<ZePQconn*>& closing) {
    auto* entry = static_cast<PoolEntry*>(entries->GetAt(node));
    closing.push_back(entry->serverConnection);
    entries->RemoveAt(node);
    delete entry;
}

void ConnectionPool::DropTooOld(std::vector<ZePQconn*>& closing) {
    const time_t now = time(nullptr);
    PtrList::Position pos = entries->GetTailPosition();
    while (pos != nullptr) {
        PtrList::Position node = pos;
        auto* listed = static_cast<PoolEntry*>(entries->GetPrev(pos));
        if (TooOld(now, listed->openedAt)) DropEntry(node, closing);
    }
}

namespace {

void CloseAll(const std::vector<ZePQconn*>& closing) {
    for (ZePQconn* server : closing) ZePQconn_Close(server);
}

}  // namespace

ZePQconn* ConnectionPool::Take(Connection& connection, int32_t& useCount, time_t& openedAt) {
    DrvString key = connection.ConnInfo();
    useCount = 0;
    openedAt = time(nullptr);
    for (;;) {
        std::vector<ZePQconn*> closing;
        PoolEntry* found = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            if (entries == nullptr) return nullptr;
            DropTooOld(closing);
            PtrList::Position pos = entries->GetHeadPosition();
            while (pos != nullptr) {
                PtrList::Position node = pos;
                auto* entry = static_cast<PoolEntry*>(entries->GetNext(pos));
                if (entry->connInfo.Equals(key)) {
                    entries->RemoveAt(node);
                    found = entry;
                    break;
                }
            }
        }
        CloseAll(closing);
        if (found == nullptr) return nullptr;

        ZePQconn* serverConnection = found->serverConnection;
        const int32_t uses = found->useCount;
        const time_t opened = found->openedAt;
        delete found;
        if (ZePQconn_ResetSession(serverConnection)) {
            useCount = uses + 1;
            openedAt = opened;
            return serverConnection;
        }
        // Its server is gone (restarted, or the backend was ended) or refused the reset.
        ZePQconn_Close(serverConnection);
    }
}

void ConnectionPool::Release(Connection& connection, ZePQconn* serverConnection, int32_t useCount,
                             time_t openedAt) {
    const DriverSettings& settings = GetDriverSettings();
    bool keep = useCount < MAX_POOL_REUSE && !TooOld(time(nullptr), openedAt) &&
                settings.poolMaxSize.load() > 0;
    // Locks and snapshots of an open transaction are not kept for a later connect.
    keep = keep && ZePQconn_EndWork(serverConnection);
    if (!keep) {
        ZePQconn_Close(serverConnection);
        return;
    }

    std::vector<ZePQconn*> closing;
    PoolEntry* entry = nullptr;
    try {
        entry = new PoolEntry{connection.ConnInfo(), serverConnection, useCount, openedAt};
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (entries == nullptr) entries = new PoolEntryList;
        entries->AddHead(entry);
        entry = nullptr;
        DropTooOld(closing);
        if (entries->GetCount() > settings.poolMaxSize.load())
            DropEntry(entries->GetTailPosition(), closing);
    } catch (...) {
        // Out of memory: what the pool cannot keep, it closes.
        if (entry != nullptr) {
            delete entry;
            ZePQconn_Close(serverConnection);
        }
    }
    CloseAll(closing);
}

int32_t ConnectionPool::IdleCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return entries == nullptr ? 0 : entries->GetCount();
}

} // namespace quill
