#pragma once

#include <sql.h>
#include <sqlext.h>

// SQLSetPos behind the export of the same name. Driver code calls this, never the exported name.
namespace quill::odbc {

// SQL_UPDATE writes the bound columns of a row of the rowset into the table it came from;
// SQL_DELETE deletes it. The row is found again by its table's primary key, which the result
// must hold. irow is the row of the rowset (0: every row of it); fLock is not used. SQL_REFRESH
// fails with a record, SQL_POSITION, SQL_ADD and other operations with SQL_ERROR alone.
SQLRETURN SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock);

}  // namespace quill::odbc
