// The token reader's fast road. The lexer (CLogicParseContext) builds each
// token out of the shared tokenizer's raw tokens, which pull the text one code
// point at a time through the text input. For a text held in memory as UTF-8
// the reader scans the common tokens (names, keywords, decimal numbers,
// operators) straight from its bytes, and leaves the rest (comments,
// pragmas, strings, typed and based literals, anything beyond ASCII) to the
// lexer; after such a token it drops the lexer's look-ahead and goes on from
// the bytes after the token. Both roads give the same tokens, positions and
// text input state.
#include "LogicParseContextEx.h"

#include "TextInput.h"

#include <algorithm>

namespace {

constexpr int kEnd = -1;

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsNameCharacter(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsDigitOrUnderscore(int c) { return IsDigit(c) || c == '_'; }

// The byte at offset as 0 to 255, kEnd past the text.
int ByteAt(std::string_view text, size_t offset)
{
    return offset < text.size() ? static_cast<unsigned char>(text[offset]) : kEnd;
}

size_t SkipWhile(std::string_view text, size_t offset, bool (*keep)(int))
{
    while (offset < text.size() && keep(static_cast<unsigned char>(text[offset])))
        ++offset;
    return offset;
}

// A following byte the lexer's look-ahead would not just read and give back:
// a NUL is consumed (it ends the text for the raw tokenizer, and that end is
// not pushed back), a byte above ASCII may start a letter or a line end.
bool LookAheadIsSpecial(int c) { return c == 0 || c >= 0x80; }

// The end offset in text of a token that the lexer read from offset, or npos
// when its text is not there: line ends arrive in a token as LF (from CR, CR
// LF, NEL, LS or PS), everything else byte for byte.
size_t TokenEnd(std::string_view text, size_t offset, std::string const& token)
{
    size_t at = offset;
    for (size_t i = 0; i < token.size(); ++i) {
        if (at >= text.size())
            return std::string_view::npos;
        if (token[i] != '\n') {
            if (text[at] != token[i])
                return std::string_view::npos;
            ++at;
        } else if (text[at] == '\n') {
            ++at;
        } else if (text[at] == '\r') {
            ++at;
            // The LF of a CR LF pair is skipped when the next code point is read.
            if (i + 1 < token.size() && at < text.size() && text[at] == '\n')
                ++at;
        } else if (text.substr(at, 2) == "\xC2\x85") {
            at += 2;
        } else if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9") {
            at += 3;
        } else {
            return std::string_view::npos;
        }
    }
    return at;
}


// Whether the lexer, reading a given-back token of type again (a keyword
// goes back as an identifier) with next the byte after it, could make
// another token of it: it completes the token again with a look at what
// follows.
bool RereadNeedsLexer(int type, int next)
{
    bool const special = LookAheadIsSpecial(next);
    switch (type) {
    case ParseTokenIdentifier:
    case '_':
        return special || IsNameCharacter(next) || next == '#';
    case '(':
    case '*':
        return special || next == '*';
    case ':':
        return special || next == '=';
    case '=':
        return special || next == '>';
    case '/':
        return special || next == '/';
    case ParseTokenWhitespace:
    case ParseTokenEndOfLine:
    case ParseTokenNumeric:
    case '\'':
    case '"':
    case '%':
    case '{':
        return true;
    default:
        // No look-ahead: a NUL after the token stays unread.
        return false;
    }
}

// The shapes of the keywords: length, first and last character (letters
// ignoring case). A name of no keyword's shape skips the keyword table.
class KeywordShapes {
public:
    KeywordShapes()
    {
        for (int i = 0; i < CLogicToken::GetTokenCount(); ++i) {
            std::string_view const keyword = CLogicToken::GetTokenInformation(i)->m_pKeyword;
            m_Shapes[Length(keyword.size())][Slot(keyword.front())][Slot(keyword.back())] = true;
        }
    }
    bool MayBeKeyword(std::string_view name) const
    {
        return !name.empty() && m_Shapes[Length(name.size())][Slot(name.front())][Slot(name.back())];
    }

private:
    static constexpr size_t kLongest = 31;
    static size_t Length(size_t length) { return length < kLongest ? length : kLongest; }
    static int Slot(char c)
    {
        if (c >= 'a' && c <= 'z')
            return c - 'a';
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        return 26;
    }
    bool m_Shapes[kLongest + 1][27][27] = {};
};

bool MayBeKeyword(std::string_view name)
{
    static KeywordShapes const shapes;
    return shapes.MayBeKeyword(name);
}

} // namespace

int CLogicParseContextEx::NextLexerToken(CLogicToken& token)
{
    std::string_view text;
    long long position = 0;
    bool const direct = GetSource()->BeginDirectScan(text, position);
    if (m_bHeldToken) {
        if (direct && GetPushedBackCount() == 0 && ReadHeldToken(token, text, position))
            return token.Type();
        PassHeldTokenToLexer();
    }
    size_t const pushed = GetPushedBackCount();
    if (!direct || pushed > 1)
        return GetNextLogicTokenAfterWhitespace(token);
    if (pushed == 1)
        return ReadPushedBack(token, text, position);
    return ScanDirect(token, text, position);
}

void CLogicParseContextEx::ReplaceToken(CLogicToken&& token)
{
    // The lexer turns a keyword given back into an identifier and finds the
    // keyword again when reading it; one whose code or text were changed
    // since it was read is left to it.
    LogicTokenInformation const* const keyword = token.GetKeywordInformation();
    bool const plain =
        keyword == nullptr || (keyword->m_Type == token.Type() && token.EqualIdentifier(keyword->m_pKeyword));
    if (!m_bHeldToken && plain && GetPushedBackCount() == 0) {
        // The lexer drops an end-of-input token given back.
        if (token.Type() != ParseTokenEOF) {
            m_HeldToken = std::move(token);
            m_bHeldToken = true;
            m_bHeldTokenReread = false;
        }
        return;
    }
    PassHeldTokenToLexer();
    CLogicParseContext::ReplaceToken(std::move(token));
}

int CLogicParseContextEx::PeekTokenType()
{
    std::string_view text;
    long long position = 0;
    if (m_bHeldToken && GetPushedBackCount() == 0 && GetNewLineIsWhitespace() &&
        (m_bHeldTokenReread || (GetSource()->BeginDirectScan(text, position) && RereadHeldToken(text, position))))
        return m_HeldToken.Type();
    if (m_bHeldToken) {
        CLogicToken token;
        int const type = GetToken(token);
        ReplaceToken(std::move(token));
        return type;
    }
    // Read straight into the free slot of the held token, as reading a token
    // and giving it back would leave it.
    int const type = GetToken(m_HeldToken);
    LogicTokenInformation const* const keyword = m_HeldToken.GetKeywordInformation();
    bool const plain = keyword == nullptr ||
                       (keyword->m_Type == m_HeldToken.Type() && m_HeldToken.EqualIdentifier(keyword->m_pKeyword));
    if (plain && GetPushedBackCount() == 0) {
        // The lexer drops an end-of-input token given back.
        if (type != ParseTokenEOF) {
            m_bHeldToken = true;
            m_bHeldTokenReread = false;
        }
        return type;
    }
    CLogicParseContext::ReplaceToken(std::move(m_HeldToken));
    return type;
}

void CLogicParseContextEx::PassHeldTokenToLexer()
{
    if (!m_bHeldToken)
        return;
    m_bHeldToken = false;
    CLogicParseContext::ReplaceToken(std::move(m_HeldToken));
}

void CLogicParseContextEx::SaveState(ParseState& state)
{
    // The state the lexer would save had it been given the held token: the
    // token stays held for the reading that follows.
    CLogicParseContext::SaveState(state);
    if (m_bHeldToken) {
        state.m_Tokens.push_back(m_HeldToken);
        if (m_HeldToken.GetKeywordInformation() != nullptr)
            state.m_Tokens.back().SetType(ParseTokenIdentifier);
    }
}

void CLogicParseContextEx::RestoreState(ParseState const& state)
{
    m_bHeldToken = false;
    CLogicParseContext::RestoreState(state);
}

void CLogicParseContextEx::SetScannedToken(CLogicToken& token, int type, std::string_view text,
                                           CZVTextLocation& where)
{
    // A keyword row or a cleared terminated flag goes only with a new token.
    if (token.GetKeywordInformation() != nullptr || !token.IsTerminated())
        token = CLogicToken();
    token.SetType(type);
    m_ScannedText.assign(text);
    token.SetText(m_ScannedText);
    m_ScannedRange.SetStart(where);
    where.IncrementByOffset(static_cast<int>(text.size()));
    m_ScannedRange.SetEnd(where);
    token.SetLocation(m_ScannedRange);
}


// The one token in the lexer's list, the text input at the bytes after it.
int CLogicParseContextEx::ReadPushedBack(CLogicToken& token, std::string_view text, long long position)
{
    CParseToken pushed;
    GetNextToken(pushed);
    int const type = pushed.Type();
    if (RereadNeedsLexer(type, ByteAt(text, static_cast<size_t>(position)))) {
        CParseContext::ReplaceToken(std::move(pushed));
        return GetNextLogicTokenAfterWhitespace(token);
    }
    if (token.GetKeywordInformation() != nullptr)
        token = CLogicToken();
    token.CParseToken::operator=(std::move(pushed));
    if (type == ParseTokenIdentifier || type == '_') {
        token.SetType(ParseTokenIdentifier);
        if (MayBeKeyword(token.Text()))
            token.TranslateKeywordToken();
    }
    return token.Type();
}

// The held token read again in place, the text input at the bytes after it;
// false when the lexer must read it.
bool CLogicParseContextEx::RereadHeldToken(std::string_view text, long long position)
{
    if (m_bHeldTokenReread)
        return true;
    bool const keyword = m_HeldToken.GetKeywordInformation() != nullptr;
    int const type = keyword ? ParseTokenIdentifier : m_HeldToken.Type();
    if (RereadNeedsLexer(type, ByteAt(text, static_cast<size_t>(position))))
        return false;
    // A keyword keeps its row: its text finds the same one.
    if ((type == ParseTokenIdentifier || type == '_') && !keyword) {
        m_HeldToken.SetType(ParseTokenIdentifier);
        if (MayBeKeyword(m_HeldToken.Text()))
            m_HeldToken.TranslateKeywordToken();
    }
    m_bHeldTokenReread = true;
    return true;
}

bool CLogicParseContextEx::ReadHeldToken(CLogicToken& token, std::string_view text, long long position)
{
    if (!RereadHeldToken(text, position))
        return false;
    token = std::move(m_HeldToken);
    m_bHeldToken = false;
    return true;
}

int CLogicParseContextEx::ScanDirect(CLogicToken& token, std::string_view text, long long position)
{
    CTextInput* const input = GetSource();
    size_t const size = text.size();
    size_t start = static_cast<size_t>(position);
    CZVTextLocation where = input->GetCurrentLocation();
    // The last raw code point read; only a CR matters (its LF is skipped).
    int last = 0;
    // Line ends that are tokens (Instruction List) are the lexer's to read.
    bool const lineEndIsWhitespace = GetNewLineIsWhitespace();
    for (; start < size; ++start) {
        char const c = text[start];
        if (!lineEndIsWhitespace && (c == '\n' || c == '\r'))
            break;
        if (c == ' ') {
            // A run of spaces moves the column once.
            size_t const from = start;
            while (start + 1 < size && text[start + 1] == ' ')
                ++start;
            where.IncrementByOffset(static_cast<int>(start + 1 - from));
        } else if (c == '\t') {
            where.IncrementByCodePoint(c);
        } else if (c == '\n') {
            if (last != '\r')
                where.IncrementByCodePoint('\n');
        } else if (c == '\r') {
            where.IncrementByCodePoint('\n');
        } else {
            break;
        }
        last = c;
    }
    if (start >= size) {
        SetScannedToken(token, ParseTokenEOF, std::string_view(), where);
        input->EndDirectScan(static_cast<long long>(start), where, last);
        return ParseTokenEOF;
    }

    int const c = static_cast<unsigned char>(text[start]);
    int const next = ByteAt(text, start + 1);
    size_t end = start + 1;
    int type = c;
    bool byLexer = false;
    if (IsLetter(c) || c == '_') {
        end = SkipWhile(text, start + 1, IsNameCharacter);
        int const after = ByteAt(text, end);
        byLexer = LookAheadIsSpecial(after) || after == '#';
        type = ParseTokenIdentifier;
    } else if (IsDigit(c)) {
        end = SkipWhile(text, start + 1, IsDigitOrUnderscore);
        type = LogicTokenInteger;
        int after = ByteAt(text, end);
        if (after == '.' && ByteAt(text, end + 1) != '.') {
            type = LogicTokenReal;
            end = SkipWhile(text, end + 1, IsDigitOrUnderscore);
            after = ByteAt(text, end);
            // A letter may be an exponent.
            byLexer = LookAheadIsSpecial(after) || IsLetter(after);
        } else {
            byLexer = LookAheadIsSpecial(after) || IsLetter(after) || after == '#';
        }
    } else {
        switch (c) {
        case '(':
            byLexer = next == '*' || next == 0;
            break;
        case '*':
            byLexer = next == 0;
            if (next == '*') {
                type = LogicTokenPower;
                end = start + 2;
            }
            break;
        case ':':
            byLexer = next == 0;
            if (next == '=') {
                type = LogicTokenAssign;
                end = start + 2;
            }
            break;
        case '=':
            byLexer = next == 0;
            // ">=" after "=" is one token of its own.
            if (next == '>' && ByteAt(text, start + 2) != '=') {
                type = LogicTokenOutputAssign;
                end = start + 2;
            }
            break;
        case '/':
            byLexer = next == '/' || next == 0;
            break;
        case '.':
            if (next == '.') {
                bool const ellipsis = ByteAt(text, start + 2) == '.';
                type = ellipsis ? ParseTokenEllipsis : ParseTokenRange;
                end = start + (ellipsis ? 3 : 2);
            }
            break;
        case '!':
            if (next == '=') {
                type = ParseTokenNotEqual;
                end = start + 2;
            }
            break;
        case '<':
            if (next == '=' || next == '>') {
                type = next == '=' ? ParseTokenLessEqual : ParseTokenNotEqual;
                end = start + 2;
            }
            break;
        case '>':
            if (next == '=') {
                type = ParseTokenGreaterEqual;
                end = start + 2;
            }
            break;
        case '\'':
        case '"':
        case '%':
        case '{':
            byLexer = true;
            break;
        default:
            // Control characters, NUL, DEL and everything beyond ASCII.
            byLexer = c < 33 || c > 126;
            break;
        }
    }
    if (byLexer)
        return ReadByLexer(token, text, static_cast<long long>(start), where, last);

    std::string_view const scanned = text.substr(start, end - start);
    SetScannedToken(token, type, scanned, where);
    input->EndDirectScan(static_cast<long long>(end), where, text[end - 1]);
    if (type == ParseTokenIdentifier && MayBeKeyword(scanned))
        token.TranslateKeywordToken();
    return token.Type();
}

// The lexer reads the token at position; when its text is the text there,
// its look-ahead is dropped and reading goes on from the bytes after it. A
// token cut short by the end (or a NUL) leaves the input as the lexer did.
int CLogicParseContextEx::ReadByLexer(CLogicToken& token, std::string_view text, long long position,
                                      CZVTextLocation const& where, int last)
{
    CTextInput* const input = GetSource();
    input->EndDirectScan(position, where, last);
    int const type = GetNextLogicTokenAfterWhitespace(token);
    if (type == ParseTokenEOF || !token.IsTerminated())
        return type;
    size_t const end = TokenEnd(text, static_cast<size_t>(position), token.Text());
    if (end == std::string_view::npos)
        return type;
    // A NUL the look-ahead read is gone for good: the raw tokenizer's end of
    // text that it gave is never pushed back.
    size_t const reached = std::min(static_cast<size_t>(std::max(input->Tell(), 0LL)), text.size());
    if (reached > end && text.substr(end, reached - end).find('\0') != std::string_view::npos)
        return type;
    CParseToken lookAhead;
    for (size_t n = GetPushedBackCount(); n > 0; --n)
        GetNextToken(lookAhead);
    input->EndDirectScan(static_cast<long long>(end), token.Location().GetEnd(),
                         static_cast<unsigned char>(text[end - 1]));
    return type;
}
