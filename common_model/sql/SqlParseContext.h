#pragma once

// The tokenizer of the system's SQL dialect: regular and delimited
// identifiers, strings, Unicode literals (U&'...', U&"..."), integer and real
// literals, both comment forms, "||" and the 90 reserved words. The SQL
// statement parser and the type and identifier parsers of this library read
// their tokens here; every text it reads may come from a client.
#include "CommonModelExport.h"
#include "ParseContextEx.h"

// Token types beyond those of the base tokenizer.
enum SqlTokenType : int {
    SqlTokenInteger = 150,                    // ASCII digits
    SqlTokenReal = 151,                       // digits "." [digits] and/or an exponent
    SqlTokenSimpleComment = 152,              // "--" to the end of the line
    SqlTokenBracketedComment = 153,           // "/*" to the first "*/"
    SqlTokenConcatenation = 154,              // "||"
    SqlTokenUnicodeString = 155,              // U&'...'
    SqlTokenUnicodeDelimitedIdentifier = 156, // U&"..."
    SqlTokenFirstReservedWord = 157,
    SqlTokenLastReservedWord = 246,
};

// The reserved words, in table order (ALL is 157, YEAR 246).
enum SqlReservedWord : int {
    SqlRW_ALL = 157, SqlRW_AND, SqlRW_ANY, SqlRW_AS, SqlRW_AVG, SqlRW_BETWEEN, SqlRW_BOTH, SqlRW_BY, SqlRW_CASE,
    SqlRW_CAST, SqlRW_CHAR_LENGTH, SqlRW_CHARACTER_LENGTH, SqlRW_COALESCE, SqlRW_COUNT, SqlRW_CROSS,
    SqlRW_CURRENT_CATALOG, SqlRW_CURRENT_DATE, SqlRW_CURRENT_TIME, SqlRW_CURRENT_TIMESTAMP, SqlRW_CURRENT_USER,
    SqlRW_DATE, SqlRW_DAY, SqlRW_DEFAULT, SqlRW_DELETE, SqlRW_DISTINCT, SqlRW_ELSE, SqlRW_END, SqlRW_ESCAPE,
    SqlRW_EXCEPT, SqlRW_EXISTS, SqlRW_EXTRACT, SqlRW_FALSE, SqlRW_FETCH, SqlRW_FOR, SqlRW_FROM, SqlRW_FULL,
    SqlRW_GROUP, SqlRW_HOUR, SqlRW_IN, SqlRW_INNER, SqlRW_INSERT, SqlRW_INTERSECT, SqlRW_INTERVAL, SqlRW_INTO,
    SqlRW_IS, SqlRW_JOIN, SqlRW_LEADING, SqlRW_LEFT, SqlRW_LIKE, SqlRW_MAX, SqlRW_MIN, SqlRW_MINUTE, SqlRW_MONTH,
    SqlRW_NATURAL, SqlRW_NOT, SqlRW_NULL, SqlRW_NULLIF, SqlRW_OCTET_LENGTH, SqlRW_OFFSET, SqlRW_ON, SqlRW_ONLY,
    SqlRW_OR, SqlRW_ORDER, SqlRW_OUTER, SqlRW_PERCENT, SqlRW_POSITION, SqlRW_RIGHT, SqlRW_ROW, SqlRW_ROWS,
    SqlRW_SECOND, SqlRW_SELECT, SqlRW_SET, SqlRW_SOME, SqlRW_SUBSTRING, SqlRW_SUM, SqlRW_THEN, SqlRW_TIME,
    SqlRW_TIMESTAMP, SqlRW_TO, SqlRW_TRAILING, SqlRW_TRIM, SqlRW_TRUE, SqlRW_UNION, SqlRW_UNKNOWN, SqlRW_UPDATE,
    SqlRW_USING, SqlRW_VALUES, SqlRW_WHEN, SqlRW_WHERE, SqlRW_YEAR,
};

class COMMON_MODEL_API CSqlParseContext : public ParseContextEx {
public:
    // Reads single- and double-quoted strings as string tokens (130, 131)
    // and translates identifiers that spell a reserved word. Neither the
    // input nor the log is owned.
    CSqlParseContext(CTextInput* source, COutputLog* log);
    ~CSqlParseContext() override;

    // The next token, comments included; returns its type.
    int GetNextSQLToken(CParseToken& token);
    // The next token that is not a comment; returns its type.
    int GetSQLToken(CParseToken& token);

    // Regular identifiers (6), delimited identifiers (131) and Unicode
    // delimited identifiers (156).
    static bool IsIdentifierToken(CParseToken const& token);
    // "SQLInteger" ... "Unicode Delimited Identifier", "ReservedWord" from
    // 157 on, else the base tokenizer's name (null when it has none).
    static char const* GetTokenName(int type);

    // The reserved-word table, sorted in the order the keyword search uses.
    static TokenKeyword const* GetReservedWords(unsigned int& count);

private:
    void ParseUnicodeStringOrIdentifier(CParseToken& token, CParseToken&& ampersand, CParseToken&& quote);
    void ParseIdentifier(CParseToken& token);
    void ParseNumericLiteral(CParseToken& token);
    void ParseOptionalSign(CParseToken& token);
    void ParseSimpleComment(CParseToken& token);
    void ParseBracketedComment(CParseToken& token);
    // Appends the next raw token when it has the given type, else pushes it
    // back. Returns whether it was appended.
    bool AppendIf(CParseToken& token, int type);
};
