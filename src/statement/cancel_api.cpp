// SQLCancel: stops the statement's running execution from another thread.
#include "connection/connection_api.h"
#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/trace_log.h"
#include "statement/execution.h"
#include "statement/statement.h"

namespace quill::odbc {

// The server is asked to cancel what the statement runs; the execution then fails with "HY008"
// in its own thread, and the connection stays usable. A statement waiting for data at execution
// ends that sequence; any other statement that runs nothing is left as it is (its result may be
// read by another thread at this very moment). Only the statement's
// cancel request is touched, so no record is posted here: a request that cannot be sent (the
// server is out of reach, and the execution will fail on its own) gives SQL_ERROR and a trace
// line.
SQLRETURN SQLCancel(SQLHSTMT hstmt) {
    return RunExport<Statement>(policy::SQLCancel, hstmt, [&](Statement* stmt) -> SQLRETURN {
        switch (CancelRunningStatement(*stmt)) {
            case CancelOutcome::kNothingRunning:
                // A statement waiting for data at execution runs nothing yet: cancelling ends the
                // sequence, and the statement can be executed again.
                if (EndDataAtExecution(*stmt)) {
                    TraceLine("\tdata at execution cancelled");
                } else {
                    TraceLine("\tnothing running");
                }
                return SQL_SUCCESS;
            case CancelOutcome::kSent:
                return SQL_SUCCESS;
            case CancelOutcome::kNotSent:
                break;
        }
        TraceLine("\t** the cancel request could not be sent");
        return SQL_ERROR;
    });
}

}  // namespace quill::odbc
