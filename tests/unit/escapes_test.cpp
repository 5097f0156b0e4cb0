/*
 * Checks TranslateEscapes, which rewrites brace clauses in SQL text (date, time and timestamp
 * literals, scalar functions, outer joins, LIKE escapes and procedure calls), and
 * EscapeClauseLiteral, which extracts the literal from text that is exactly one date, time or
 * timestamp clause. Each case pairs an input with its expected result; an empty optional means the
 * call translated nothing. Strings, quoted identifiers, dollar quotes and comments hide any braces
 * inside them. The string rules decide whether a backslash escapes a quote in a plain string,
 * which moves where a string ends and so which braces count as clauses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "types/escapes.h"

using quill::EscapeClauseLiteral;
using quill::kMaxEscapeLiteral;
using quill::TranslateEscapes;
using quill::sql::StringRules;

TEST(TranslateEscapes, RewritesDateTimeClausesOnly) {
    // Under kStandard a backslash is an ordinary character in a plain string, while under
    // kBackslashEscapes it escapes a following quote; the paired cases below show each reading.
    constexpr StringRules kStd = StringRules::kStandard;
    constexpr StringRules kOff = StringRules::kBackslashEscapes;
    const struct {
        std::string in;
        StringRules rules;
        std::optional<std::string> out;  // nothing: no clause translated
    } cases[] = {
        {"select 1", kStd, std::nullopt},
        {"", kStd, std::nullopt},
        {"where d = {d '2024-02-29'}", kStd, "where d = '2024-02-29'"},
        {"{t '10:11:12'}", kStd, "'10:11:12'"},
        {"{ts '2024-02-29 10:11:12.5'}", kStd, "'2024-02-29 10:11:12.5'"},
        {"{d'2024-02-29'}", kStd, "'2024-02-29'"},
        {"{d\t'2024-02-29'  }x", kStd, "'2024-02-29' x"},
        // A replacement never runs into what stands next to it.
        {"FROM{oj a LEFT OUTER JOIN b ON a.x=b.y}WHERE", kStd,
         "FROM a LEFT OUTER JOIN b ON a.x=b.y WHERE"},
        {"x{d '1'}'y'", kStd, "x '1' 'y'"},
        {"{oj a}$q$?$q$", kStd, "a $q$?$q$"},
        {"{ d /* c */ '2024-02-29'}", kStd, "'2024-02-29'"},
        {"a {d '1'} b {t '2'} c {ts '3'}", kStd, "a '1' b '2' c '3'"},
        {"{d 'a''b'}", kStd, "'a''b'"},
        {"{D '2020-01-01'} {Ts '2020-01-01 10:00'}", kStd, "'2020-01-01' '2020-01-01 10:00'"},
        // Other clauses and braces stay as written, those inside them are still translated.
        {"{dx '1'}", kStd, std::nullopt},
        {"{tsx '1'}", kStd, std::nullopt},
        {"{d E'1'}", kStd, std::nullopt},
        {"{d '1' x}", kStd, std::nullopt},
        {"{fn f({d '1'})}", kStd, "{fn f('1')}"},
        // Scalar functions, in any letter case, with ODBC's argument order.
        {"SELECT {fn UCASE('a')}", kStd, "SELECT (upper('a'))"},
        {"{FN ucase(x)}", kStd, "(upper(x))"},
        {"{fn NOW()}", kStd, "(localtimestamp)"},
        {"{fn now( )}", kStd, "(localtimestamp)"},
        {"{fn LOCATE(?, ?)}", kStd, "(position(? IN ?))"},
        {"{fn CONCAT(f(a, b), 'x,y')}", kStd, "(concat(f(a, b), 'x,y'))"},
        {"{fn ATAN2(?, 2)}", kStd,
         "(SELECT atan2(CAST(fn_args.a2 AS double precision), CAST(fn_args.a1 AS double "
         "precision)) FROM (SELECT ?, 2) AS fn_args(a1, a2))"},
        // Nested clauses are translated inside the arguments.
        {"{fn UCASE({fn LCASE({d '2020-01-01'})})}", kStd, "(upper((lower('2020-01-01'))))"},
        {"{fn LEFT({fn RIGHT('abc', 2)}, 1)}", kStd, "(left((right('abc', 2)), 1))"},
        // Unknown functions, wrong argument counts and malformed calls stay as written.
        {"{fn NOSUCH(1)}", kStd, std::nullopt},
        {"{fn UCASE('a', 'b')}", kStd, std::nullopt},
        {"{fn UCASE()}", kStd, std::nullopt},
        {"{fn CONCAT('a',)}", kStd, std::nullopt},
        {"{fn UCASE('a'}", kStd, std::nullopt},
        {"{fn UCASE(('a')}", kStd, std::nullopt},
        {"{fn UCASE 'a'}", kStd, std::nullopt},
        // Outer joins, LIKE escapes and procedure calls.
        {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = {fn ABS(b.y)}}", kStd,
         "SELECT * FROM a LEFT OUTER JOIN b ON a.x = (abs(b.y))"},
        {"x LIKE 'a\\%' {escape '\\'}", kStd, "x LIKE 'a\\%' ESCAPE '\\'"},
        {"{escape 'ab'}", kStd, std::nullopt},
        {"{call p}", kStd, "SELECT * FROM p()"},
        {"{CALL s.\"P q\"(?, {d '2020-01-01'})}", kStd, "SELECT * FROM s.\"P q\"(?, '2020-01-01')"},
        {"{call p(}", kStd, std::nullopt},
        {"{call p.}", kStd, std::nullopt},
        {"{?= call f(?)}", kStd, std::nullopt},

        {"{", kStd, std::nullopt},
        // Strings, quoted identifiers, dollar quotes and comments are left alone.
        {"'{d ''x''}' {d '1'}", kStd, "'{d ''x''}' '1'"},
        {"\"{d 'x'}\" {d '1'}", kStd, "\"{d 'x'}\" '1'"},
        {"'it''s' \"a\"\"b\" {t '1'}", kStd, "'it''s' \"a\"\"b\" '1'"},
        {"SELECT $${d '2020-01-01'}$$", kStd, std::nullopt},
        {"/* {d '1'} */ {d '2'}", kStd, "/* {d '1'} */ '2'"},
        {"-- {d '1'}\n{d '2'}", kStd, "-- {d '1'}\n'2'"},
        // A backslash means something only in a string that takes escapes.
        {"\\{d 'x'}", kStd, "\\ 'x'"},
        {"'a\\'{d 1}' {d '2'}", kStd, std::nullopt},
        {"'a\\'{d 1}' {d '2'}", kOff, "'a\\'{d 1}' '2'"},
        {"{d 'a\\'b'}", kStd, std::nullopt},
        {"{d 'a\\'b'}", kOff, "'a\\'b'"},
        {"E'\\'{d 1}' {d '2'}", kStd, "E'\\'{d 1}' '2'"},
        // A clause that is never closed stays as written, for the server to report.
        {"select {d '2024", kStd, std::nullopt},
        {"select {d '2024'", kStd, std::nullopt},
        {"select {ts ", kStd, std::nullopt},
        {"DELETE FROM t -- older than {ts 'yyyy-mm-dd'\nWHERE id = 1", kStd, std::nullopt},
    };
    // Worked: "x{d '1'}'y'" becomes "x '1' 'y'", with a space added on each side so the
    // replacement cannot merge with its neighbours. Input with no translated clause yields nullopt
    // rather than the unchanged text, even when the braces are malformed or never closed.
    for (const auto& c : cases) {
        EXPECT_EQ(TranslateEscapes(c.in, c.rules), c.out) << c.in;
    }
}

// kMaxEscapeLiteral is the most a clause literal may hold: the longest such literal is translated,
// and one more character makes the call translate nothing.
TEST(TranslateEscapes, LiteralLengthLimit) {
    const std::string longest(kMaxEscapeLiteral, '9');
    EXPECT_EQ(TranslateEscapes("{d '" + longest + "'}", StringRules::kStandard),
              "'" + longest + "'");
    EXPECT_EQ(TranslateEscapes("{d '" + longest + "9'}", StringRules::kStandard), std::nullopt);
}

// Surrounding whitespace is allowed. Any other text, another clause kind, a misplaced word or an
// unclosed literal gives nullopt. A doubled quote inside the literal comes back as one, and a
// literal split into two quoted parts is refused.
TEST(EscapeClauseLiteral, WholeTextMustBeOneClause) {
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"{d '2024-02-29'}", "2024-02-29"},
        {"  {ts '2024-02-29 10:00:00'} ", "2024-02-29 10:00:00"},
        {"{t '10:00:00'}", "10:00:00"},
        {"2024-02-29", std::nullopt},
        {"{d '2024-02-29'} x", std::nullopt},
        {"{fn curdate()}", std::nullopt},
        {"{d '2024-02-29' x}", std::nullopt},
        {"{d x '2024-02-29'}", std::nullopt},
        {"{d '2024-02-29}", std::nullopt},
        {"{d 'a''b'}", "a'b"},
        {"{d 'a'\n'b'}", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeClauseLiteral(c.in), c.out) << c.in;
    }
}
