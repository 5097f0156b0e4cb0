// Allocating, connecting, disconnecting and freeing connections.
#include "connection/connection_api.h"

#include <cinttypes>
#include <cstring>
#include <memory>

#include "connection/connection.h"
#include "connection/connection_string.h"
#include "driver/boundary.h"
#include "driver/driver_settings.h"
#include "driver/export_policies.h"
#include "driver/handles.h"
#include "driver/trace_log.h"
#include "setup/dsn_settings.h"
#include "statement/connection_statements.h"
#include "types/buffer_copy.h"

namespace quill::odbc {

namespace {

// A zero-filled record for one connect attempt.
std::unique_ptr<DsnSettings> NewDsnSettings() {
    auto settings = std::make_unique<DsnSettings>();
    std::memset(settings.get(), 0, sizeof(DsnSettings));
    return settings;
}

// Settles the connection's attributes. A connect that names a data source (or none at all, for
// the default one) fills the fields the caller left empty from its stored settings; a string of
// pairs without DSN= is all the connection gets, so no stored data source (the default one
// included) adds a database, host or password the application did not ask for.
void LoadInto(Connection* connection, DsnSettings& settings, bool namesDataSource) {
    std::lock_guard<std::recursive_mutex> guard(connection->lock);
    if (namesDataSource) {
        DsnTarget target = DsnTargetOf(*connection);
        LoadDsnSettings(settings, &target, false);
        return;
    }
    connection->server.Assign(settings.server);
    connection->database.Assign(settings.database);
    connection->user.Assign(settings.user);
    connection->password.Assign(settings.password);
    connection->port = PortNumber(settings.port);
    connection->connectOptions.Assign(settings.connectOptions);
    LoadDriverSettings();
}

// Reads a connection string into settings; posts a record on the connection when it breaks the
// grammar.
bool ReadInto(Connection* connection, const DrvString& text, DsnSettings& settings,
              bool& namesDataSource) {
    ConnectionStringRead read = ReadConnectionString(
        std::string_view(text.CStr(), static_cast<size_t>(text.Length())), settings);
    namesDataSource = read.namesDataSource;
    if (!read.ok) {
        connection->PostError(DrvString("HY000"),
                              DrvString(("Invalid connection string: " + read.error).c_str()));
    }
    return read.ok;
}

}  // namespace

SQLRETURN SQLAllocConnect(SQLHENV /*henv*/, SQLHDBC* phdbc) {
    return RunExport<void>(policy::SQLAllocConnect, nullptr, [&](void*) -> SQLRETURN {
        if (phdbc == nullptr) return SQL_ERROR;
        *phdbc = SQL_NULL_HDBC;
        auto connection = std::make_unique<Connection>();
        HandleObject* handle = connection.get();
        RegisterHandle(handle, HandleKind::kConnection);
        *phdbc = connection.release();
        TraceLinef("\tCreating new instance of Connection class, hdbc=%" PRIuPTR,
                   reinterpret_cast<uintptr_t>(handle));
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                     SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
    return RunExport<Connection>(policy::SQLConnect, hdbc, [&](Connection* connection) {
        auto settings = NewDsnSettings();
        // Any negative length reads the name up to its zero byte.
        bool namesDataSource = true;
        if (!ReadInto(connection, DrvString(reinterpret_cast<const char*>(szDSN), cbDSN), *settings,
                      namesDataSource))
            return SQL_ERROR;
        // Given user and password texts replace what the string said, also when empty.
        DrvString value;
        if (szUID != nullptr) {
            value.Assign(reinterpret_cast<const char*>(szUID), cbUID);
            CopyDsnField(settings->user, value.CStr());
        }
        if (szAuthStr != nullptr) {
            value.Assign(reinterpret_cast<const char*>(szAuthStr), cbAuthStr);
            CopyDsnField(settings->password, value.CStr());
        }
        LoadInto(connection, *settings, namesDataSource);
        if (TraceEnabled())
            TraceLinef("\tServer: %s, DB: %s, User: %s, Port: %d", settings->server,
                       settings->database, settings->user, PortNumber(settings->port));
        return connection->Open() ? SQL_SUCCESS : SQL_ERROR;
    });
}

SQLRETURN SQLDriverConnect(SQLHDBC hdbc, SQLHWND /*hwnd*/, SQLCHAR* szConnStrIn,
                           SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                           SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                           SQLUSMALLINT /*fDriverCompletion*/) {
    return RunExport<Connection>(policy::SQLDriverConnect, hdbc, [&](Connection* connection) {
        auto settings = NewDsnSettings();
        DrvString input;
        input.Assign(reinterpret_cast<const char*>(szConnStrIn), cbConnStrIn);
        bool namesDataSource = true;
        bool valid = ReadInto(connection, input, *settings, namesDataSource);
        if (valid) LoadInto(connection, *settings, namesDataSource);

        // The output is the input unchanged, written before connecting. The reported length is
        // the input's, or the buffer size when that is smaller.
        size_t n = std::strlen(input.CStr());
        if (szConnStrOut != nullptr && cbConnStrOutMax > 0)
            CopyTextToBuffer(input.CStr(), n, szConnStrOut, cbConnStrOutMax);
        if (cbConnStrOutMax >= 0 && static_cast<size_t>(cbConnStrOutMax) < n)
            n = static_cast<size_t>(cbConnStrOutMax);
        StoreLength(pcbConnStrOut, n);

        if (TraceEnabled())
            TraceLinef("\tServer: %s, User: %s, Port: %d", settings->server, settings->user,
                       PortNumber(settings->port));
        if (!valid) return SQL_ERROR;
        return connection->Open() ? SQL_SUCCESS : SQL_ERROR;
    });
}

SQLRETURN SQLBrowseConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    return RunExport<void>(policy::SQLBrowseConnect, nullptr, [](void*) { return SQL_SUCCESS; });
}

SQLRETURN SQLDisconnect(SQLHDBC hdbc) {
    return RunExport<Connection>(policy::SQLDisconnect, hdbc, [](Connection* connection) {
        Disconnect(*connection);
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLFreeConnect(SQLHDBC hdbc) {
    return RunExport<Connection>(policy::SQLFreeConnect, hdbc, [](Connection* connection) {
        if (connection != nullptr && TraceEnabled()) {
            int32_t count = connection->StatementCount();
            if (count > 0) TraceLinef("\t** Statements still allocated: %d **", count);
        }
        TraceLine("\tDeleting instance of connection class");
        // Only the thread that takes the handle out of the live set destroys it.
        if (connection != nullptr && UnregisterHandle(static_cast<HandleObject*>(connection)))
            DestroyConnection(connection);
        return SQL_SUCCESS;
    });
}

int dconn_FDriverConnectProc(void*, unsigned int, uintptr_t, intptr_t) {
    TraceLine("@dconn_FDriverConnectProc");
    return 1;
}

}  // namespace quill::odbc
