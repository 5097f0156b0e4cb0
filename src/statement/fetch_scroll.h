#pragma once

#include <sql.h>
#include <sqlext.h>

// Static cursors: SQLExtendedFetch in every direction over a result that can be read at any
// position (held by the driver whole, kept by the server outside a transaction, or a scrollable
// server cursor inside one). Only the rows around the current rowset are held at a time.
namespace quill {

class Statement;

// Whether the statement's open result is read through a static cursor.
bool ScrollsStatically(const Statement& stmt);

// The rowset that fFetchType and irow select (SQL_FETCH_NEXT, FIRST, LAST, PRIOR, ABSOLUTE,
// RELATIVE), placed as the rowset rules of ODBC say, into the bound columns; as FetchRowset
// otherwise. Before the start or after the end of the result: SQL_NO_DATA_FOUND with 0 rows.
SQLRETURN FetchScrollRowset(Statement& stmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                            SQLUSMALLINT* rgfRowStatus);

}  // namespace quill
