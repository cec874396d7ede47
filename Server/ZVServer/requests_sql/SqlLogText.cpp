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

class Masker {
public:
    explicit Masker(std::string const& sql) : m_Sql(sql), m_Tokens(Tokenise(sql)), m_Masked(m_Tokens.size(), false) {}

    std::string Run()
    {
        for (size_t i = 0; i < m_Tokens.size(); ++i) {
            if (!IsPasswordName(i))
                continue;
            // name = / <> / LIKE / IN (...) / NOT LIKE ... value
            size_t next = i + 1;
            if (IsWord(next, "not"))
                ++next;
            if (IsComparison(next) || IsWord(next, "like") || IsWord(next, "in"))
                MaskExpression(next + 1);
            // value = name
            if (i >= 2 && IsComparison(i - 1))
                MaskBackwards(i - 2);
        }
        MaskInsertedValues();
        std::string out;
        size_t copied = 0;
        for (size_t i = 0; i < m_Tokens.size(); ++i) {
            if (!m_Masked[i])
                continue;
            out.append(m_Sql, copied, m_Tokens[i].begin - copied);
            out += "'********'";
            copied = m_Tokens[i].end;
        }
        out.append(m_Sql, copied, std::string::npos);
        return out;
    }

private:
    std::string Text(size_t i) const { return m_Sql.substr(m_Tokens[i].begin, m_Tokens[i].end - m_Tokens[i].begin); }
    bool IsSymbol(size_t i, char const* symbol) const
    {
        return i < m_Tokens.size() && m_Tokens[i].kind == Kind::Symbol && Text(i) == symbol;
    }
    bool IsWord(size_t i, char const* word) const
    {
        return i < m_Tokens.size() && m_Tokens[i].kind == Kind::Word && Lower(Text(i)) == word;
    }
    bool IsComparison(size_t i) const
    {
        for (char const* op : {"=", "<>", "!=", "<", ">", "<=", ">=", ":="})
            if (IsSymbol(i, op))
                return true;
        return false;
    }
    bool IsPasswordName(size_t i) const
    {
        if (i >= m_Tokens.size() || (m_Tokens[i].kind != Kind::Word && m_Tokens[i].kind != Kind::QuotedName))
            return false;
        return Lower(Text(i)).find("password") != std::string::npos;
    }
    // A word that ends an expression at its outer level.
    bool EndsExpression(size_t i) const
    {
        for (char const* word : {"where", "and", "or", "from", "order", "group", "having", "set", "then", "else",
                                 "when", "end", "values", "limit", "fetch", "offset", "escape", "union"})
            if (IsWord(i, word))
                return true;
        return false;
    }
    // Masks the string literals of the expression that begins at i.
    void MaskExpression(size_t i)
    {
        int depth = 0;
        for (; i < m_Tokens.size(); ++i) {
            if (IsSymbol(i, "("))
                ++depth;
            else if (IsSymbol(i, ")") && --depth < 0)
                return;
            else if (depth == 0 && (IsSymbol(i, ",") || IsSymbol(i, ";") || EndsExpression(i)))
                return;
            else if (m_Tokens[i].kind == Kind::String)
                m_Masked[i] = true;
        }
    }
    // Masks the string literals of the operand that ends at i.
    void MaskBackwards(size_t i)
    {
        int depth = 0;
        for (size_t j = i + 1; j-- > 0;) {
            if (IsSymbol(j, ")"))
                ++depth;
            else if (IsSymbol(j, "(") && --depth < 0)
                return;
            else if (depth == 0 && (IsSymbol(j, ",") || IsSymbol(j, ";") || EndsExpression(j) || IsComparison(j)))
                return;
            else if (m_Tokens[j].kind == Kind::String)
                m_Masked[j] = true;
        }
    }
    // INSERT INTO table (a, Password, ...) VALUES (x, 'secret', ...), (...):
    // the values in the places of password columns.
    void MaskInsertedValues()
    {
        for (size_t i = 0; i < m_Tokens.size(); ++i) {
            if (!IsWord(i, "insert"))
                continue;
            size_t open = i + 1;
            while (open < m_Tokens.size() && !IsSymbol(open, "(") && !IsWord(open, "values"))
                ++open;
            if (!IsSymbol(open, "("))
                continue;
            std::vector<bool> places;
            size_t j = open + 1;
            for (; j < m_Tokens.size() && !IsSymbol(j, ")"); ++j) {
                if (IsSymbol(j, ","))
                    continue;
                // The last part of a qualified name counts.
                if (IsSymbol(j + 1, "."))
                    continue;
                if (!IsSymbol(j, "."))
                    places.push_back(IsPasswordName(j));
            }
            if (std::find(places.begin(), places.end(), true) == places.end())
                continue;
            while (j < m_Tokens.size() && !IsWord(j, "values"))
                ++j;
            // Each row: the values, split at the commas of its outer level;
            // rows are separated by commas.
            ++j;
            while (IsSymbol(j, "(")) {
                j = MaskRow(j + 1, places);
                if (!IsSymbol(j + 1, ","))
                    break;
                j += 2;
            }
            i = j;
        }
    }

    // Masks the values of one row that begins at i in the places of
    // password columns; the index of the row's closing parenthesis.
    size_t MaskRow(size_t i, std::vector<bool> const& places)
    {
        size_t place = 0;
        int depth = 0;
        for (; i < m_Tokens.size(); ++i) {
            if (IsSymbol(i, "("))
                ++depth;
            else if (IsSymbol(i, ")") && depth-- == 0)
                break;
            else if (depth == 0 && IsSymbol(i, ","))
                ++place;
            else if (m_Tokens[i].kind == Kind::String && place < places.size() && places[place])
                m_Masked[i] = true;
        }
        return i;
    }

    std::string const& m_Sql;
    std::vector<Token> m_Tokens;
    std::vector<bool> m_Masked;
};

} // namespace

std::string MaskSqlPasswordLiterals(std::string const& sql)
{
    return Masker(sql).Run();
}

bool SqlNamesPasswordColumn(std::string const& sql)
{
    for (Token const& token : Tokenise(sql))
        if ((token.kind == Kind::Word || token.kind == Kind::QuotedName) &&
            Lower(sql.substr(token.begin, token.end - token.begin)).find("password") != std::string::npos)
            return true;
    return false;
}
