#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/text/drv_string.h"

// One data source's settings, kept in its section of "ODBC.INI" and reached only through the
// installer's profile-string functions. The process-wide driver settings (trace switch, pool
// limits) are loaded after every data-source load and written with every data-source write.

namespace quill {

// The name used when a connect or the setup names no data source.
inline constexpr const char* kDefaultDsnName = "hvquill";
inline constexpr const char* kDsnStoreFile = "ODBC.INI";

// The longest "ConnectOptions" value the store gives back whole: the installer reads lines of at
// most 999 characters ("ConnectOptions=" and the value) and silently splits longer ones.
inline constexpr size_t kLongestStoredConnectOptions = 999 - sizeof("ConnectOptions=") + 1;

// Nine zero-terminated text fields; widths include the terminating zero. Clear the whole record
// (value-initialise it) before each use.
struct DsnSettings {
    char name[256];
    char description[256];
    char driver[256];  // only its emptiness matters: an attribute string that names a driver
    char server[256];
    char database[256];
    char user[256];
    char password[256];  // stored in plain text in the section; never traced
    char port[10];
    char connectOptions[4096];  // libpq keywords, appended as they stand to the conninfo
};

// One attribute keyword (compared without regard to case) and the field it fills.
struct DsnKeyword {
    const char* keyword;
    std::span<char> (*field)(DsnSettings&);
};

// The attribute keywords of ConfigDSN's attribute string. "Description" is not among them.
extern const std::span<const DsnKeyword> kDsnKeywords;

// Copies text into a field, cut to the field's width less one, and zero-fills the rest of the
// field. A null text gives an empty field.
void CopyDsnField(std::span<char> field, const char* text);

// Stores value into the field that keyword names; an unknown keyword is ignored.
void SetDsnAttribute(DsnSettings& settings, const char* keyword, const char* value);

// Where LoadDsnSettings copies the values it settles on: a connection's attributes.
struct DsnTarget {
    DrvString* server;
    DrvString* database;
    DrvString* user;
    DrvString* password;
    DrvString* connectOptions;
    int32_t* port;
};

// Fills the empty fields of settings (every field when force is set) from the data source's
// section, copies server, database, user, password, port and connect options into connection
// (which may be null), then loads the driver settings once per process. A record with no name
// but a driver is left as it is and nothing is read. A caller-supplied user name without a
// password never gets the stored password.
void LoadDsnSettings(DsnSettings& settings, const DsnTarget* connection, bool force);

// The target for any connection object that carries the six attribute members by these names.
template <class ConnectionT>
DsnTarget DsnTargetOf(ConnectionT& connection) {
    return DsnTarget{&connection.server,   &connection.database,       &connection.user,
                     &connection.password, &connection.connectOptions, &connection.port};
}

// Puts "5432" into an empty port: what the setup dialog shows for a section without "Port".
void ApplyDefaultPort(DsnSettings& settings);

// Writes the section's keys (empty ones included) and then the three driver settings to the
// registry store. A failure to store "Log" is shown in the "Registry Error" message; the rest
// goes on regardless.
void WriteDsnSettings(const DsnSettings& settings);

// The decimal value of the leading digits of a port text; 0 when there are none.
int32_t PortNumber(const char* text);

}  // namespace quill
