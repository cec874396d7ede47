#pragma once

// The IEC 61131-3 Structured Text lexer: builds the tokens of CLogicToken
// (comments, pragmas, strings with "$" escapes, typed and numeric literals,
// compound operators, quoted tag references, keywords) out of the tokens of
// the shared tokenizer, and reads string, integer and boolean values for
// the parsers that take IEC literals.
//
// The lexer never fails: a comment, pragma or string cut by the end of input
// is a token with its terminated flag cleared, for the parser to report.
// Only the reading operations log, through the context's error log. The
// context owns neither the text input nor the output log and belongs to one
// thread.
#include "ZV61131VMExport.h"

#include "LogicToken.h"
#include "ParseContext.h"

#include <string>

class ZV61131VM_API CLogicParseContext : public CParseContext {
public:
    // As the shared tokenizer's context; no keyword table is installed there
    // (CLogicToken translates keywords).
    CLogicParseContext(CTextInput* source, COutputLog* log);
    ~CLogicParseContext() override;

    // The next token, whitespace and line ends included. Comments and
    // pragmas are tokens too. Returns the token's type.
    int GetNextLogicToken(CLogicToken& token);
    // The same after whitespace (and line ends while they count as
    // whitespace).
    int GetNextLogicTokenAfterWhitespace(CLogicToken& token);
    // Pushes a token back (last pushed, first read). A keyword goes back as
    // an identifier, so that reading it again repeats the keyword lookup; an
    // end-of-input token is dropped.
    void ReplaceToken(CLogicToken&& token);

    // One double-quoted string, then more joined by "+", decoded and
    // concatenated into out (UTF-8). False after logging at the first token
    // that is not a double-quoted string.
    bool GetStringTokenAsString(std::string& out);
    // Appends the decoded content of the next double-quoted string to out.
    // Any other token: message 101 ("String") and false.
    bool ReadSingleStringToken(std::string& out);
    // An integer literal with an optional sign before it, read as a decimal
    // number (the digits before any "#"). Otherwise, or when the number does
    // not fit a long: message 101 ("Integer value") and false.
    bool GetIntegerTokenAsLong(long& value);
    // TRUE or FALSE; otherwise message 102 and false.
    bool GetBooleanTokenAsBool(bool& value);

protected:
    // Completes a token the shared tokenizer has just delivered. Later
    // tokens are read raw (whitespace included) and appended.
    void ParseCompondToken(CLogicToken& token);
    // (* ... *), the opening "(*" already in the token; no nesting.
    void ParseComment(CLogicToken& token);
    // // ... up to, not including, the line end.
    void ParseCppComment(CLogicToken& token);
    // { ... } up to the first "}"; no nesting.
    void ParsePragma(CLogicToken& token);
    // %'...' or %"...": a tag reference; otherwise the "%" stays alone.
    void ParseDirectlyLocatedVar(CLogicToken& token);
    // Up to and including the next quote token; with escapes a "$" takes the
    // token after it along.
    void ParseString(bool escapes, CLogicToken& token, int type, int quote);
    // An identifier with "_" and digit parts, a keyword, or a typed literal
    // introduced by "<name>#".
    void ParseIdentifier(CLogicToken& token);
    // STRING#, WSTRING#, CHAR#, WCHAR# followed by a quote; otherwise the
    // hash goes back and the identifier stays as it is.
    void ParseTypedStringOrChar(LogicTokenType type, CLogicToken&& hash, CLogicToken& token);
    // Digits, "_", a radix part after "#", and with allowReal a fraction and
    // an exponent.
    void ParseNumericLiteral(CLogicToken& token, bool allowReal);
    // Appends a directly following "+" or "-".
    void ParseOptionalSign(CLogicToken& token);
    // An optional sign, then digits, letters, "_" and "." parts.
    void ParseIntervalLiteral(CLogicToken& token);
    // digits-digits-digits
    void ParseDateLiteral(CLogicToken& token);
    // digits-digits-digits-digits:digits:digits.digits
    void ParseDateAndTimeLiteral(CLogicToken& token);
    // digits:digits:digits.digits
    void ParseTimeOfDayLiteral(CLogicToken& token);
    // Appends raw tokens while each has the next expected type; the first
    // mismatch goes back. True when all count types matched.
    bool ParseTokenSequence(CLogicToken& token, int const* types, int count);

private:
    // The next raw token of the shared tokenizer.
    int GetRawToken(CLogicToken& token);
    // Pushes a raw token back unchanged.
    void ReplaceRawToken(CLogicToken&& token);
    // Reads the next raw token into next and appends it to token; at the end
    // of the text token is marked not terminated and next goes back instead.
    // The type of next.
    int AppendRawTokenBeforeEnd(CLogicToken& token, CLogicToken& next);
};
