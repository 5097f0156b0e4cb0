// SQLGetInfo and SQLGetFunctions over a connection handle.
#include "catalog/driver_info.h"
#include "connection/connection.h"
#include "connection/connection_api.h"
#include "driver/boundary.h"
#include "driver/export_policies.h"

namespace quill::odbc {

// Runs GetInfo inside RunExport and turns its result into a diagnostic on the connection:
// SQL_SUCCESS_WITH_INFO posts 01004 and SQL_ERROR posts HY096. The return code passes through
// unchanged.
SQLRETURN SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                     SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
    return RunExport<Connection>(policy::SQLGetInfo, hdbc, [&](Connection* connection) {
        // Only the server host and user name are read from the connection.
        const char* server = connection != nullptr ? connection->server.CStr() : nullptr;
        const char* user = connection != nullptr ? connection->user.CStr() : nullptr;
        const SQLRETURN rc =
            GetInfo(server, user, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
        if (connection != nullptr && rc == SQL_SUCCESS_WITH_INFO) {
            connection->PostError(DrvString("01004"), DrvString("Data Truncated"));
        } else if (connection != nullptr && rc == SQL_ERROR) {
            connection->PostError(DrvString("HY096"), DrvString("Information type out of range"));
        }
        return rc;
    });
}

// The handle is unused, because the function table needs no connection state, so RunExport gets
// void and nullptr.
SQLRETURN SQLGetFunctions(SQLHDBC /*hdbc*/, SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists) {
    return RunExport<void>(policy::SQLGetFunctions, nullptr,
                           [&](void*) { return GetFunctions(fFunction, pfExists); });
}

}  // namespace quill::odbc
