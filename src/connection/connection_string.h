#pragma once

#include <string>
#include <string_view>

#include "driver/text/drv_string.h"

namespace quill {

struct DsnSettings;

// What reading a connection string found.
struct ConnectionStringRead {
    // False when the text breaks the grammar (an unclosed brace, a pair without '=', text after
    // a closing brace, a value too long for its field); error then says why.
    bool ok = true;
    // True when the text names a data source (DSN= or a bare name, also an empty one); false
    // for a string of pairs without DSN=, whose values are all the connection gets.
    bool namesDataSource = true;
    std::string error;
};

// Reads an ODBC connection string into settings. The text is a list of keyword=value pairs
// separated by ';'. A keyword is matched whole, without regard to case and to blanks around
// it; a value is either the text up to the next ';' or, when it starts with '{', the text up to
// the matching '}' (a doubled '}}' inside stands for one '}'), so a value may hold ';' and '='.
// The first pair that sets a field counts; later ones for the same field (also through an
// alias) are ignored, as are unknown keywords. Known keywords: DSN; Description; Database;
// Servername and SERVER; Port; Username and UID; Password and PWD; ConnectOptions; DRIVER
// (read only to tell a driver-named string). A text without any '=' is a bare data source name.
ConnectionStringRead ReadConnectionString(std::string_view text, DsnSettings& settings);

// The libpq connection string of a connection: "dbname='%s' user='%s' password='%s' host='%s'
// port='%d' %s". Every quoted value has its backslashes and single quotes escaped as libpq's
// syntax requires, so a value can never end its quotes early and add keywords of its own; the
// trailing connect options are appended as they stand, since passing keywords is their job. A
// value that is empty, and a port of 0 or less, is left out so libpq uses its default.
DrvString BuildConnInfo(const DrvString& database, const DrvString& user, const DrvString& password,
                        const DrvString& server, int port, const DrvString& connectOptions);

}  // namespace quill
