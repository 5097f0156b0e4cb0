#include "types/escapes.h"

#include <vector>

namespace quill {

namespace {

using sql::Token;
using sql::TokenKind;

bool IsBrace(std::string_view text, const Token& token, char brace) {
    return token.kind == TokenKind::kOther && text[token.begin] == brace;
}

// A string token in plain quotes ('...', no prefix) whose content is at most `limit` bytes.
bool IsPlainString(std::string_view text, const Token& token, size_t limit) {
    return token.kind == TokenKind::kString && token.closed && text[token.begin] == '\'' &&
           token.length - 2 <= limit;
}

// Translates the escape clauses of a text. Only a "{" that the lexer sees as plain SQL opens a
// clause, and only a clause closed by its own "}" and written in a known form is translated;
// anything else is copied as written, so that the server judges it.
class Translator {
public:
    Translator(std::string_view text, sql::StringRules rules) : text_(text), rules_(rules) {}

    // The translation of [begin, end), which starts and ends on token boundaries.
    std::string Span(size_t begin, size_t end) {
        std::string out;
        out.reserve(end - begin);
        sql::Lexer lexer(text_.substr(0, end), rules_);
        lexer.Seek(begin);
        Token token;
        size_t copied = begin;
        while (lexer.Next(token)) {
            if (!IsBrace(text_, token, '{')) continue;
            const size_t close = ClosingBrace(token.begin + 1, end);
            if (close == std::string_view::npos) continue;
            std::optional<std::string> clause = Clause(token.begin + 1, close);
            if (!clause) continue;
            out.append(text_.substr(copied, token.begin - copied));
            out.append(*clause);
            copied = close + 1;
            lexer.Seek(copied);
            changed_ = true;
        }
        out.append(text_.substr(copied, end - copied));
        return out;
    }

    bool Changed() const { return changed_; }

private:
    // The "}" that closes a clause whose body starts at `from`, or npos when the clause is not
    // closed before `end`. Clauses inside it nest.
    size_t ClosingBrace(size_t from, size_t end) const {
        sql::Lexer lexer(text_.substr(0, end), rules_);
        lexer.Seek(from);
        Token token;
        int depth = 0;
        while (lexer.Next(token)) {
            if (IsBrace(text_, token, '{')) {
                ++depth;
            } else if (IsBrace(text_, token, '}')) {
                if (depth == 0) return token.begin;
                --depth;
            }
        }
        return std::string_view::npos;
    }

    // The significant tokens of [begin, end).
    std::vector<Token> Significant(size_t begin, size_t end) const {
        std::vector<Token> tokens;
        sql::Lexer lexer(text_.substr(0, end), rules_);
        lexer.Seek(begin);
        Token token;
        while (lexer.NextSignificant(token)) tokens.push_back(token);
        return tokens;
    }

    std::string_view Text(const Token& token) const {
        return text_.substr(token.begin, token.length);
    }

    // The replacement of the clause whose body (between the braces) is [begin, end), or nothing
    // when the body is not a clause this driver translates.
    std::optional<std::string> Clause(size_t begin, size_t end) {
        const std::vector<Token> tokens = Significant(begin, end);
        if (tokens.empty() || tokens[0].kind != TokenKind::kWord) return std::nullopt;
        const std::string_view keyword = Text(tokens[0]);
        if (keyword == "d" || keyword == "t" || keyword == "ts") {
            // {d 'literal'}: the literal as it stands.
            if (tokens.size() != 2 || !IsPlainString(text_, tokens[1], kMaxEscapeLiteral))
                return std::nullopt;
            return std::string(Text(tokens[1]));
        }
        return std::nullopt;
    }

    std::string_view text_;
    sql::StringRules rules_;
    bool changed_ = false;
};

}  // namespace

std::optional<std::string> TranslateEscapes(std::string_view text, sql::StringRules rules) {
    if (text.find('{') == std::string_view::npos) return std::nullopt;
    Translator translator(text, rules);
    std::string out = translator.Span(0, text.size());
    if (!translator.Changed()) return std::nullopt;
    return out;
}

std::optional<std::string> EscapeClauseLiteral(std::string_view text) {
    // A value, not a statement: read with the server's default rules.
    sql::Lexer lexer(text, sql::StringRules::kStandard);
    std::vector<Token> tokens;
    Token token;
    while (lexer.NextSignificant(token)) tokens.push_back(token);
    auto textOf = [&](const Token& t) { return text.substr(t.begin, t.length); };
    if (tokens.size() != 4 || !IsBrace(text, tokens[0], '{') || !IsBrace(text, tokens[3], '}') ||
        tokens[1].kind != TokenKind::kWord)
        return std::nullopt;
    const std::string_view keyword = textOf(tokens[1]);
    if (keyword != "d" && keyword != "t" && keyword != "ts") return std::nullopt;
    if (!IsPlainString(text, tokens[2], std::string_view::npos)) return std::nullopt;
    // The content, a doubled quote read as one; a string continued on another line is not a
    // single literal.
    std::string literal;
    const std::string_view quoted = textOf(tokens[2]);
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        literal.push_back(quoted[i]);
        if (quoted[i] != '\'') continue;
        if (quoted[i + 1] != '\'') return std::nullopt;
        ++i;
    }
    return literal;
}

}  // namespace quill
