// The server restarts while the pool holds connections to it. The test stops and starts the
// test cluster (scripts/pg-cluster.sh with the caller's QUILL_PG_DIR and QUILL_PG_PORT), so
// ctest runs it alone (RUN_SERIAL, see CMakeLists.txt) and test discovery leaves it out.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "odbc_session.h"

namespace {

using quill::testing::Describe;
using quill::testing::DiagRecords;
using quill::testing::OdbcConnection;
using quill::testing::Text;

int Cluster(const char* command) {
    const std::string line =
        std::string("bash " QUILL_SOURCE_DIR "/scripts/pg-cluster.sh ") + command + " >/dev/null";
    return std::system(line.c_str());
}

TEST(SerialServerRestart, PooledConnectionsOfARestartedServerAreNeverHandedOut) {
    ASSERT_NE(std::getenv("QUILL_PG_DIR"), nullptr) << "run through scripts/test-all.sh";
    {
        std::vector<std::unique_ptr<OdbcConnection>> connections;
        for (int i = 0; i < 4; ++i) {
            connections.push_back(std::make_unique<OdbcConnection>());
            ASSERT_TRUE(connections.back()->Connect());
        }
    }  // all four given back to the driver's pool
    ASSERT_EQ(Cluster("stop"), 0);
    ASSERT_EQ(Cluster("start"), 0);

    // Four connects in a row: each succeeds and so does its first statement.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        OdbcConnection odbc;
        ASSERT_TRUE(odbc.Connect());
        SQLHSTMT stmt = odbc.NewStatement();
        EXPECT_EQ(SQLExecDirect(stmt, Text("SELECT 1"), SQL_NTS), SQL_SUCCESS)
            << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
}

}  // namespace
