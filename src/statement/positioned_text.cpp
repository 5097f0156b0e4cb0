#include "statement/positioned_text.h"

#include <optional>
#include <string>
#include <string_view>

#include "connection/connection.h"
#include "protocol/zepq_settings.h"
#include "statement/connection_statements.h"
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

void RewritePositioned(Statement& statement) {
    const sql::StringRules rules = ZePQconn_StringRules(
        statement.connection != nullptr ? statement.connection->serverConnection : nullptr);
    if (std::optional<std::string> translated =
            TranslateEscapes(std::string_view(statement.workingText.CStr(),
                                              static_cast<size_t>(statement.workingText.Length())),
                             rules)) {
        statement.workingText =
            DrvString(translated->c_str(), static_cast<int32_t>(translated->size()));
    }
    if (statement.connection == nullptr) return;
    for (;;) {
        const CurrentOfClause clause = FindCurrentOf(statement.workingText.CStr(), rules);
        // An empty name would match every statement that has no cursor name yet.
        if (!clause.found || clause.cursorName.empty()) return;
        Statement* cursor =
            FindStatementByCursorName(*statement.connection, DrvString(clause.cursorName.c_str()));
        if (cursor == nullptr) return;
        if (!SpliceCurrentRowKey(*cursor, statement, clause.start, clause.length)) return;
    }
}

bool SpliceCurrentRowKey(Statement& cursor, Statement& target, size_t start, size_t length) {
    // The key condition comes from the primary-key columns of the cursor's result, which only a
    // cursor with key support can name; without it the clause stays for the server to report.
    (void)cursor;
    (void)target;
    (void)start;
    (void)length;
    return false;
}

}  // namespace quill
