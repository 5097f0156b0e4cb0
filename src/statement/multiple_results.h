#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "driver/text/sql_lexer.h"
#include "statement/execution.h"

// A text holding several statements ("SELECT 1; SELECT 2", a script that changes rows and then
// reads them) gives one result per statement: rows or a row count each, read one after the
// other with SQLMoreResults. The statements run one by one at execution, each through a remote
// statement of its own, and all of them run before the execution returns; rows of each are
// read into the driver right after the statement ran, so a later statement (a COMMIT included)
// cannot take them away. With autocommit on and no transaction control among the statements,
// they run in one transaction, as the server runs such a text: all or nothing.
namespace quill {

class Statement;
struct ZePQstmt;

// The statements of a text, cut at the semicolons that end them (none inside quotes, comments,
// parentheses or a BEGIN ATOMIC body); statements holding nothing but blanks and comments are
// left out. Empty when the text holds fewer than two statements: it is then run as it stands.
std::vector<std::string> SplitStatements(std::string_view text, sql::StringRules rules);

// The batch state of a statement.
struct MultipleResults {
    std::vector<std::string> parts;  // the statements of the working text; empty: a single one
    std::vector<ZePQstmt*> remotes;  // remote statements of parts 2.., created on first need
    ZePQstmt* own = nullptr;         // the statement's own remote statement while a later
                                     // result is read through `remote`
    size_t current = 0;              // the result being read (0: the first)
    size_t results = 0;              // results of the last execution
};

// Runs every statement of the batch (statement.multiple.parts, at least two) under the
// connection's lock; the first result is then open. No parameters: a batch that has markers
// fails with "HYC00". On failure the statement that failed has posted its record, the results
// are gone and, when the batch ran in a transaction of its own, that transaction is rolled back.
ExecOutcome RunStatements(Statement& statement);

// Moves to the next result of the batch: true when there is one (it is then open for
// describing, fetching and counting), false when none is left (the statement's own remote
// statement is back in place).
bool NextResult(Statement& statement);

// Forgets the results of the last batch and puts the statement's own remote statement back;
// under the connection's lock.
void EndMultipleResults(Statement& statement);

// Frees the remote statements of the batch's later parts (when the connection is still
// connected; otherwise the server connection has freed them); after EndMultipleResults.
void ReleaseResultRemotes(Statement& statement);

}  // namespace quill
