#include "SqlLogText.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>
#include <vector>

#include "MetadataTagType.h"
#include "ZVObjPropertyTypePassword.h"

namespace {

enum class Kind { Word, QuotedName, String, Symbol };

struct Token {
    Kind kind;
    size_t begin;
    size_t end;
    // A quoted token whose closing quote is missing.
    bool open = false;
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
    bool open = false;
    auto const quoted = [&](size_t start, char close) {
        size_t i = start + 1;
        open = false;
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
        open = true;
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
            tokens.push_back({Kind::String, at, end, open});
            at = end;
        } else if (c == '"' || c == '`' || c == '[') {
            size_t const end = quoted(at, c == '[' ? ']' : c);
            tokens.push_back({Kind::QuotedName, at, end, open});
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

std::string TokenText(std::string const& sql, Token const& token)
{
    return sql.substr(token.begin, token.end - token.begin);
}

bool IsKeyword(std::string const& lower)
{
    static std::set<std::string> const keywords {
        "null", "true", "false", "default", "case", "when", "then", "else", "end", "select", "not", "and", "or",
        "is", "in", "like", "between", "exists", "cast", "as", "from", "where", "values", "set", "all", "any",
        "distinct", "escape", "order", "by", "group", "having", "limit", "union", "into", "update", "insert"};
    return keywords.count(lower) != 0;
}

// The table an INSERT (INTO) or UPDATE writes, unquoted and without its
// schema; "" when the statement does neither.
std::string WrittenTable(std::string const& sql, std::vector<Token> const& tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Kind::Word)
            continue;
        std::string const word = Lower(TokenText(sql, tokens[i]));
        if (word != "insert" && word != "update" && word != "replace")
            continue;
        size_t at = i + 1;
        if (at < tokens.size() && tokens[at].kind == Kind::Word && Lower(TokenText(sql, tokens[at])) == "into")
            ++at;
        std::string name;
        // schema.table: the last part.
        while (at < tokens.size() && (tokens[at].kind == Kind::Word || tokens[at].kind == Kind::QuotedName)) {
            name = TokenText(sql, tokens[at]);
            if (tokens[at].kind == Kind::QuotedName && name.size() >= 2 && !tokens[at].open)
                name = name.substr(1, name.size() - 2);
            if (at + 1 < tokens.size() && TokenText(sql, tokens[at + 1]) == ".")
                at += 2;
            else
                break;
        }
        return name;
    }
    return std::string();
}

} // namespace

SqlLogMask::SqlLogMask(std::string const& sql, TableTest const& tableHasPassword)
{
    std::vector<Token> const tokens = Tokenise(sql);
    m_bMasked = std::any_of(tokens.begin(), tokens.end(),
                            [&](Token const& token) { return IsSqlPasswordName(sql, token); });
    if (!m_bMasked && tableHasPassword) {
        std::string const table = WrittenTable(sql, tokens);
        m_bMasked = !table.empty() && tableHasPassword(table);
    }
    if (!m_bMasked) {
        m_Text = sql;
        return;
    }
    // Where a password may go in a statement has no end of shapes (CASE,
    // functions, sub-queries, INSERT ... SELECT): no literal of it is shown,
    // nor any other token where a value may stand.
    std::set<std::string> secrets;
    size_t copied = 0;
    int depth = 0;
    // The depth of the VALUES lists' parentheses (0: none open).
    bool afterValues = false;
    int valuesDepth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token const& token = tokens[i];
        std::string const text = TokenText(sql, token);
        std::string const previous = i > 0 ? Lower(TokenText(sql, tokens[i - 1])) : std::string();
        std::string const next = i + 1 < tokens.size() ? TokenText(sql, tokens[i + 1]) : std::string();
        if (token.kind == Kind::Symbol) {
            if (text == "(") {
                ++depth;
                if (afterValues && valuesDepth == 0)
                    valuesDepth = depth;
            } else if (text == ")") {
                if (depth == valuesDepth)
                    valuesDepth = 0;
                --depth;
            } else if (text == ";") {
                afterValues = false;
            }
            continue;
        }
        std::string const lower = Lower(text);
        if (token.kind == Kind::Word && lower == "values") {
            afterValues = true;
            continue;
        }
        if (token.kind == Kind::Word && lower == "select")
            afterValues = false;
        static std::set<std::string> const valueBefore {"=", "<>", "!=", "<", ">", "<=", ">=", ":=", "||", "+",
                                                        "-", "*", "/", "%", "like", "then", "else"};
        bool const inValues = valuesDepth != 0 && (previous == "(" || previous == ",");
        bool const valuePlace = valueBefore.count(previous) != 0 || inValues ||
                                (i > 0 && IsSqlPasswordName(sql, tokens[i - 1]) && tokens[i - 1].kind == Kind::Word &&
                                 !(i > 1 && TokenText(sql, tokens[i - 2]) == "."));
        bool mask = false;
        if (token.kind == Kind::String || token.open) {
            mask = true;
        } else if (token.kind == Kind::Word) {
            bool const number = std::isdigit(static_cast<unsigned char>(text[0])) != 0;
            mask = valuePlace && (number || (!IsKeyword(lower) && next != "(" && next != "."));
        } else if (token.kind == Kind::QuotedName) {
            mask = valuePlace && text[0] == '"' && !IsSqlPasswordName(sql, token);
        }
        if (!mask)
            continue;
        m_Text.append(sql, copied, token.begin - copied);
        char const quote = token.kind == Kind::Word ? '\0' : text[0];
        if (token.open)
            m_Text += std::string(1, quote) + "********";
        else if (quote == '\'')
            m_Text += "'********'";
        else
            m_Text += "********";
        copied = token.end;
        secrets.insert(text);
        if (quote != '\0' && text.size() >= 2) {
            std::string inner = text.substr(1, token.open ? std::string::npos : text.size() - 2);
            secrets.insert(inner);
            // A doubled quote stands for one.
            std::string single;
            for (size_t k = 0; k < inner.size(); ++k) {
                single += inner[k];
                if (inner[k] == quote && k + 1 < inner.size() && inner[k + 1] == quote)
                    ++k;
            }
            secrets.insert(single);
        }
    }
    m_Text.append(sql, copied, std::string::npos);
    secrets.erase(std::string());
    m_Secrets.assign(secrets.begin(), secrets.end());
    std::stable_sort(m_Secrets.begin(), m_Secrets.end(),
                     [](std::string const& a, std::string const& b) { return a.size() > b.size(); });
}

std::string SqlLogMask::MaskMessage(std::string const& message) const
{
    if (!m_bMasked)
        return message;
    std::string out = message;
    for (std::string const& secret : m_Secrets) {
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 8))
            out.replace(at, secret.size(), "********");
    }
    // Whatever the message quotes may be a value of the statement as the
    // parser saw it.
    std::string masked;
    size_t at = 0;
    while (at < out.size()) {
        char const c = out[at];
        if (c != '\'' && c != '"') {
            masked += c;
            ++at;
            continue;
        }
        size_t end = at;
        while (end < out.size() && out[end] == c)
            ++end;
        size_t const close = out.find(c, end);
        if (close == std::string::npos) {
            masked.append(out, at, std::string::npos);
            break;
        }
        size_t closeEnd = close;
        while (closeEnd < out.size() && out[closeEnd] == c)
            ++closeEnd;
        masked += std::string(1, c) + "********" + std::string(1, c);
        at = closeEnd;
    }
    return masked;
}

SqlLogMask SqlLogMask::ForValues(std::vector<std::string> values)
{
    SqlLogMask mask;
    mask.m_bMasked = true;
    values.erase(std::remove(values.begin(), values.end(), std::string()), values.end());
    std::stable_sort(values.begin(), values.end(),
                     [](std::string const& a, std::string const& b) { return a.size() > b.size(); });
    mask.m_Secrets = std::move(values);
    return mask;
}

bool SqlTableHasPasswordColumn(std::string const& table)
{
    for (CZVObjectType const* type = MetadataTagType::FindTagType(table); type != nullptr;
         type = type->GetBaseClass())
        for (CZVObjPropertyType const* property : type->GetProperties())
            if (dynamic_cast<CZVObjPropertyTypePassword const*>(property) != nullptr)
                return true;
    return false;
}

std::string MaskSqlPasswordLiterals(std::string const& sql)
{
    return SqlLogMask(sql).GetText();
}

bool SqlNamesPasswordColumn(std::string const& sql)
{
    std::vector<Token> const tokens = Tokenise(sql);
    return std::any_of(tokens.begin(), tokens.end(), [&](Token const& token) { return IsSqlPasswordName(sql, token); });
}
