#include "statement/positioned_text.h"

#include <optional>
#include <string>
#include <string_view>

#include "connection/connection.h"
#include "protocol/zepq_settings.h"
#include "protocol/zepq_stmt.h"
#include "statement/connection_statements.h"
#include "statement/row_updater.h"
#include "statement/statement.h"
#include "types/escapes.h"

namespace quill {

namespace {

bool IsGap(const sql::Token& token) {
    return token.kind == sql::TokenKind::kSpace || token.kind == sql::TokenKind::kComment;
}

// Reads the next significant token as the given key word, after at least one white space or
// comment.
bool NextKeyword(sql::Lexer& lexer, std::string_view keyword, sql::Token& token) {
    bool gap = false;
    while (lexer.Next(token) && IsGap(token)) gap = true;
    return gap && token.kind == sql::TokenKind::kWord && sql::IsKeyword(lexer.Text(token), keyword);
}

}  // namespace

CurrentOfClause FindCurrentOf(const char* text, sql::StringRules rules) {
    if (text == nullptr) return {};
    sql::Lexer lexer(text, rules);
    sql::Token token;
    do {
        if (!lexer.Next(token)) return {};
    } while (token.kind != sql::TokenKind::kWord || !sql::IsKeyword(lexer.Text(token), "where"));

    CurrentOfClause clause;
    if (!NextKeyword(lexer, "current", token)) return clause;
    const size_t start = token.begin;
    if (!NextKeyword(lexer, "of", token)) return clause;
    // White space (or a comment) must follow "of"; the name after it may be missing.
    size_t end = lexer.Position();
    bool spaced = false;
    while (lexer.Next(token) && IsGap(token)) {
        spaced = true;
        end = lexer.Position();
    }
    if (!spaced) return clause;
    if (end != lexer.Position() && token.kind == sql::TokenKind::kWord) {
        clause.cursorName.assign(lexer.Text(token));
        end = lexer.Position();
    }
    clause.found = true;
    clause.start = start;
    clause.length = end - start;
    return clause;
}

namespace {

// Drops the key parameters and values an earlier rewrite gave the statement.
void DropPositionedKeys(Statement& statement) {
    if (statement.positionedKeys == nullptr) return;
    for (int32_t n = 1; n <= statement.params.Capacity(); ++n) {
        if (!statement.params.Slot(n).keyParam) continue;
        statement.params.Clear(n);
        if (statement.remote != nullptr) ZePQstmt_SetParamType(statement.remote, n, 0);
    }
    statement.positionedKeys.reset();
}

}  // namespace

bool RewritePositioned(Statement& statement) {
    const sql::StringRules rules = ZePQconn_StringRules(
        statement.connection != nullptr ? statement.connection->serverConnection : nullptr);
    if (std::optional<std::string> translated =
            TranslateEscapes(std::string_view(statement.workingText.CStr(),
                                              static_cast<size_t>(statement.workingText.Length())),
                             rules)) {
        statement.workingText =
            DrvString(translated->c_str(), static_cast<int32_t>(translated->size()));
    }
    DropPositionedKeys(statement);
    if (statement.connection == nullptr) return true;
    for (;;) {
        const CurrentOfClause clause = FindCurrentOf(statement.workingText.CStr(), rules);
        // An empty name would match every statement that has no cursor name yet.
        if (!clause.found || clause.cursorName.empty()) return true;
        Statement* cursor =
            FindStatementByCursorName(*statement.connection, DrvString(clause.cursorName.c_str()));
        if (cursor == nullptr || cursor == &statement) return true;
        if (!SpliceCurrentRowKey(*cursor, statement, clause.start, clause.length)) return false;
    }
}

bool SpliceCurrentRowKey(Statement& cursor, Statement& target, size_t start, size_t length) {
    // The reason a cursor cannot name its row is posted on the cursor by its row updater; it is
    // the target's failure, so it moves there and the cursor keeps its own record.
    const DiagnosticSlot kept = cursor.diagnostics;
    cursor.diagnostics.Clear();
    const bool spliced = GetRowUpdater(cursor).SpliceKeyCondition(target, start, length);
    if (!spliced) {
        target.diagnostics = cursor.diagnostics;
        if (!target.diagnostics.hasError) {
            target.PostGeneralError(DrvString("The cursor cannot identify its current row"));
        }
    }
    cursor.diagnostics = kept;
    return spliced;
}

bool PositionedRowsCurrent(Statement& statement) {
    if (statement.positionedKeys == nullptr) return true;
    for (const std::weak_ptr<const int>& mark : statement.positionedKeys->rowMarks) {
        if (mark.expired()) {
            statement.PostGeneralError(
                DrvString("The cursor named in WHERE CURRENT OF has left the row this statement "
                          "was prepared for; prepare the statement again"));
            return false;
        }
    }
    return true;
}

}  // namespace quill
