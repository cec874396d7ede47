#pragma once

// The name of an SQL table, column or schema as written: a regular
// identifier (compared by upper-cased code point), a delimited one ("...",
// compared exactly), a Unicode delimited one (U&"...", escapes resolved) or
// the asterisk of a select list. In the value of a delimited identifier every
// single quote is held twice; printing writes such a pair as one quote.
#include "CommonModelExport.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CErrorLog;
class COutputLog;
class CParseToken;
class CSqlParseContext;
class CTextOutput;

enum SqlIdentifierKind : uint8_t {
    SqlIdentifierNone = 0,
    SqlIdentifierRegular = 1,
    SqlIdentifierDelimited = 2,
    SqlIdentifierUnicodeDelimited = 3,
    SqlIdentifierAsterisk = 4,
};

class COMMON_MODEL_API CSqlIdentifier {
public:
    CSqlIdentifier() = default;

    uint8_t GetKind() const { return m_Kind; }
    std::string const& GetValue() const { return m_Value; }
    // Every kind but the regular identifier compares exactly.
    bool IsCaseSensitive() const { return m_Kind != SqlIdentifierRegular; }

    // From a token: an identifier (kind 1), a delimited identifier (2), a
    // Unicode delimited identifier (3, whose escapes may fail), or "*" (4)
    // when allowed. Any other token logs 303 naming it and `expected`.
    bool SetIdentifierValueFromToken(CParseToken const& token, bool allowAsterisk, char const* expected,
                                     CErrorLog& log);
    // Parses the whole text as one identifier (source name "SQLIdentifier");
    // anything after the first token is refused.
    bool ParseIdentifierFromString(std::string const& text, COutputLog& log);
    // One token, comments not skipped, then the end of input.
    bool ParseSqlIdentifier(CSqlParseContext& context);
    void SetRegularIdentifier(std::string const& name);
    // The content of a double-quoted string token: doubled double quotes made
    // one, single quotes held twice; kind 2.
    void SetDelimitedToken(CParseToken const& token);
    // The content of a U&"..." token with its escapes resolved; kind 3. On a
    // bad escape the identifier keeps its kind and false is returned.
    bool SetUnicodeDelimitedToken(CParseToken const& token, CErrorLog& log);

    // SQL name comparison: code point by code point, a regular identifier's
    // code points upper-cased first.
    bool IsEqualTo(CSqlIdentifier const& other) const;
    // A regular identifier ignores ASCII case; other kinds compare exactly.
    bool IsEqualTo(std::string const& name) const;
    bool operator==(CSqlIdentifier const& other) const { return m_Kind == other.m_Kind && m_Value == other.m_Value; }
    bool operator!=(CSqlIdentifier const& other) const { return !(*this == other); }

    // Regular: the value; delimited: PrintDelimitedIdentifier; Unicode
    // delimited: U&"value" unchanged; asterisk "*"; none "???".
    void PrintSqlIdentifier(CTextOutput& out) const;
    // The value in double quotes, double quotes doubled, held pairs of
    // single quotes written once.
    void PrintDelimitedIdentifier(CTextOutput& out) const;

    // u8 kind, then the value as a string of the stream.
    void SaveSqlIdentifier(CBinaryOutput& out) const;
    void LoadSqlIdentifier(CBinaryInput& in);

private:
    uint8_t m_Kind = SqlIdentifierNone;
    std::string m_Value;
};
