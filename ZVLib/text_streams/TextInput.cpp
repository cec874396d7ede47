/*
 * Turns the raw code points of a derived source into the stream that parsers read, with line ends
 * folded to LF and a location for each code point. A read takes from m_PushedBack first; only when
 * that is empty does ReadFromSource call the virtual ReadNextCodePoint, translate the result and
 * advance m_Location. Source position, m_PreviousCodePoint, m_Location and m_PushedBack together
 * form the reading state, so code that moves the reading has to keep the four in step.
 */
#include "TextInput.h"

#include "BinaryOutput.h"
#include "UnicodeCharacter.h"
#include "ZVUtf8.h"

namespace {

constexpr int CodePointLF = 0x0A;
constexpr int CodePointCR = 0x0D;
constexpr int CodePointNEL = 0x85;
constexpr int CodePointLS = 0x2028;
constexpr int CodePointPS = 0x2029;

// Reads code points of input up to the next line feed (not kept), handing each
// to append; false when the input had nothing left.
template <typename Append> bool ReadLineInto(CTextInput& input, bool& lineEnded, Append append)
{
    lineEnded = false;
    int cp = 0;
    if (!input.ReadCodePoint(cp))
        return false;
    // The LF is consumed but not appended. "a\nb" gives "a" with lineEnded true, then "b" with
    // lineEnded false; a lone LF gives one empty line and returns true, and the call after it
    // returns false.
    do {
        if (cp == CodePointLF) {
            lineEnded = true;
            break;
        }
        append(cp);
    } while (input.ReadCodePoint(cp));
    return true;
}

} // namespace

CTextInput::CTextInput()
    : m_pSourceName(nullptr), m_PreviousCodePoint(0), m_TextStartPosition(0), m_bRawLineEnds(false)
{
}

CTextInput::CTextInput(std::string const& name) : CTextInput()
{
    SetName(name);
}

CTextInput::CTextInput(CZVTextLocation const& start) : CTextInput()
{
    // The destructor releases this pointer, just as it does one set by SetName.
    m_pSourceName = start.GetSourceNameRef();
    m_Location = start;
}

CTextInput::~CTextInput()
{
    if (m_pSourceName != nullptr)
        m_pSourceName->Release();
}

void CTextInput::IncrementPosition(int cp)
{
    m_Location.IncrementByCodePoint(cp);
}

void CTextInput::Close()
{
}

// For CR LF the CR is delivered as LF at once, and the LF is dropped on the following call.
// "a\r\nb" arrives as a, LF, b, and "\r\n\n" as two LFs, because the second LF follows an LF and
// not a CR.
bool CTextInput::ReadFromSource(int& cp)
{
    int raw = 0;
    if (!ReadNextCodePoint(raw))
        return false;
    if (!m_bRawLineEnds) {
        // The CR before this LF has already produced the line end.
        if (m_PreviousCodePoint == CodePointCR && raw == CodePointLF) {
            if (!ReadNextCodePoint(raw))
                return false;
        }
        // Stored before translation: once raw has become LF, the next call could no longer tell
        // that a CR came before.
        m_PreviousCodePoint = raw;
        if (raw == CodePointCR || raw == CodePointNEL || raw == CodePointLS || raw == CodePointPS)
            raw = CodePointLF;
    } else {
        m_PreviousCodePoint = raw;
    }
    // Runs after the source has moved, which an override of IncrementPosition may rely on, and
    // gets the translated value, so that a CR counts as a line end.
    IncrementPosition(raw);
    cp = raw;
    return true;
}

bool CTextInput::ReadCodePoint(int& cp)
{
    // Pushed-back code points were translated and counted when first read, so they bypass
    // ReadFromSource and leave m_Location alone.
    if (!m_PushedBack.empty()) {
        cp = m_PushedBack.back().m_CodePoint;
        m_PushedBack.pop_back();
        return true;
    }
    return ReadFromSource(cp);
}

bool CTextInput::ReadCodePoint(UnicodeCharacter& c)
{
    int cp = 0;
    if (!ReadCodePoint(cp))
        return false;
    c.SetCodePoint(cp);
    return true;
}

bool CTextInput::ReadCodePointWithLocation(int& cp, CZVTextLocation& where)
{
    if (!m_PushedBack.empty()) {
        CharacterAndLocation& last = m_PushedBack.back();
        cp = last.m_CodePoint;
        where = std::move(last.m_Location);
        m_PushedBack.pop_back();
        return true;
    }
    where = m_Location;
    // The location is copied before this call because ReadFromSource moves m_Location past the
    // code point.
    return ReadFromSource(cp);
}

bool CTextInput::ReadCodePointWithLocation(UnicodeCharacter& c, CZVTextLocation& where)
{
    int cp = 0;
    if (!ReadCodePointWithLocation(cp, where))
        return false;
    c.SetCodePoint(cp);
    return true;
}

void CTextInput::ReplaceCodePoint(int cp, CZVTextLocation const& where)
{
    // To unread "ab", push b first and then a. The source and m_Location stay where they are.
    m_PushedBack.push_back(CharacterAndLocation{cp, where});
}

void CTextInput::ReplaceCodePoint(UnicodeCharacter const& c, CZVTextLocation const& where)
{
    ReplaceCodePoint(c.GetCodePoint(), where);
}

bool CTextInput::ReadLine(std::string& line, bool& lineEnded)
{
    line.clear();
    return ReadLineInto(*this, lineEnded, [&line](int cp) { zv_append_codepoint_to_zvstring(cp, line); });
}

bool CTextInput::ReadLine(std::u32string& line, bool& lineEnded)
{
    line.clear();
    return ReadLineInto(*this, lineEnded, [&line](int cp) { line.push_back(static_cast<char32_t>(cp)); });
}

void CTextInput::ReadAllInput(std::string& text)
{
    text.clear();
    int cp = 0;
    while (ReadCodePoint(cp))
        zv_append_codepoint_to_zvstring(cp, text);
}

int CTextInput::GetLineCount()
{
    // Counting must not disturb the caller's reading: everything that reading
    // changes (source position, location, previous code point, pushed-back
    // code points) is put back afterwards.
    Position saved;
    SavePosition(saved);
    int lines = 0;
    int cp = 0;
    bool inLine = false;
    while (ReadCodePoint(cp)) {
        if (cp == CodePointLF) {
            ++lines;
            inLine = false;
        } else {
            inLine = true;
        }
    }
    // Counts a last line that has no LF: "a\nb" gives 2, "a\n" gives 1.
    if (inLine)
        ++lines;
    RestorePosition(saved);
    return lines;
}

std::string_view CTextInput::GetMemoryText() const
{
    // The null data pointer is what makes BeginDirectScan refuse.
    return {};
}

bool CTextInput::BeginDirectScan(std::string_view& text, long long& position) const
{
    // A scan over the stored bytes would miss pushed-back code points and would not match raw
    // line-end mode.
    if (m_bRawLineEnds || !m_PushedBack.empty())
        return false;
    text = GetMemoryText();
    position = Tell();
    if (text.data() == nullptr || position < 0 || position > static_cast<long long>(text.size()))
        return false;
    // After the CR of "a\r\nb" Tell gives 2, where the LF stands, so the scan starts at 3. The
    // input itself is not moved here.
    if (m_PreviousCodePoint == CodePointCR && position < static_cast<long long>(text.size()) &&
        text[static_cast<size_t>(position)] == '\n')
        ++position;
    return true;
}

void CTextInput::EndDirectScan(long long position, CZVTextLocation const& where, int32_t last)
{
    Seek(position);
    m_Location = where;
    // Passing a CR as last lets the next ordinary read drop the LF that completes the pair.
    m_PreviousCodePoint = last;
    m_PushedBack.clear();
}

void CTextInput::SetName(std::string const& name)
{
    if (m_pSourceName != nullptr)
        m_pSourceName->Release();
    m_pSourceName = new CZVTextLocationSourceName(name);
    m_pSourceName->AddRef();
    m_Location.SetSourceName(m_pSourceName);
}

void CTextInput::GetName(std::string& name) const
{
    if (m_pSourceName != nullptr)
        name = m_pSourceName->GetName();
    else
        name.clear();
}

void CTextInput::ResetPosition()
{
    Seek(m_TextStartPosition);
    m_PushedBack.clear();
    m_Location.Reset();
}

void CTextInput::SavePosition(Position& position) const
{
    position.m_SourcePosition = Tell();
    position.m_PreviousCodePoint = m_PreviousCodePoint;
    position.m_Location = m_Location;
    position.m_PushedBack = m_PushedBack;
}

void CTextInput::RestorePosition(Position const& position)
{
    // Seek comes first because an override may set the current location itself; the saved one must
    // win.
    Seek(position.m_SourcePosition);
    m_PreviousCodePoint = position.m_PreviousCodePoint;
    m_Location = position.m_Location;
    m_PushedBack = position.m_PushedBack;
}

CBinaryOutput& operator<<(CBinaryOutput& out, CTextInput& text)
{
    int cp = 0;
    while (text.ReadCodePoint(cp))
        out.WriteUTFCharacter(cp);
    // Written even when the text yields nothing, so that a reader of the block finds its end.
    unsigned char const terminator = 0;
    out.Write(&terminator, 1);
    return out;
}
