#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "driver/text/sql_lexer.h"

namespace quill {

// The longest literal a date, time or timestamp escape clause may carry.
inline constexpr size_t kMaxEscapeLiteral = 512;

// Rewrites the ODBC escape clauses of a text into PostgreSQL's own forms:
//   {d 'literal'}, {t 'literal'}, {ts 'literal'}  the quoted literal 'literal'
//   {fn NAME(argument, ...)}   the function's expression (scalar_functions.h), in parentheses
//   {oj join}                  the join as written
//   {escape 'c'}               ESCAPE 'c' (after LIKE)
//   {call name(argument, ...)} SELECT * FROM name(argument, ...): the routine's rows
// Key words are matched in any letter case, and clauses nest (a clause inside a function's
// argument is translated too). The text is read as the server reads it (`rules`): braces inside
// strings, quoted identifiers, dollar quotes and comments are not clauses. A clause that is not
// closed, not in one of these forms, or whose literal exceeds kMaxEscapeLiteral bytes is left as
// written, for the server to report. Parameter markers keep their number and order. Returns
// nothing when no clause was translated.
std::optional<std::string> TranslateEscapes(std::string_view text, sql::StringRules rules);

// When the whole text (white space and comments around it aside) is one date, time or timestamp
// escape clause, its literal without quotes; otherwise nothing.
std::optional<std::string> EscapeClauseLiteral(std::string_view text);

}  // namespace quill
