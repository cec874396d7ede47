#pragma once

// The tokenizer context of JSON text and of JSONata expressions: the base
// tokenizer's tokens completed into JSON strings, numbers and the keywords
// true, false and null, plus a nesting counter that keeps the recursive
// parsers within a fixed depth.
#include "ParseContext.h"

#include <string>

// Token types of the JSON tokens; all other types are the base tokenizer's.
enum JSONTokenType : int {
    JSONTokenString = 150,
    JSONTokenTrue = 151,
    JSONTokenFalse = 152,
    JSONTokenNull = 153,
    JSONTokenNumber = 154,
};

class ZVLIB_API JSONParseContext : public CParseContext {
public:
    // How deep containers (JSON) and sub-expressions (JSONata) may nest. The
    // parsers refuse anything deeper with error 101 at the offending token,
    // so that hostile input cannot exhaust the stack; the printer and the
    // evaluator then only see trees of bounded depth.
    static constexpr unsigned int MaxNestingDepth = 256;

    JSONParseContext(CTextInput* source, COutputLog* log);

    // The next token after whitespace: a digit run completed into a number
    // (154), a double quote into a string (150), an identifier translated
    // into true, false or null (151-153). Returns the token's type.
    int GetNextJSONToken(CParseToken& token);
    // The value of a string token: the quotes dropped, escapes decoded
    // (\b \f \n \r \t, \u with up to four hex digits as UTF-8, any other
    // character after a backslash stands for itself).
    void TranslateJSONStringToken(CParseToken const& token, std::string& out);

    // Completes a string token that starts with its opening quote; one cut
    // by the end of input is marked not terminated.
    void ParseString(CParseToken& token);
    // Completes a number token that starts with its digits: an optional
    // fraction and exponent. The first token after the number is pushed back.
    void ParseNumericLiteral(CParseToken& token);
    // Appends a following "+" or "-" to the token; anything else is pushed
    // back.
    void ParseOptionalSign(CParseToken& token);
    // "true", "false" and "null", ignoring ASCII case, get their types.
    void TranslateIdentifier(CParseToken& token);

    // One level deeper; false (and no change) when MaxNestingDepth is
    // reached. Every successful EnterNesting is paired with LeaveNesting.
    bool EnterNesting();
    void LeaveNesting();
    unsigned int GetNestingDepth() const { return m_NestingDepth; }

private:
    unsigned int m_NestingDepth;
};
