#pragma once

#include <sql.h>

// The environment functions behind the exports of the same names. Driver code that needs an
// environment calls these, never the exported names (inside an application those resolve to the
// Driver Manager's functions).
namespace quill::odbc {

// Creates an Environment and stores its handle through phenv. SQL_ERROR (with *phenv null) only
// when phenv is null or memory runs out.
SQLRETURN SQLAllocEnv(SQLHENV* phenv);
// Frees an environment allocated by SQLAllocEnv. A null, foreign or already freed handle frees
// nothing; the result is SQL_SUCCESS either way.
SQLRETURN SQLFreeEnv(SQLHENV henv);
// Writes its trace line and returns SQL_SUCCESS.
SQLRETURN SQLDummyOrdinal();

}  // namespace quill::odbc
