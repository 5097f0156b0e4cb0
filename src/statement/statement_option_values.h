#pragma once

#include <sql.h>
#include <sqlext.h>

#include <optional>

// The statement options of the ODBC 2 headers beyond the cursor and rowset options: what a
// statement keeps of them and what it reports back. SQLSetStmtOption and SQLGetStmtOption ask
// here for every option they do not answer themselves.
namespace quill {

class Statement;

// Sets an option the statement keeps (the query timeout) or refuses a value it cannot honour
// ("01S02", the value in force stays, SQL_SUCCESS_WITH_INFO). Nothing (no value) for an option
// not handled here.
std::optional<SQLRETURN> SetOtherStatementOption(Statement& stmt, SQLUSMALLINT option,
                                                 SQLULEN value);

// The value of an option the ODBC 2 headers define (from SQL_QUERY_TIMEOUT to SQL_ROW_NUMBER)
// other than the cursor, bind and rowset options, which SQLGetStmtOption answers itself: the
// statement's own where it keeps one, the default otherwise. Nothing for an unknown option.
std::optional<SQLULEN> OtherStatementOption(const Statement& stmt, SQLUSMALLINT option);

}  // namespace quill
