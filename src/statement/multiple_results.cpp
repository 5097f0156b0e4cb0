#include "statement/multiple_results.h"

#include <mutex>

#include "connection/connection.h"
#include "protocol/zepq_conn.h"
#include "protocol/zepq_settings.h"
#include "protocol/zepq_stmt.h"
#include "statement/fetch.h"
#include "statement/statement.h"

namespace quill {

namespace {

// Whether a statement begins or ends a transaction, by its first word.
bool IsTransactionControl(std::string_view part, sql::StringRules rules) {
    sql::Lexer lexer(part, rules);
    sql::Token token;
    if (!lexer.NextSignificant(token) || token.kind != sql::TokenKind::kWord) return false;
    static constexpr std::string_view kWords[] = {
        "BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT", "PREPARE", "SAVEPOINT", "RELEASE"};
    for (std::string_view word : kWords) {
        if (sql::IsKeyword(lexer.Text(token), word)) return true;
    }
    return false;
}

// The remote statement that runs part `index` (0: the statement's own).
ZePQstmt* PartRemote(Statement& statement, size_t index) {
    MultipleResults& batch = statement.multiple;
    if (index == 0) return statement.remote;
    while (batch.remotes.size() < index) {
        ZePQstmt* remote = ZePQstmt_New(statement.connection->serverConnection);
        if (remote == nullptr) return nullptr;
        batch.remotes.push_back(remote);
    }
    return batch.remotes[index - 1];
}

// Reports the failure of a part's remote statement on the statement, as its own.
void ReportPart(Statement& statement, ZePQstmt* part) {
    ZePQstmt* own = statement.remote;
    statement.remote = part;
    if (!statement.ReportRemoteError()) {
        statement.PostGeneralError(DrvString("Execution Error"));
    }
    statement.remote = own;
}

}  // namespace

std::vector<std::string> SplitStatements(std::string_view text, sql::StringRules rules) {
    std::vector<std::string> parts;
    // Most texts hold no semicolon at all: they are not scanned.
    if (text.find(';') == std::string_view::npos) return parts;
    sql::Lexer lexer(text, rules);
    sql::Token token;
    size_t start = 0;
    int depth = 0;
    bool significant = false;  // the current part holds more than blanks and comments
    bool afterBegin = false;
    bool atomicBody = false;  // a function body in standard SQL holds its own semicolons
    auto close = [&](size_t end) {
        if (significant) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
        significant = false;
    };
    while (lexer.Next(token)) {
        if (token.kind == sql::TokenKind::kSpace || token.kind == sql::TokenKind::kComment) {
            continue;
        }
        const std::string_view word = lexer.Text(token);
        if (token.kind == sql::TokenKind::kWord) {
            if (afterBegin && sql::IsKeyword(word, "ATOMIC")) atomicBody = true;
            afterBegin = sql::IsKeyword(word, "BEGIN");
        } else {
            afterBegin = false;
        }
        if (token.kind == sql::TokenKind::kOther) {
            if (word == "(") ++depth;
            if (word == ")" && depth > 0) --depth;
            if (word == ";" && depth == 0) {
                close(token.begin);
                continue;
            }
        }
        significant = true;
    }
    close(text.size());
    // A standard-SQL body cannot be cut safely: the text goes to the server as it stands.
    if (atomicBody || parts.size() < 2) parts.clear();
    return parts;
}

ExecOutcome RunStatements(Statement& statement) {
    Connection& connection = *statement.connection;
    std::lock_guard<std::recursive_mutex> guard(connection.lock);
    EndMultipleResults(statement);
    MultipleResults& batch = statement.multiple;
    ZePQconn* server = connection.serverConnection;
    const sql::StringRules rules = ZePQconn_StringRules(server);
    bool control = false;
    for (const std::string& part : batch.parts) {
        if (sql::CountMarkers(part, rules) > 0) {
            statement.PostError(DrvString("HYC00"),
                                DrvString("A text holding several statements cannot take "
                                          "parameters: send the statements one at a time"));
            return ExecOutcome::kFailed;
        }
        control = control || IsTransactionControl(part, rules);
    }
    // All or nothing, as the server runs such a text, unless the text controls transactions
    // itself.
    const bool ownTransaction = server->autocommit && !server->inTransaction && !control;
    if (ownTransaction && ZePQconn_Begin(server) != ZEPQ_CONNSTATUS_OK) {
        statement.ReportRemoteError();
        return ExecOutcome::kFailed;
    }
    auto fail = [&](ZePQstmt* part) {
        if (part != nullptr) {
            ReportPart(statement, part);
        } else {
            statement.PostGeneralError(DrvString("Statement Allocation Error"));
        }
        if (ownTransaction) ZePQconn_Rollback(server);
        batch.results = batch.parts.size();  // so that the rows of the parts that ran go
        EndMultipleResults(statement);
        return ExecOutcome::kFailed;
    };
    for (size_t i = 0; i < batch.parts.size(); ++i) {
        ZePQstmt* part = PartRemote(statement, i);
        if (part == nullptr) return fail(nullptr);
        ZePQstmt_SetText(part, batch.parts[i].c_str());
        if (ZePQstmt_Execute(part, nullptr, false) != ZEPQ_STMTSTATUS_EXECUTED ||
            ZePQstmt_HoldRows(part) != 0) {
            return fail(part);
        }
    }
    if (ownTransaction && ZePQconn_Commit(server) != ZEPQ_CONNSTATUS_OK) {
        statement.ReportRemoteError();
        EndMultipleResults(statement);
        return ExecOutcome::kFailed;
    }
    batch.results = batch.parts.size();
    batch.current = 0;
    // The first part runs through the statement's own remote statement, whose text is now
    // that part: the next execution sets it again.
    return statement.remote->kind == kZePQKindRows ? ExecOutcome::kRows : ExecOutcome::kDone;
}

bool NextResult(Statement& statement) {
    auto hold = statement.LockConnection();
    MultipleResults& batch = statement.multiple;
    statement.CloseCursor();
    if (batch.current + 1 >= batch.results) {
        EndMultipleResults(statement);
        return false;
    }
    // The rows of the result left behind are dropped.
    if (statement.remote != nullptr) ZePQstmt_Close(statement.remote);
    if (batch.current == 0) batch.own = statement.remote;
    ++batch.current;
    statement.remote = batch.remotes[batch.current - 1];
    StartResult(statement);
    statement.description.Forget();
    statement.rowsPending = statement.remote->kind == kZePQKindRows;
    return true;
}

void EndMultipleResults(Statement& statement) {
    auto hold = statement.LockConnection();
    MultipleResults& batch = statement.multiple;
    if (batch.current > 0) {
        statement.remote = batch.own;
        statement.description.Forget();
    }
    batch.own = nullptr;
    batch.current = 0;
    if (batch.results > 0 && statement.connection != nullptr && statement.connection->connected) {
        for (ZePQstmt* remote : batch.remotes) ZePQstmt_Close(remote);
    }
    batch.results = 0;
}

void ReleaseResultRemotes(Statement& statement) {
    auto hold = statement.LockConnection();
    const bool connected = statement.connection != nullptr && statement.connection->connected;
    for (ZePQstmt* remote : statement.multiple.remotes) {
        if (connected) ZePQstmt_Free(remote);
    }
    statement.multiple.remotes.clear();
}

}  // namespace quill
