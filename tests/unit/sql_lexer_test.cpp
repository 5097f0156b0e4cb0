#include "driver/text/sql_lexer.h"

#include <gtest/gtest.h>

#include <string>

using quill::sql::Lexer;
using quill::sql::StringRules;
using quill::sql::Token;
using quill::sql::TokenKind;

namespace {

// The tokens of a text other than white space, each as a letter for its kind, a colon and its
// text, separated by blanks; "!" after the letter marks a token that runs to the end unclosed.
std::string Tokens(const std::string& text, StringRules rules) {
    static const char kLetters[] = "SCWNQIDPMO";  // in the order of TokenKind
    std::string out;
    Lexer lexer(text, rules);
    Token token;
    size_t covered = 0;
    while (lexer.Next(token)) {
        EXPECT_EQ(token.begin, covered) << "tokens leave no gap";
        EXPECT_GT(token.length, 0u);
        covered = token.begin + token.length;
        if (token.kind == TokenKind::kSpace) continue;
        if (!out.empty()) out += ' ';
        out += kLetters[static_cast<int>(token.kind)];
        if (!token.closed) out += '!';
        out += ':';
        out += lexer.Text(token);
    }
    EXPECT_EQ(covered, text.size());
    return out;
}

constexpr StringRules kStd = StringRules::kStandard;
constexpr StringRules kOff = StringRules::kBackslashEscapes;

}  // namespace

TEST(SqlLexer, CasesTable) {
    const struct {
        std::string text;
        StringRules rules;
        std::string tokens;
    } cases[] = {
        // A backslash in '...' is an ordinary character unless standard_conforming_strings is off.
        {"VALUES ('C:\\', ?)", kStd, "W:VALUES O:( Q:'C:\\' O:, M:? O:)"},
        {"VALUES ('C:\\', ?)", kOff, "W:VALUES O:( Q!:'C:\\', ?)"},
        {"'a\\'?' ?", kOff, "Q:'a\\'?' M:?"},
        {"'a'?", kStd, "Q:'a' M:?"},
        {"'it''s ?' ?", kStd, "Q:'it''s ?' M:?"},
        {"'open ?", kStd, "Q!:'open ?"},
        // E'...' always takes backslash escapes; B'', X'' and U&'' never do.
        {"E'a\\'?' ?", kStd, "Q:E'a\\'?' M:?"},
        {"e'\\\\' ?", kStd, "Q:e'\\\\' M:?"},
        {"E'\\", kStd, "Q!:E'\\"},
        {"B'\\' X'\\' ?", kOff, "Q:B'\\' Q:X'\\' M:?"},
        {"U&'\\' ?", kOff, "Q:U&'\\' M:?"},
        {"xe'\\' ?", kStd, "W:xe Q:'\\' M:?"},  // only a lone E is a prefix
        {"N'?' ?", kStd, "W:N Q:'?' M:?"},
        // Strings separated by a line break are one string, read with the first one's rules.
        {"'a'\n  'b?' ?", kStd, "Q:'a'\n  'b?' M:?"},
        {"'a' -- c\n'b' ?", kStd, "Q:'a' -- c\n'b' M:?"},
        {"'a'\n-- c", kStd, "Q:'a' C:-- c"},
        {"'a'\n-- c\n'b' ?", kStd, "Q:'a'\n-- c\n'b' M:?"},
        {"E'a'\n'\\'?' ?", kStd, "Q:E'a'\n'\\'?' M:?"},
        {"'a' 'b'", kStd, "Q:'a' Q:'b'"},
        // Quoted identifiers.
        {"\"a\"\"?\" ?", kStd, "I:\"a\"\"?\" M:?"},
        {"U&\"a?\" ?", kStd, "I:U&\"a?\" M:?"},
        {"\"\\\" ?", kOff, "I:\"\\\" M:?"},
        {"\"open ?", kStd, "I!:\"open ?"},
        // Comments, -- to the end of the line and nested /* */.
        {"-- what?\n?", kStd, "C:-- what? M:?"},
        {"a<--?", kStd, "W:a O:< C:--?"},
        {"/* a /* ? */ ? */ ?", kStd, "C:/* a /* ? */ ? */ M:?"},
        {"/*/ ? */ ?", kStd, "C:/*/ ? */ M:?"},
        {"/**/?", kStd, "C:/**/ M:?"},
        {"/* open /* */ ?", kStd, "C!:/* open /* */ ?"},
        {"'--' ?", kStd, "Q:'--' M:?"},
        // Dollar quotes and parameters.
        {"$$?$$ ?", kStd, "D:$$?$$ M:?"},
        {"$tag$ $$ ? $x$ $tag$?", kStd, "D:$tag$ $$ ? $x$ $tag$ M:?"},
        {"$_a1$'$_a1$", kStd, "D:$_a1$'$_a1$"},
        {"$a$ open ?", kStd, "D!:$a$ open ?"},
        {"$1 $23?", kStd, "P:$1 P:$23 M:?"},
        {"$a ?", kStd, "O:$ W:a M:?"},       // no closing dollar: not a quote
        {"$1a$ ?", kStd, "P:$1 W:a$ M:?"},   // a tag does not start with a digit
        {"a$$b$$ ?", kStd, "W:a$$b$$ M:?"},  // dollars inside a word belong to it
        {"1$$?$$", kStd, "N:1 D:$$?$$"},
        // Words, numbers and the rest.
        {"Select x_1,\xc3\xa9? FROM t", kStd, "W:Select W:x_1 O:, W:\xc3\xa9 M:? W:FROM W:t"},
        {"1.5e3 .5 2e 1..2", kStd, "N:1.5e3 N:.5 N:2 W:e N:1 O:. N:.2"},
        {"{d '2020-01-01'}", kStd, "O:{ W:d Q:'2020-01-01' O:}"},
        {"a=?;", kStd, "W:a O:= M:? O:;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tokens(c.text, c.rules), c.tokens) << c.text;
    }
}

TEST(SqlLexer, NextSignificantSkipsSpaceAndComments) {
    Lexer lexer(" /* c */ -- d\n x", kStd);
    Token token;
    ASSERT_TRUE(lexer.NextSignificant(token));
    EXPECT_EQ(lexer.Text(token), "x");
    EXPECT_FALSE(lexer.NextSignificant(token));
    EXPECT_TRUE(quill::sql::IsKeyword("WhErE", "where"));
    EXPECT_FALSE(quill::sql::IsKeyword("wher", "where"));
}
