#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "driver/text/sql_lexer.h"

// The text side of positioned update and delete: finding a "WHERE CURRENT OF <cursor>" clause in
// an SQL text and rewriting the text that a statement hands to its remote statement.
namespace quill {

class Statement;

// A "current of <name>" clause found after the first "where" of a text.
struct CurrentOfClause {
    bool found = false;
    size_t start = 0;        // offset of "current"
    size_t length = 0;       // from "current" to the end of the cursor name
    std::string cursorName;  // letters, digits and underscores; may be empty
};

// Scans a zero-terminated text as the server reads it (`rules`): strings, quoted identifiers,
// dollar quotes and comments are not looked at. Only the first key word "where" is examined: the
// clause must follow it as "current", white space, "of", white space (any letter case; any
// amount of white space, comments counting as white space).
CurrentOfClause FindCurrentOf(const char* text, sql::StringRules rules);

// The key values that "current of" clauses of a statement's text were replaced by: the
// statement's own copies (its key parameters point into them), and for each cursor a mark that
// expires when that cursor leaves the row.
struct PositionedKeys {
    std::list<std::string> values;
    std::vector<std::weak_ptr<const int>> rowMarks;
};

// Rewrites the statement's working text before it is handed to the remote statement: the ODBC
// date, time and timestamp escapes become quoted literals, and each "current of <cursor>"
// clause naming another statement of the same connection is replaced by the key condition of
// that cursor's current row. Key parameters of an earlier rewrite are dropped first. The
// rewriting stops at the first clause whose cursor is not found, and the server then reports
// the clause. False, with the reason posted on the statement, when a named cursor cannot
// identify its current row.
bool RewritePositioned(Statement& statement);

// Replaces the clause at [start, start + length) of target's working text by the key condition
// of cursor's current row, binding the key values as parameters of target. False, with the
// reason posted on target (the cursor's record stays as it was), when the cursor cannot identify
// its current row.
bool SpliceCurrentRowKey(Statement& cursor, Statement& target, size_t start, size_t length);

// Whether the rows that the statement's "current of" clauses were replaced for are still the
// cursors' current rows. False, with a record posted, when a cursor has moved on (or is gone):
// the statement must be prepared again to act on the new row.
bool PositionedRowsCurrent(Statement& statement);

}  // namespace quill
