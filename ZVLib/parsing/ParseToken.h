#pragma once

// One token of the shared tokenizer and the scanner that reads it from a text
// input. The base scanner knows identifiers, digit runs, whitespace, line
// ends, "..", "...", ">=", "<=", "!=", "<>" and single punctuation
// characters; derived contexts build comments, strings and their own token
// types (codes above 127) out of these.
#include "ErrorLocation.h"
#include "ZVLibExport.h"

#include <string>

class CTextInput;

// Token type codes of the base scanner. A printable ASCII punctuation
// character (33-47, 58-64, 91-96, 123-126) is its own type code.
enum ParseTokenType : int {
    ParseTokenOther = 0,        // any other character
    ParseTokenEOF = 1,          // end of input, or a NUL code point
    ParseTokenEndOfLine = 2,    // LF
    ParseTokenWhitespace = 3,   // a run of whitespace other than LF
    ParseTokenRange = 4,        // ".."
    ParseTokenEllipsis = 5,     // "..."
    ParseTokenIdentifier = 6,
    ParseTokenNumeric = 7,      // a run of ASCII digits
    ParseTokenGreaterEqual = 8, // ">="
    ParseTokenLessEqual = 9,    // "<="
    ParseTokenNotEqual = 10,    // "!=" or "<>"
};

// What makes an identifier.
enum ParseIdentifierMode : int {
    ParseIdentifierLettersAndDigits = 0, // a letter, then letters and digits
    ParseIdentifierLettersOnly = 1,
    ParseIdentifierSingleLetter = 2,
};

// What makes a number: 0 a run of ASCII digits, any other value one digit.
enum ParseNumericMode : int {
    ParseNumericDigitRun = 0,
    ParseNumericSingleDigit = 1,
};

// A keyword of a context's keyword table and the token type it stands for.
struct TokenKeyword {
    char const* m_pKeyword;
    int m_Type;
};

class ZVLIB_API CParseToken {
public:
    // Type 0, empty text, null range, terminated.
    CParseToken();
    // An identifier token (type 6) with that text and range.
    CParseToken(char const* text, CErrorLocationTextRange const& location);
    CParseToken(std::string const& text, CErrorLocationTextRange const& location);
    CParseToken(CParseToken const& other);
    // The source token is left with type 0.
    CParseToken(CParseToken&& other) noexcept;
    CParseToken& operator=(CParseToken const& other);
    CParseToken& operator=(CParseToken&& other) noexcept;
    virtual ~CParseToken();

    int Type() const { return m_Type; }
    std::string const& Text() const { return m_Text; }
    CErrorLocationTextRange const& Location() const { return m_Location; }
    bool IsTerminated() const { return m_bTerminated; }
    void SetType(int type) { m_Type = type; }
    void SetText(std::string const& text) { m_Text = text; }
    void SetLocation(CErrorLocationTextRange const& location) { m_Location = location; }
    // Marks a string or comment that the end of input cut before its closing
    // delimiter.
    void SetNotTerminated() { m_bTerminated = false; }

    // Empties the text and sets type 0; range and terminated flag stay.
    void Clear();
    // Scans the next token from the input; the token is terminated. The
    // scanner pushes back at most one code point (the one after the token).
    void Parse(CTextInput* input, ParseIdentifierMode identifierMode, ParseNumericMode numericMode);
    // Appends the other token's text and takes its end location.
    void Append(CParseToken const& other);
    // Appends a code point, UTF-8 encoded.
    void AppendCodePoint(int cp);

    bool EqualIdentifierCaseSensitive(char const* text) const;
    // Equality ignoring ASCII case.
    bool EqualIdentifier(char const* text) const;
    // The strcasecmp order of the text against text.
    int CompareIdentifier(char const* text) const;
    // "E" or "e" followed by nothing but ASCII digits ("e" alone included).
    bool IsNumberExponent() const;

    // The name of a token type ("EOF", "Identifier", "Comma", ...), null for a
    // code that has none.
    static char const* GetTokenName(int type);

private:
    int m_Type;
    std::string m_Text;
    CErrorLocationTextRange m_Location;
    bool m_bTerminated;
};
