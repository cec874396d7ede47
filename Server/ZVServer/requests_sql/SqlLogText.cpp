#include "SqlLogText.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace {

enum class Kind { Word, QuotedName, String, Symbol };

struct Token {
    Kind kind;
    size_t begin;
    size_t end;
};

bool IsWordByte(char c)
{
    unsigned char const u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// The tokens of the text; white space and comments are left out.
std::vector<Token> Tokenise(std::string const& sql)
{
    std::vector<Token> tokens;
    size_t at = 0;
    size_t const size = sql.size();
    // Skips past the closing quote of a quoted token that begins at start;
    // a doubled quote stands for one.
    auto const quoted = [&](size_t start, char close) {
        size_t i = start + 1;
        while (i < size) {
            if (sql[i] == close) {
                if (close != ']' && i + 1 < size && sql[i + 1] == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return size;
    };
    while (at < size) {
        char const c = sql[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (c == '-' && at + 1 < size && sql[at + 1] == '-') {
            size_t const line = sql.find('\n', at);
            at = line == std::string::npos ? size : line + 1;
        } else if (c == '/' && at + 1 < size && sql[at + 1] == '*') {
            size_t const close = sql.find("*/", at + 2);
            at = close == std::string::npos ? size : close + 2;
        } else if (c == '\'') {
            size_t const end = quoted(at, '\'');
            tokens.push_back({Kind::String, at, end});
            at = end;
        } else if (c == '"' || c == '`' || c == '[') {
            size_t const end = quoted(at, c == '[' ? ']' : c);
            tokens.push_back({Kind::QuotedName, at, end});
            at = end;
        } else if (IsWordByte(c)) {
            size_t end = at;
            while (end < size && IsWordByte(sql[end]))
                ++end;
            tokens.push_back({Kind::Word, at, end});
            at = end;
        } else {
            size_t end = at + 1;
            static char const* const pairs[] = {"<>", "!=", "<=", ">=", ":=", "||"};
            for (char const* pair : pairs)
                if (sql.compare(at, 2, pair) == 0)
                    end = at + 2;
            tokens.push_back({Kind::Symbol, at, end});
            at = end;
        }
    }
    return tokens;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsSqlPasswordName(std::string const& sql, Token const& token)
{
    return (token.kind == Kind::Word || token.kind == Kind::QuotedName) &&
           Lower(sql.substr(token.begin, token.end - token.begin)).find("password") != std::string::npos;
}

} // namespace

std::string MaskSqlPasswordLiterals(std::string const& sql)
{
    std::vector<Token> const tokens = Tokenise(sql);
    bool const names = std::any_of(tokens.begin(), tokens.end(),
                                   [&](Token const& token) { return IsSqlPasswordName(sql, token); });
    if (!names)
        return sql;
    // Where a password may go in a statement has no end of shapes (CASE,
    // functions, sub-queries, INSERT ... SELECT): no literal of it is shown.
    std::string out;
    size_t copied = 0;
    for (Token const& token : tokens) {
        if (token.kind != Kind::String)
            continue;
        out.append(sql, copied, token.begin - copied);
        out += "'********'";
        copied = token.end;
    }
    out.append(sql, copied, std::string::npos);
    return out;
}

bool SqlNamesPasswordColumn(std::string const& sql)
{
    std::vector<Token> const tokens = Tokenise(sql);
    return std::any_of(tokens.begin(), tokens.end(), [&](Token const& token) { return IsSqlPasswordName(sql, token); });
}
