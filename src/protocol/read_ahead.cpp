/*
 * Runs one read-ahead per connection in libpq's pipeline mode. SendAhead queues the prepared
 * StmtFetch and StmtGetData calls and a sync without reading them, and marks the connection with
 * aheadSent, aheadStatement and aheadOnLine. CollectAhead later reads the answers in order (fetch,
 * data, sync), leaves pipeline mode and parks the two results in aheadFetch and aheadData.
 * TakeAhead then hands them to the statement, or DropAhead frees them; aheadOnLine alone says
 * whether anything is still unread.
 */
#include "protocol/read_ahead.h"

#include <arpa/inet.h>

#include <cstring>

namespace quill::pq {

namespace {

bool SendPrepared(ZePQconn* conn, ZePQFunction function, int nargs, const char* const* values,
                  const int* lengths, const int* formats) {
    const char* statement = ByteCallStatement(function);
    // Results are asked for in binary format; a function without a prepared byte call sends
    // nothing.
    return statement != nullptr &&
           PQsendQueryPrepared(conn->pg, statement, nargs, values, lengths, formats, 1) == 1;
}

// The next result of the pipeline, waiting for it; null between the results of two queries.
PGresult* NextResult(ZePQconn* conn) {
    WaitWhileBusy(conn);
    return PQgetResult(conn->pg);
}

// Reads one query's results up to the null that ends them, keeping the first.
PGresult* ReadQueryResult(ZePQconn* conn) {
    PGresult* first = nullptr;
    // In pipeline mode no null follows the sync result, so that result ends the loop itself; the
    // guard caps the reads at eight.
    for (int guard = 0; guard < 8; ++guard) {
        PGresult* result = NextResult(conn);
        if (result == nullptr) break;
        if (first == nullptr) {
            first = result;
        } else {
            PQclear(result);
        }
        if (PQresultStatus(first) == PGRES_PIPELINE_SYNC || PQstatus(conn->pg) == CONNECTION_BAD)
            break;
    }
    return first;
}

void ClearKept(ZePQconn* conn) {
    PQclear(conn->aheadFetch);
    PQclear(conn->aheadData);
    conn->aheadFetch = nullptr;
    conn->aheadData = nullptr;
    conn->aheadSent = 0;
}

}  // namespace

bool SendAhead(ZePQconn* conn, int32_t statementId, int32_t count) {
    if (conn->aheadSent != 0 || PQpipelineStatus(conn->pg) != PQ_PIPELINE_OFF ||
        PQenterPipelineMode(conn->pg) != 1) {
        return false;
    }
    // Both arguments go as 4-byte binary integers in network order: statement 7 goes out as bytes
    // 00 00 00 07.
    const uint32_t integers[] = {htonl(static_cast<uint32_t>(statementId)),
                                 htonl(static_cast<uint32_t>(count))};
    const char* values[] = {reinterpret_cast<const char*>(&integers[0]),
                            reinterpret_cast<const char*>(&integers[1])};
    const int lengths[] = {4, 4};
    const int formats[] = {1, 1};
    const bool fetchSent = SendPrepared(conn, kStmtFetch, 2, values, lengths, formats);
    const bool dataSent =
        fetchSent && SendPrepared(conn, kStmtGetData, 0, nullptr, nullptr, nullptr);
    // The sync goes out even when a call failed, so the results CollectAhead reads end with a sync
    // result.
    const bool synced = PQpipelineSync(conn->pg) == 1;
    // Marked before success is known, so that CollectAhead below reads whatever did go out.
    conn->aheadSent = 1;
    conn->aheadStatement = statementId;
    conn->aheadOnLine = 1;
    ++conn->roundTrips;
    if (fetchSent && dataSent && synced) return true;
    // Whatever went out is read off the line and forgotten.
    CollectAhead(conn);
    ClearKept(conn);
    return false;
}

void CollectAhead(ZePQconn* conn) {
    if (conn->aheadOnLine == 0) return;
    conn->aheadOnLine = 0;
    PGresult* fetch = ReadQueryResult(conn);
    PGresult* data = nullptr;
    // When StmtFetch never went out, the first result is the sync itself and nothing more is read.
    if (fetch != nullptr && PQresultStatus(fetch) != PGRES_PIPELINE_SYNC) {
        data = ReadQueryResult(conn);
        if (data != nullptr && PQresultStatus(data) != PGRES_PIPELINE_SYNC) {
            PGresult* sync = ReadQueryResult(conn);
            PQclear(sync);
        }
    }
    // A data result that is the sync means StmtGetData never went out; it is not kept.
    if (data != nullptr && PQresultStatus(data) == PGRES_PIPELINE_SYNC) {
        PQclear(data);
        data = nullptr;
    }
    // Anything libpq still holds is read off before the line leaves pipeline mode.
    for (int guard = 0; guard < 8 && PQexitPipelineMode(conn->pg) != 1; ++guard) {
        PQclear(ReadQueryResult(conn));
        if (PQstatus(conn->pg) == CONNECTION_BAD) break;
    }
    NoteTransactionState(conn);
    // Earlier kept results are freed; aheadSent stays set so TakeAhead or DropAhead can still
    // claim these.
    PQclear(conn->aheadFetch);
    PQclear(conn->aheadData);
    conn->aheadFetch = fetch;
    conn->aheadData = data;
}

bool TakeAhead(ZePQconn* conn, int32_t statementId, AheadReply* reply) {
    if (conn->aheadSent == 0 || conn->aheadStatement != statementId) return false;
    CollectAhead(conn);
    // Both results pass to reply, null where a call gave no answer.
    reply->fetch.reset(conn->aheadFetch);
    reply->data.reset(conn->aheadData);
    conn->aheadFetch = nullptr;
    conn->aheadData = nullptr;
    conn->aheadSent = 0;
    return true;
}

bool AcceptAheadReply(ZePQconn* conn, ZePQFunction function, const PGresult* result, void* buffer,
                      int32_t capacity, int32_t* received) {
    // Framed as an exchange, but not counted again: the read-ahead was counted when sent.
    conn->exchangeError[0] = '\0';
    conn->errorState[0] = '\0';
    EndExchange(conn, result);
    return ReadByteReply(conn, function, result, buffer, capacity, received);
}

void DropAhead(ZePQconn* conn, int32_t statementId) {
    if (conn->aheadSent == 0 || conn->aheadStatement != statementId) return;
    CollectAhead(conn);
    ClearKept(conn);
}

}  // namespace quill::pq
