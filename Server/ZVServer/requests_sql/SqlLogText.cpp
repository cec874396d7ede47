#include "SqlLogText.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>
#include <vector>

#include <strings.h>

#include "MetadataTagType.h"
#include "OutputLog.h"
#include "ParseToken.h"
#include "SqlIdentifier.h"
#include "SqlParseContext.h"
#include "TextInputZVString.h"
#include "UnicodeCharacter.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVUtf8.h"

namespace {

enum class Kind { Word, QuotedName, String, Symbol };

struct Token {
    Kind kind;
    size_t begin;
    size_t end;
    // A quoted token whose closing quote is missing.
    bool open = false;
    // A reserved word of the SQL reader.
    bool reserved = false;
    // A name (word or quoted name): what the SQL reader resolves it to
    // (quotes and escapes undone), and that with its code points upper-cased
    // as the reader compares regular names (so "paſsword" is PASSWORD too).
    std::string name;
    std::string upper;
};

// How far the SQL reader gets with a text.
enum class Reading {
    // Every token read and every name resolved.
    Whole,
    // Tokens that do not cover the text (a NUL byte, bytes that are no
    // UTF-8), or a name whose escapes the reader cannot resolve (a bad escape,
    // or a UESCAPE clause, which the reader does not take): what the text
    // names cannot be told.
    Unresolved,
};

// The name the reader makes of a name token. False when the reader cannot
// resolve it.
bool ResolveName(CParseToken const& token, CSqlParseContext& context, Token& out)
{
    CSqlIdentifier identifier;
    if (!identifier.SetIdentifierValueFromToken(token, false, "", context))
        return false;
    out.name = identifier.GetValue();
    out.upper.clear();
    uint8_t const* p = reinterpret_cast<uint8_t const*>(out.name.data());
    uint8_t const* const end = p + out.name.size();
    while (p < end) {
        int const cp = zv_decode_utf8(p, end);
        if (cp < 0)
            return false;
        zv_append_codepoint_to_zvstring(UnicodeCharTable::ToUpper(cp), out.upper);
    }
    return true;
}

bool StartsUnicodeLiteral(std::string const& sql, Token const& token)
{
    return token.end - token.begin >= 2 && (sql[token.begin] == 'U' || sql[token.begin] == 'u') &&
           sql[token.begin + 1] == '&';
}

bool IsWordByte(char c)
{
    unsigned char const u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The tokens of the text as the SQL reader reads them (so every quoting it
// accepts is seen as it sees it), with the names as it resolves them;
// comments are left out. A text read only in part has no tokens to mask by.
Reading Tokenise(std::string const& sql, std::vector<Token>& tokens)
{
    tokens.clear();
    TextInputZVString input(sql, "SQL");
    COutputLogNull quiet;
    CSqlParseContext context(&input, &quiet);
    size_t at = 0;
    auto const skipSpace = [&] {
        while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])))
            ++at;
    };
    for (;;) {
        CParseToken token;
        int const type = context.GetNextSQLToken(token);
        if (type == ParseTokenEOF)
            break;
        std::string const& text = token.Text();
        if (type == ParseTokenWhitespace || type == ParseTokenEndOfLine) {
            if (sql.compare(at, text.size(), text) == 0)
                at += text.size();
            skipSpace();
            continue;
        }
        skipSpace();
        if (text.empty() || sql.compare(at, text.size(), text) != 0)
            return Reading::Unresolved;
        Token out {Kind::Symbol, at, at + text.size()};
        at = out.end;
        switch (type) {
        case SqlTokenSimpleComment:
        case SqlTokenBracketedComment:
            continue;
        case ParseTokenSingleQuoteString:
        case SqlTokenUnicodeString:
            out.kind = Kind::String;
            out.open = !token.IsTerminated();
            break;
        case ParseTokenDoubleQuoteString:
        case SqlTokenUnicodeDelimitedIdentifier:
            out.kind = Kind::QuotedName;
            out.open = !token.IsTerminated();
            if (!ResolveName(token, context, out))
                return Reading::Unresolved;
            break;
        case ParseTokenIdentifier:
            out.kind = Kind::Word;
            if (!ResolveName(token, context, out))
                return Reading::Unresolved;
            break;
        case SqlTokenInteger:
        case SqlTokenReal:
            out.kind = Kind::Word;
            break;
        default:
            if (type >= SqlTokenFirstReservedWord && type <= SqlTokenLastReservedWord) {
                out.kind = Kind::Word;
                out.reserved = true;
                out.name = text;
                out.upper = Upper(text);
            }
            break;
        }
        // The reader takes no UESCAPE: the literal before it does not say
        // what the client meant.
        if (out.upper == "UESCAPE" && !tokens.empty() && StartsUnicodeLiteral(sql, tokens.back()))
            return Reading::Unresolved;
        tokens.push_back(out);
    }
    skipSpace();
    return at == sql.size() ? Reading::Whole : Reading::Unresolved;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsSqlPasswordName(Token const& token)
{
    return (token.kind == Kind::Word || token.kind == Kind::QuotedName) &&
           token.upper.find("PASSWORD") != std::string::npos;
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

// The table an INSERT (INTO) or UPDATE writes, as the reader resolves its
// name, without its schema; "" when the statement does neither.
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
        // schema.table: the last part, as the reader resolves it.
        while (at < tokens.size() && (tokens[at].kind == Kind::Word || tokens[at].kind == Kind::QuotedName)) {
            name = tokens[at].name;
            if (at + 1 < tokens.size() && TokenText(sql, tokens[at + 1]) == ".")
                at += 2;
            else
                break;
        }
        return name;
    }
    return std::string();
}

// The token as written, without its quotes, and with a doubled quote read
// as one.
void AddSecret(std::set<std::string>& secrets, std::string const& text, char quote, bool open)
{
    secrets.insert(text);
    if (quote == '\0' || text.size() < 2)
        return;
    std::string inner = text.substr(1, open ? std::string::npos : text.size() - 2);
    secrets.insert(inner);
    std::string single;
    for (size_t k = 0; k < inner.size(); ++k) {
        single += inner[k];
        if (inner[k] == quote && k + 1 < inner.size() && inner[k + 1] == quote)
            ++k;
    }
    secrets.insert(single);
}

} // namespace

SqlLogMask::SqlLogMask(std::string const& sql, TableTest const& tableHasPassword)
{
    std::vector<Token> tokens;
    if (Tokenise(sql, tokens) != Reading::Whole) {
        MaskUnresolved(sql, !tokens.empty() && tokens[0].reserved ? TokenText(sql, tokens[0]) : std::string());
        return;
    }
    m_bMasked = std::any_of(tokens.begin(), tokens.end(),
                            [&](Token const& token) { return IsSqlPasswordName(token); });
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
    std::vector<bool> masked(tokens.size(), false);
    int depth = 0;
    // The depth of the VALUES lists' parentheses and of an IN list's (0: none
    // open).
    bool afterValues = false;
    int valuesDepth = 0;
    int inListDepth = 0;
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
                if (previous == "in" && inListDepth == 0)
                    inListDepth = depth;
            } else if (text == ")") {
                if (depth == valuesDepth)
                    valuesDepth = 0;
                if (depth == inListDepth)
                    inListDepth = 0;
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
        bool const inValues = (valuesDepth != 0 || inListDepth != 0) && (previous == "(" || previous == ",");
        bool const valuePlace = valueBefore.count(previous) != 0 || inValues ||
                                (i > 0 && IsSqlPasswordName(tokens[i - 1]) &&
                                 !(i > 1 && TokenText(sql, tokens[i - 2]) == "."));
        if (token.kind == Kind::String || token.open) {
            masked[i] = true;
        } else if (token.kind == Kind::Word) {
            bool const number = std::isdigit(static_cast<unsigned char>(text[0])) != 0;
            masked[i] = valuePlace && (number || (!token.reserved && !IsKeyword(lower) && next != "(" && next != "."));
        } else if (token.kind == Kind::QuotedName) {
            masked[i] = valuePlace && !IsSqlPasswordName(token);
        }
    }
    // A name or number that touches a masked value with nothing between but
    // blanks (''S9e04x'', 'a' b) is no name the statement can use there: a
    // value split by quotes that the client doubled or mixed.
    auto const maskable = [&](Token const& token) {
        return (token.kind == Kind::QuotedName || (token.kind == Kind::Word && !token.reserved &&
                                                   !IsKeyword(Lower(TokenText(sql, token))))) &&
               !IsSqlPasswordName(token);
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < tokens.size(); ++i) {
            bool const touches = (i > 0 && masked[i - 1]) || (i + 1 < tokens.size() && masked[i + 1]);
            if (!masked[i] && touches && maskable(tokens[i])) {
                masked[i] = true;
                changed = true;
            }
        }
    }
    // Masked tokens with only blanks between them show as one.
    std::set<std::string> secrets;
    size_t copied = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!masked[i])
            continue;
        size_t last = i;
        bool open = tokens[i].open;
        while (last + 1 < tokens.size() && masked[last + 1] && !open) {
            bool blanks = true;
            for (size_t k = tokens[last].end; k < tokens[last + 1].begin && blanks; ++k)
                blanks = std::isspace(static_cast<unsigned char>(sql[k])) != 0;
            if (!blanks)
                break;
            ++last;
            open = tokens[last].open;
        }
        m_Text.append(sql, copied, tokens[i].begin - copied);
        std::string const first = TokenText(sql, tokens[i]);
        char const quote = tokens[i].kind == Kind::Word ? '\0' : first[0];
        if (open)
            m_Text += (quote != '\0' ? std::string(1, quote) : std::string()) + "********";
        else if (quote == '\'')
            m_Text += "'********'";
        else
            m_Text += "********";
        copied = open ? sql.size() : tokens[last].end;
        secrets.insert(sql.substr(tokens[i].begin, tokens[last].end - tokens[i].begin));
        for (size_t k = i; k <= last; ++k)
            AddSecret(secrets, TokenText(sql, tokens[k]), tokens[k].kind == Kind::Word ? '\0' : sql[tokens[k].begin],
                      tokens[k].open);
        i = last;
        if (open)
            break;
    }
    if (copied < sql.size())
        m_Text.append(sql, copied, std::string::npos);
    SetSecrets(std::move(secrets));
}

void SqlLogMask::MaskUnresolved(std::string const& sql, std::string const& verb)
{
    // What it names cannot be told, so neither can where its values are:
    // all of it but its first word (a reserved word of the reader) is
    // masked, as are the pieces of it in messages.
    m_bMasked = true;
    m_Text = verb.empty() ? "********" : verb + " ********";
    std::set<std::string> secrets;
    secrets.insert(sql);
    std::string piece;
    for (char const c : sql + ' ') {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            piece += c;
            continue;
        }
        bool const word = std::any_of(piece.begin(), piece.end(), [](char p) { return IsWordByte(p); });
        if (word && !IsKeyword(Lower(piece))) {
            secrets.insert(piece);
            std::string bare;
            for (char const p : piece)
                if (p != '\'' && p != '"')
                    bare += p;
            secrets.insert(bare);
        }
        piece.clear();
    }
    SetSecrets(std::move(secrets));
}

void SqlLogMask::SetSecrets(std::set<std::string> secrets)
{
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
    auto const hasPassword = [](CZVObjectType const* type) {
        for (; type != nullptr; type = type->GetBaseClass())
            for (CZVObjPropertyType const* property : type->GetProperties())
                if (dynamic_cast<CZVObjPropertyTypePassword const*>(property) != nullptr)
                    return true;
        return false;
    };
    if (hasPassword(MetadataTagType::FindTagType(table)))
        return true;
    // A table named in another case than its type's.
    for (MetadataTagType const* type : MetadataTagType::GetTagTypes())
        if (strcasecmp(type->GetTypeName().c_str(), table.c_str()) == 0 && hasPassword(type))
            return true;
    return false;
}

std::string MaskSqlPasswordLiterals(std::string const& sql)
{
    return SqlLogMask(sql).GetText();
}

bool SqlNamesPasswordColumn(std::string const& sql)
{
    std::vector<Token> tokens;
    if (Tokenise(sql, tokens) != Reading::Whole)
        return true;
    return std::any_of(tokens.begin(), tokens.end(), [&](Token const& token) { return IsSqlPasswordName(token); });
}
