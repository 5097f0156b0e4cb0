#include "types/escapes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "types/scalar_functions.h"

namespace quill {

namespace {

using sql::Token;
using sql::TokenKind;

bool IsBrace(std::string_view text, const Token& token, char c) {
    return token.kind == TokenKind::kOther && text[token.begin] == c;
}

// A string token in plain quotes ('...', no prefix) whose content is at most `limit` bytes.
bool IsPlainString(std::string_view text, const Token& token, size_t limit) {
    return token.kind == TokenKind::kString && token.closed && text[token.begin] == '\'' &&
           token.length - 2 <= limit;
}

// Whether a character keeps whatever stands on either side of it apart.
bool KeepsApart(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '(' || c == ')' ||
           c == ',' || c == ';' || c == '[' || c == ']';
}

// Clauses nested deeper than this are left as written.
constexpr int kMaxNesting = 32;

// Translates the escape clauses of a text. Only a "{" that the lexer sees as plain SQL opens a
// clause, and only a clause closed by its own "}" and written in a known form is translated;
// anything else is copied as written, so that the server judges it.
class Translator {
public:
    Translator(std::string_view text, sql::StringRules rules) : text_(text), rules_(rules) {
        // Pair every brace with its partner once, so that finding a clause's end costs nothing.
        sql::Lexer lexer(text_, rules_);
        Token token;
        std::vector<size_t> open;
        while (lexer.Next(token)) {
            if (IsBrace(text_, token, '{')) {
                open.push_back(token.begin);
            } else if (IsBrace(text_, token, '}') && !open.empty()) {
                pairs_.emplace_back(open.back(), token.begin);
                open.pop_back();
            }
        }
        std::sort(pairs_.begin(), pairs_.end());
    }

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
            const size_t close = ClosingBrace(token.begin);
            if (close == std::string_view::npos || close >= end) continue;
            std::optional<std::string> clause = Clause(token.begin + 1, close);
            if (!clause) continue;
            out.append(text_.substr(copied, token.begin - copied));
            // Without the braces, the replacement must not run into its neighbours (a word
            // into a word, a quote into a quote).
            const char before = token.begin > 0 ? text_[token.begin - 1] : ' ';
            const char after = close + 1 < text_.size() ? text_[close + 1] : ' ';
            if (!KeepsApart(before) && !KeepsApart(clause->front())) out.push_back(' ');
            out.append(*clause);
            if (!KeepsApart(after) && !KeepsApart(clause->back())) out.push_back(' ');
            copied = close + 1;
            lexer.Seek(copied);
            changed_ = true;
        }
        out.append(text_.substr(copied, end - copied));
        return out;
    }

    bool Changed() const { return changed_; }

private:
    size_t ClosingBrace(size_t open) const {
        auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::make_pair(open, size_t{0}));
        return it != pairs_.end() && it->first == open ? it->second : std::string_view::npos;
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

    bool IsWord(const Token& token, std::string_view keyword) const {
        return token.kind == TokenKind::kWord && sql::IsKeyword(Text(token), keyword);
    }

    // The translation of the significant text from tokens[first] to tokens[last] included.
    std::string Translated(const std::vector<Token>& tokens, size_t first, size_t last) {
        return Span(tokens[first].begin, tokens[last].begin + tokens[last].length);
    }

    // The replacement of the clause whose body (between the braces) is [begin, end), or nothing
    // when the body is not a clause this driver translates.
    std::optional<std::string> Clause(size_t begin, size_t end) {
        // A body that does not start with a key word is not read any further.
        sql::Lexer lexer(text_.substr(0, end), rules_);
        lexer.Seek(begin);
        Token first;
        if (!lexer.NextSignificant(first) || first.kind != TokenKind::kWord ||
            depth_ >= kMaxNesting)
            return std::nullopt;
        const std::vector<Token> tokens = Significant(begin, end);
        ++depth_;
        std::optional<std::string> out = ClauseOf(tokens);
        --depth_;
        return out;
    }

    std::optional<std::string> ClauseOf(const std::vector<Token>& tokens) {
        const Token& keyword = tokens[0];
        if (IsWord(keyword, "d") || IsWord(keyword, "t") || IsWord(keyword, "ts")) {
            // {d 'literal'}: the literal as it stands.
            if (tokens.size() != 2 || !IsPlainString(text_, tokens[1], kMaxEscapeLiteral))
                return std::nullopt;
            return std::string(Text(tokens[1]));
        }
        if (IsWord(keyword, "fn")) return Function(tokens);
        if (IsWord(keyword, "oj")) {
            // {oj table LEFT OUTER JOIN table ON condition}: the join as it stands.
            if (tokens.size() < 2) return std::nullopt;
            return Translated(tokens, 1, tokens.size() - 1);
        }
        if (IsWord(keyword, "escape")) {
            // {escape 'c'} after LIKE: the server's own clause.
            if (tokens.size() != 2 || !IsPlainString(text_, tokens[1], 1)) return std::nullopt;
            return "ESCAPE " + std::string(Text(tokens[1]));
        }
        if (IsWord(keyword, "call")) return Call(tokens);
        return std::nullopt;
    }

    // {fn NAME(argument, ...)}: the function's expression, in parentheses.
    std::optional<std::string> Function(const std::vector<Token>& tokens) {
        if (tokens.size() < 4 || tokens[1].kind != TokenKind::kWord ||
            !IsBrace(text_, tokens[2], '(') || !IsBrace(text_, tokens.back(), ')'))
            return std::nullopt;
        std::vector<std::string> arguments;
        if (tokens.size() > 4 && !SplitArguments(tokens, 3, tokens.size() - 1, &arguments))
            return std::nullopt;
        for (const ScalarFunction& f : kScalarFunctions) {
            if (f.arguments == static_cast<int>(arguments.size()) &&
                sql::IsKeyword(Text(tokens[1]), f.name))
                return Expression(f.expression, arguments);
        }
        return std::nullopt;
    }

    // Translates the arguments between tokens[first] and tokens[end] (the closing parenthesis):
    // texts separated by commas outside parentheses and clauses. False when one is empty or the
    // parentheses do not pair.
    bool SplitArguments(const std::vector<Token>& tokens, size_t first, size_t end,
                        std::vector<std::string>* arguments) {
        int depth = 0;
        size_t start = first;
        for (size_t i = first; i <= end; ++i) {
            if (i < end) {
                if (IsBrace(text_, tokens[i], '(') || IsBrace(text_, tokens[i], '{')) {
                    ++depth;
                } else if (IsBrace(text_, tokens[i], ')') || IsBrace(text_, tokens[i], '}')) {
                    if (--depth < 0) return false;
                }
                if (depth != 0 || !IsBrace(text_, tokens[i], ',')) continue;
            } else if (depth != 0) {
                return false;
            }
            if (i == start) return false;
            arguments->push_back(Translated(tokens, start, i - 1));
            start = i + 1;
        }
        return true;
    }

    // A function's expression with its arguments in place, in parentheses.
    static std::string Expression(std::string_view expression,
                                  const std::vector<std::string>& arguments) {
        // Do the arguments appear in their own order, once each?
        int previous = 0;
        bool inOrder = true;
        for (size_t i = 0; i + 1 < expression.size(); ++i) {
            if (expression[i] != '%') continue;
            const int n = expression[i + 1] - '0';
            inOrder = inOrder && n == previous + 1;
            previous = n;
        }
        inOrder = inOrder && previous == static_cast<int>(arguments.size());

        std::string out = inOrder ? "(" : "(SELECT ";
        for (size_t i = 0; i < expression.size(); ++i) {
            if (expression[i] != '%' || i + 1 == expression.size()) {
                out.push_back(expression[i]);
                continue;
            }
            const size_t n = static_cast<size_t>(expression[++i] - '0');
            if (inOrder) {
                out.append(arguments[n - 1]);
            } else {
                out.append("fn_args.a" + std::to_string(n));
            }
        }
        if (inOrder) return out + ")";
        // Otherwise each argument is evaluated once, in its own order, in a subquery.
        out.append(" FROM (SELECT ");
        std::string names;
        for (size_t n = 1; n <= arguments.size(); ++n) {
            if (n > 1) {
                out.append(", ");
                names.append(", ");
            }
            out.append(arguments[n - 1]);
            names.append("a" + std::to_string(n));
        }
        return out + ") AS fn_args(" + names + "))";
    }

    // {call name(argument, ...)} or {call name}: the procedure's result as rows.
    std::optional<std::string> Call(const std::vector<Token>& tokens) {
        // The name: words and quoted names joined by dots.
        size_t i = 1;
        for (; i < tokens.size(); ++i) {
            const bool namePart = (i - 1) % 2 == 0;
            if (namePart && tokens[i].kind != TokenKind::kWord &&
                tokens[i].kind != TokenKind::kQuotedName)
                return std::nullopt;
            if (!namePart && !IsBrace(text_, tokens[i], '.')) break;
        }
        if (i == 1 || (i - 1) % 2 == 0) return std::nullopt;
        std::string out = kCallPrefix + Translated(tokens, 1, i - 1);
        if (i == tokens.size()) return out + "()";
        if (!IsBrace(text_, tokens[i], '(') || !IsBrace(text_, tokens.back(), ')'))
            return std::nullopt;
        return out + Translated(tokens, i, tokens.size() - 1);
    }

    static constexpr const char* kCallPrefix = "SELECT * FROM ";

    std::string_view text_;
    sql::StringRules rules_;
    std::vector<std::pair<size_t, size_t>> pairs_;  // each "{" with its "}", by position
    int depth_ = 0;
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
    if (!sql::IsKeyword(keyword, "d") && !sql::IsKeyword(keyword, "t") &&
        !sql::IsKeyword(keyword, "ts"))
        return std::nullopt;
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
