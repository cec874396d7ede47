/*
 * Joins the raw tokens of the base class into the tokens of a logic language, and reads string,
 * integer and boolean values from them. Both GetNextLogicToken variants end in ParseCompondToken,
 * which picks a helper by the type of the raw token; the helper extends that same token and sets
 * its final type. A raw token that does not fit goes back to be read next, so a malformed literal
 * ends early without an error here. The value readers, in contrast, log an unexpected token and
 * return false.
 */
#include "LogicParseContext.h"

#include "TextInputFromStringToken.h"
#include "ZVUtf8.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

// The tokenizer reports a punctuation character with the character itself as the token type, so
// these constants are compared with types directly.
constexpr int kHash = '#';
constexpr int kSingleQuote = '\'';
constexpr int kDoubleQuote = '"';
constexpr int kDollar = '$';
constexpr int kPlus = '+';
constexpr int kMinus = '-';
constexpr int kAsterisk = '*';
constexpr int kUnderscore = '_';
constexpr int kFullStop = '.';
constexpr int kColon = ':';

constexpr int kDateSequence[] = {ParseTokenNumeric, kMinus, ParseTokenNumeric, kMinus, ParseTokenNumeric};
// Covers DT#2024-01-31-12:30:15.250. ParseTokenSequence stops at the first mismatch, so the same
// literal without its fraction is still taken, up to the seconds.
constexpr int kDateAndTimeSequence[] = {
    ParseTokenNumeric, kMinus, ParseTokenNumeric, kMinus, ParseTokenNumeric, kMinus, ParseTokenNumeric,
    kColon,            ParseTokenNumeric, kColon, ParseTokenNumeric, kFullStop, ParseTokenNumeric};
constexpr int kTimeOfDaySequence[] = {ParseTokenNumeric, kColon, ParseTokenNumeric, kColon,
                                      ParseTokenNumeric, kFullStop, ParseTokenNumeric};

// Takes the length from the array type, so a longer sequence needs no second change, and a plain
// pointer does not compile.
template <size_t N> constexpr int CountOf(int const (&)[N])
{
    return static_cast<int>(N);
}

// How a "<name>#" prefix continues.
enum class PrefixKind {
    None,
    TypedString,
    Interval,
    Date,
    DateAndTime,
    TimeOfDay,
    Bool,
    Integer,
    Real,
};

// m_Type is the type the finished literal gets, and m_Kind selects the branch in ParseIdentifier
// that reads what follows the hash.
struct Prefix {
    char const* m_pName;
    PrefixKind m_Kind;
    LogicTokenType m_Type;
};

// The integer names share one token type. Which of them was written can be seen just from the
// token's text, which keeps the prefix, as in INT#5.
Prefix const g_Prefixes[] = {
    {"STRING", PrefixKind::TypedString, LogicTokenString},
    {"WSTRING", PrefixKind::TypedString, LogicTokenWString},
    {"CHAR", PrefixKind::TypedString, LogicTokenCharLiteral},
    {"WCHAR", PrefixKind::TypedString, LogicTokenWCharLiteral},
    {"TIME", PrefixKind::Interval, LogicTokenTimeLiteral},
    {"T", PrefixKind::Interval, LogicTokenTimeLiteral},
    {"DATE", PrefixKind::Date, LogicTokenDateLiteral},
    {"D", PrefixKind::Date, LogicTokenDateLiteral},
    {"DATE_AND_TIME", PrefixKind::DateAndTime, LogicTokenDateAndTimeLiteral},
    {"DT", PrefixKind::DateAndTime, LogicTokenDateAndTimeLiteral},
    {"TIME_OF_DAY", PrefixKind::TimeOfDay, LogicTokenTimeOfDayLiteral},
    {"TOD", PrefixKind::TimeOfDay, LogicTokenTimeOfDayLiteral},
    {"BOOL", PrefixKind::Bool, LogicTokenBoolLiteral},
    {"SINT", PrefixKind::Integer, LogicTokenInteger},
    {"USINT", PrefixKind::Integer, LogicTokenInteger},
    {"BYTE", PrefixKind::Integer, LogicTokenInteger},
    {"INT", PrefixKind::Integer, LogicTokenInteger},
    {"UINT", PrefixKind::Integer, LogicTokenInteger},
    {"WORD", PrefixKind::Integer, LogicTokenInteger},
    {"DINT", PrefixKind::Integer, LogicTokenInteger},
    {"UDINT", PrefixKind::Integer, LogicTokenInteger},
    {"DWORD", PrefixKind::Integer, LogicTokenInteger},
    {"LINT", PrefixKind::Integer, LogicTokenInteger},
    {"ULINT", PrefixKind::Integer, LogicTokenInteger},
    {"LWORD", PrefixKind::Integer, LogicTokenInteger},
    {"REAL", PrefixKind::Real, LogicTokenReal},
    {"LREAL", PrefixKind::Real, LogicTokenReal},
};

Prefix const* FindPrefix(CLogicToken const& token)
{
    for (Prefix const& prefix : g_Prefixes) {
        if (token.EqualIdentifier(prefix.m_pName))
            return &prefix;
    }
    return nullptr;
}

// An identifier made only of hexadecimal digits (the digits of a based
// number after "#").
bool IsHexadecimalIdentifier(CLogicToken const& token)
{
    // An empty text has to be refused here, since the loop below would find nothing wrong with it.
    if (token.Type() != ParseTokenIdentifier || token.Text().empty())
        return false;
    for (char const c : token.Text()) {
        bool const hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

bool IsDigitsOrUnderscore(int type)
{
    return type == ParseTokenNumeric || type == kUnderscore;
}

} // namespace

CLogicParseContext::CLogicParseContext(CTextInput* source, COutputLog* log) : CParseContext(source, log)
{
}

CLogicParseContext::~CLogicParseContext() = default;

// How the lexer works: the shared tokenizer scans one raw token at a time, pulling code points through the text
// input's virtual reader; ParseCompondToken then appends raw tokens (one pushed back as look-ahead) into a logic token.
int CLogicParseContext::GetNextLogicToken(CLogicToken& token)
{
    GetNextToken(token);
    ParseCompondToken(token);
    // Asks the token again instead of using the raw type, which ParseCompondToken may have
    // changed.
    return token.Type();
}

int CLogicParseContext::GetNextLogicTokenAfterWhitespace(CLogicToken& token)
{
    GetNextTokenSkipWS(token);
    ParseCompondToken(token);
    return token.Type();
}

void CLogicParseContext::ReplaceToken(CLogicToken&& token)
{
    // A returned token passes through ParseCompondToken again when it is next read. A keyword has
    // to become an identifier for that, because its keyword type has no case there, while an
    // identifier is looked up afresh.
    if (token.m_pKeyword != nullptr) {
        token.SetType(ParseTokenIdentifier);
        token.m_pKeyword = nullptr;
    }
    CParseContext::ReplaceToken(std::move(token));
}

int CLogicParseContext::GetRawToken(CLogicToken& token)
{
    return GetNextToken(token);
}

// Calls the base class directly: raw look-ahead has not been through the keyword lookup, so there
// is nothing to undo.
void CLogicParseContext::ReplaceRawToken(CLogicToken&& token)
{
    CParseContext::ReplaceToken(std::move(token));
}

// Accepts pieces joined by plus signs: "ab" + "cd" gives abcd. When a later piece is not a string
// the answer is false, and out keeps the pieces read before it.
bool CLogicParseContext::GetStringTokenAsString(std::string& out)
{
    out.clear();
    if (!ReadSingleStringToken(out))
        return false;
    CLogicToken token;
    while (GetNextLogicTokenAfterWhitespace(token) == kPlus) {
        if (!ReadSingleStringToken(out))
            return false;
    }
    // The token that ended the chain is a complete logic token, possibly a keyword, so it goes
    // back through ReplaceToken and not ReplaceRawToken.
    ReplaceToken(std::move(token));
    return true;
}

// Appends to out without clearing it, which is what lets GetStringTokenAsString join pieces. Text
// in plain single quotes has the type LogicTokenString and is refused.
bool CLogicParseContext::ReadSingleStringToken(std::string& out)
{
    CLogicToken token;
    if (GetNextLogicTokenAfterWhitespace(token) != LogicTokenWString) {
        LogUnexpectedTokenError(token, "String");
        return false;
    }
    CTextInputFromStringToken content(token);
    // $R is a carriage return: keep it instead of turning it into a line end.
    content.SetRawLineEnds(true);
    int cp = 0;
    while (content.ReadCodePoint(cp))
        zv_append_codepoint_to_zvstring(cp, out);
    return true;
}

bool CLogicParseContext::GetIntegerTokenAsLong(long& value)
{
    CLogicToken token;
    std::string text;
    int type = GetNextLogicTokenAfterWhitespace(token);
    // ParseCompondToken leaves signs as tokens of their own, so the sign is read separately here.
    // Whitespace after it is skipped, so "- 5" is read like "-5".
    if (type == kPlus || type == kMinus) {
        text = token.Text();
        type = GetNextLogicTokenAfterWhitespace(token);
    }
    if (type != LogicTokenInteger) {
        LogUnexpectedTokenError(token, "Integer value");
        return false;
    }
    text += token.Text();
    // strtol does not reset errno on success, so an ERANGE left by an earlier call would make a
    // good number look out of range.
    errno = 0;
    long const number = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        // A clamped number would be taken for the value written.
        LogUnexpectedTokenError(token, "Integer value");
        return false;
    }
    value = number;
    return true;
}

// Compares keyword types, so the literal BOOL#TRUE, which has the type LogicTokenBoolLiteral, is
// not accepted. value is left alone on failure.
bool CLogicParseContext::GetBooleanTokenAsBool(bool& value)
{
    CLogicToken token;
    int const type = GetNextLogicTokenAfterWhitespace(token);
    if (type != LogicKeyword_TRUE && type != LogicKeyword_FALSE) {
        LogUnexpectedTokenError(token, "TRUE", "FALSE");
        return false;
    }
    value = type == LogicKeyword_TRUE;
    return true;
}

void CLogicParseContext::ParseCompondToken(CLogicToken& token)
{
    // Callers reuse token objects, as the loop in GetStringTokenAsString does. A keyword pointer
    // left from the previous token would make ReplaceToken turn this one into an identifier.
    token.m_pKeyword = nullptr;
    CLogicToken next;
    switch (token.Type()) {
    case ParseTokenIdentifier:
    case kUnderscore:
        ParseIdentifier(token);
        break;
    case ParseTokenNumeric:
        // Starts as an integer; ParseNumericLiteral changes the type once it meets a decimal point
        // or an exponent.
        token.SetType(LogicTokenInteger);
        ParseNumericLiteral(token, true);
        break;
    case kSingleQuote:
        ParseString(true, token, LogicTokenString, kSingleQuote);
        break;
    case kDoubleQuote:
        ParseString(true, token, LogicTokenWString, kDoubleQuote);
        break;
    case '%':
        ParseDirectlyLocatedVar(token);
        break;
    case '(':
        if (GetRawToken(next) == kAsterisk) {
            token.Append(next);
            ParseComment(token);
        } else {
            ReplaceRawToken(std::move(next));
        }
        break;
    case kAsterisk:
    case kColon:
    case '=': {
        // Pairs each first character with its second: ** is power, := assignment and => output
        // assignment. Without the second character the token keeps its single-character type. Of
        // three asterisks the first two join and the third is left for the next token.
        int const follower = token.Type() == kAsterisk ? kAsterisk : token.Type() == kColon ? '=' : '>';
        int const compound = token.Type() == kAsterisk ? LogicTokenPower
                             : token.Type() == kColon  ? LogicTokenAssign
                                                       : LogicTokenOutputAssign;
        if (GetRawToken(next) == follower) {
            token.Append(next);
            token.SetType(compound);
        } else {
            ReplaceRawToken(std::move(next));
        }
        break;
    }
    case '/':
        if (GetRawToken(next) == '/') {
            token.Append(next);
            ParseCppComment(token);
        } else {
            ReplaceRawToken(std::move(next));
        }
        break;
    case '{':
        ParsePragma(token);
        break;
    default:
        break;
    }
}

// At the end of input the token is marked as not terminated and the end goes back, so the caller's
// next read meets it again. Otherwise the raw token is already appended on return, and the type
// tells the caller whether it was the closing one.
int CLogicParseContext::AppendRawTokenBeforeEnd(CLogicToken& token, CLogicToken& next)
{
    int const type = GetRawToken(next);
    if (type == ParseTokenEOF) {
        token.SetNotTerminated();
        ReplaceRawToken(std::move(next));
    } else {
        token.Append(next);
    }
    return type;
}

// The opening "(*" is already in the token, so its asterisk cannot help to close the comment:
// "(*)" is still open. Comments do not nest; the first "*)" ends the whole.
void CLogicParseContext::ParseComment(CLogicToken& token)
{
    token.SetType(LogicTokenComment);
    CLogicToken next;
    for (;;) {
        int const type = AppendRawTokenBeforeEnd(token, next);
        if (type == ParseTokenEOF)
            return;
        if (type != kAsterisk)
            continue;
        // An asterisk closes the comment only when ")" follows directly;
        // anything else is read again, so that "**)" closes too.
        if (GetRawToken(next) == ')') {
            token.Append(next);
            return;
        }
        ReplaceRawToken(std::move(next));
    }
}

void CLogicParseContext::ParseCppComment(CLogicToken& token)
{
    token.SetType(LogicTokenCppComment);
    bool const newLineIsWhitespace = GetNewLineIsWhitespace();
    // Line ends must arrive as tokens here, or the comment would run on into the next line. The
    // loop leaves by break, so that the caller's setting is restored below; a return inside it
    // would skip that.
    SetNewLineIsWhitespace(false);
    CLogicToken next;
    for (;;) {
        int const type = GetRawToken(next);
        if (type == ParseTokenEndOfLine || type == ParseTokenEOF) {
            // The line end is not part of the comment. The end of input closes the comment
            // normally, which is why AppendRawTokenBeforeEnd, with its mark for unfinished tokens,
            // is not used.
            ReplaceRawToken(std::move(next));
            break;
        }
        token.Append(next);
    }
    SetNewLineIsWhitespace(newLineIsWhitespace);
}

void CLogicParseContext::ParsePragma(CLogicToken& token)
{
    token.SetType(LogicTokenPragma);
    CLogicToken next;
    for (;;) {
        int const type = AppendRawTokenBeforeEnd(token, next);
        if (type == ParseTokenEOF || type == '}')
            return;
    }
}

void CLogicParseContext::ParseDirectlyLocatedVar(CLogicToken& token)
{
    CLogicToken next;
    int const type = GetRawToken(next);
    if (type == kSingleQuote || type == kDoubleQuote) {
        token.Append(next);
        // A tag name is a string like any other: $' does not end it.
        ParseString(true, token, LogicTokenTagReference, type);
    } else {
        // Without a quote the percent sign stays a token of its own and what follows is read
        // separately.
        ReplaceRawToken(std::move(next));
    }
}

// Expects the opening quote to be in the token already and stops at the same kind of quote, so
// "it's" in double quotes is one string. In 'a$$' the second dollar is the escaped token, so the
// quote after it closes the string. Escapes are kept as written here.
void CLogicParseContext::ParseString(bool escapes, CLogicToken& token, int type, int quote)
{
    token.SetType(type);
    CLogicToken next;
    for (;;) {
        int const nextType = AppendRawTokenBeforeEnd(token, next);
        if (nextType == ParseTokenEOF || nextType == quote)
            return;
        // The escaped token, whatever it is, belongs to the string.
        if (escapes && nextType == kDollar && AppendRawTokenBeforeEnd(token, next) == ParseTokenEOF)
            return;
    }
}

void CLogicParseContext::ParseIdentifier(CLogicToken& token)
{
    token.SetType(ParseTokenIdentifier);
    CLogicToken next;
    int type = GetRawToken(next);
    // A name can arrive in pieces, such as letters, an underscore and digits. The first raw token
    // that is none of these ends it and is judged below.
    while (type == kUnderscore || type == ParseTokenIdentifier || type == ParseTokenNumeric) {
        token.Append(next);
        type = GetRawToken(next);
    }
    if (type != kHash) {
        ReplaceRawToken(std::move(next));
        token.TranslateKeywordToken();
        return;
    }
    Prefix const* const prefix = FindPrefix(token);
    // An unknown name before a hash stays an identifier without a keyword lookup, and the hash is
    // read as the next token.
    if (prefix == nullptr) {
        ReplaceRawToken(std::move(next));
        return;
    }
    switch (prefix->m_Kind) {
    case PrefixKind::TypedString:
        ParseTypedStringOrChar(prefix->m_Type, std::move(next), token);
        return;
    case PrefixKind::Interval:
        token.Append(next);
        token.SetType(prefix->m_Type);
        ParseIntervalLiteral(token);
        return;
    case PrefixKind::Date:
        token.SetType(prefix->m_Type);
        token.Append(next);
        ParseDateLiteral(token);
        return;
    case PrefixKind::DateAndTime:
        token.SetType(prefix->m_Type);
        token.Append(next);
        ParseDateAndTimeLiteral(token);
        return;
    case PrefixKind::TimeOfDay:
        token.SetType(prefix->m_Type);
        token.Append(next);
        ParseTimeOfDayLiteral(token);
        return;
    case PrefixKind::Bool: {
        token.SetType(prefix->m_Type);
        token.Append(next);
        int const valueType = GetRawToken(next);
        // Takes a single raw token, which covers BOOL#TRUE and BOOL#1. Its value is not checked
        // here; anything else goes back and leaves the literal without one.
        if (valueType == ParseTokenIdentifier || valueType == ParseTokenNumeric)
            token.Append(next);
        else
            ReplaceRawToken(std::move(next));
        return;
    }
    case PrefixKind::Integer:
    case PrefixKind::Real:
        // The type is set before the digits are read, so REAL#5 is a real although it has no
        // decimal point. For integer names reals are switched off: INT#1.5 ends after INT#1.
        token.SetType(prefix->m_Type);
        token.Append(next);
        ParseOptionalSign(token);
        ParseNumericLiteral(token, prefix->m_Kind == PrefixKind::Real);
        return;
    case PrefixKind::None:
        break;
    }
    ReplaceRawToken(std::move(next));
}

void CLogicParseContext::ParseTypedStringOrChar(LogicTokenType type, CLogicToken&& hash, CLogicToken& token)
{
    CLogicToken quote;
    int const quoteType = GetRawToken(quote);
    if (quoteType != kSingleQuote && quoteType != kDoubleQuote) {
        // Two tokens of look-ahead go back, the later one first, which is the order a last-in,
        // first-out pushback needs to hand out the hash before its follower.
        ReplaceRawToken(std::move(quote));
        ReplaceRawToken(std::move(hash));
        return;
    }
    token.Append(hash);
    token.Append(quote);
    ParseString(true, token, type, quoteType);
}

// Works whether or not the first digits are in the token: a plain number arrives with them, a
// prefixed one such as INT#5 without. Throughout, next holds the one raw token that was read but
// not yet used, and each exit returns it.
void CLogicParseContext::ParseNumericLiteral(CLogicToken& token, bool allowReal)
{
    CLogicToken next;
    int type = GetRawToken(next);
    while (IsDigitsOrUnderscore(type)) {
        token.Append(next);
        type = GetRawToken(next);
    }
    if (type == kHash) {
        token.Append(next);
        type = GetRawToken(next);
        // Digits above 9 arrive as identifiers, so 16#1F can be the pieces 1 and F. An identifier
        // counts only when all its characters are hexadecimal; otherwise it goes back whole.
        while (IsDigitsOrUnderscore(type) || IsHexadecimalIdentifier(next)) {
            token.Append(next);
            type = GetRawToken(next);
        }
        ReplaceRawToken(std::move(next));
        return;
    }
    if (!allowReal) {
        ReplaceRawToken(std::move(next));
        return;
    }
    if (type == kFullStop) {
        token.SetType(LogicTokenReal);
        token.Append(next);
        type = GetRawToken(next);
        while (IsDigitsOrUnderscore(type)) {
            token.Append(next);
            type = GetRawToken(next);
        }
    }
    if (next.IsNumberExponent()) {
        token.SetType(LogicTokenReal);
        token.Append(next);
        // The exponent can come as a lone letter, with the sign and digits still to be read as in
        // 1.5E-3, or together with its digits as in E5, which needs nothing more.
        bool const lone = next.Text().size() == 1;
        // Needed in both cases: next has just been appended, and returning it at the end would
        // make the exponent be read twice.
        type = GetRawToken(next);
        if (lone) {
            if (type == kPlus || type == kMinus) {
                token.Append(next);
                type = GetRawToken(next);
            }
            while (type == ParseTokenNumeric) {
                token.Append(next);
                type = GetRawToken(next);
            }
        }
    }
    ReplaceRawToken(std::move(next));
}

void CLogicParseContext::ParseOptionalSign(CLogicToken& token)
{
    CLogicToken next;
    int const type = GetRawToken(next);
    if (type == kPlus || type == kMinus)
        token.Append(next);
    else
        ReplaceRawToken(std::move(next));
}

void CLogicParseContext::ParseIntervalLiteral(CLogicToken& token)
{
    ParseOptionalSign(token);
    CLogicToken next;
    int type = GetRawToken(next);
    // Takes a run of numbers, names, underscores and full stops, so T#1d2h_3.5s is one token. The
    // order and spelling of the units are not checked here.
    while (type == ParseTokenNumeric || type == ParseTokenIdentifier || type == kUnderscore || type == kFullStop) {
        token.Append(next);
        type = GetRawToken(next);
    }
    ReplaceRawToken(std::move(next));
}

void CLogicParseContext::ParseDateLiteral(CLogicToken& token)
{
    ParseTokenSequence(token, kDateSequence, CountOf(kDateSequence));
}

void CLogicParseContext::ParseDateAndTimeLiteral(CLogicToken& token)
{
    ParseTokenSequence(token, kDateAndTimeSequence, CountOf(kDateAndTimeSequence));
}

void CLogicParseContext::ParseTimeOfDayLiteral(CLogicToken& token)
{
    ParseTokenSequence(token, kTimeOfDaySequence, CountOf(kTimeOfDaySequence));
}

// Tokens matched before a mismatch stay in the literal, and the mismatching one goes back:
// D#2024-01 followed by a blank ends there. The date and time helpers above ignore the answer, so
// such a short literal keeps its type.
bool CLogicParseContext::ParseTokenSequence(CLogicToken& token, int const* types, int count)
{
    CLogicToken next;
    for (int i = 0; i < count; ++i) {
        if (GetRawToken(next) != types[i]) {
            ReplaceRawToken(std::move(next));
            return false;
        }
        token.Append(next);
    }
    return true;
}
