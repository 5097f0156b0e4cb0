#pragma once

#include <sql.h>
#include <sqlext.h>

// The catalog and type-information functions behind the exports of the same names (ODBC 2.x
// signatures). Driver code calls these, never the exported names.
namespace quill::odbc {

// Tables matching the owner and table patterns, of the types named in szTableType (null:
// tables only; "%" or a text naming neither TABLE nor VIEW: every type). Qualifiers are ignored.
SQLRETURN SQLTables(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                    SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                    SQLSMALLINT cbTableName, SQLCHAR* szTableType, SQLSMALLINT cbTableType);
SQLRETURN SQLColumns(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                     SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                     SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName);
// Owner and table are names, not patterns. Without qualifier and owner the answer is kept on
// the connection and given again for the same table name without asking the server.
SQLRETURN SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                         SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                         SQLSMALLINT cbTableName);
SQLRETURN SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkTableQualifier,
                         SQLSMALLINT cbPkTableQualifier, SQLCHAR* szPkTableOwner,
                         SQLSMALLINT cbPkTableOwner, SQLCHAR* szPkTableName,
                         SQLSMALLINT cbPkTableName, SQLCHAR* szFkTableQualifier,
                         SQLSMALLINT cbFkTableQualifier, SQLCHAR* szFkTableOwner,
                         SQLSMALLINT cbFkTableOwner, SQLCHAR* szFkTableName,
                         SQLSMALLINT cbFkTableName);
SQLRETURN SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType);
// SQL_BEST_ROWID: the table's primary-key columns, or its ctid for a table without one.
SQLRETURN SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLCHAR* szTableQualifier,
                            SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                            SQLSMALLINT cbTableOwner, SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                            SQLUSMALLINT fScope, SQLUSMALLINT fNullable);
// A described result without rows.
SQLRETURN SQLStatistics(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                        SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                        SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy);
// Not offered: SQL_ERROR without looking at the handle and without a record.
SQLRETURN SQLColumnPrivileges();
SQLRETURN SQLProcedureColumns();
SQLRETURN SQLProcedures();
SQLRETURN SQLTablePrivileges();

}  // namespace quill::odbc
