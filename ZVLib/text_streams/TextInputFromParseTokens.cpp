/*
 * Joins slices of token texts into one text while keeping each slice's own source location.
 * AddToken gives each slice its offset in the combined text, and m_Current with m_OffsetInSlice
 * marks the next byte to read. ReadNextCodePoint steps to the following slice as soon as one is
 * used up, and IncrementPosition, which the base class calls afterwards, depends on that.
 */
#include "TextInputFromParseTokens.h"

#include "ParseToken.h"
#include "ZVUtf8.h"

#include <limits>

namespace {

// Stands for no current slice: nothing added yet, or reading has passed the last one.
constexpr size_t NoSlice = std::numeric_limits<size_t>::max();

} // namespace

TextInputFromParseTokens::TextInputFromParseTokens() : m_Current(NoSlice), m_OffsetInSlice(0)
{
}

void TextInputFromParseTokens::AddToken(CParseToken const& token)
{
    AddToken(token, 0, static_cast<unsigned>(token.Text().size()));
}

void TextInputFromParseTokens::AddToken(CParseToken const& token, unsigned start, unsigned length)
{
    std::string const& text = token.Text();
    if (start > text.size())
        start = static_cast<unsigned>(text.size());
    // Compared with what remains, since start + length could overflow. With 10 bytes of text,
    // start 7 and length 9 are cut to 3 bytes.
    if (length > text.size() - start)
        length = static_cast<unsigned>(text.size() - start);
    if (length == 0)
        return;

    // Offsets run on without gaps: slices of 5 and 3 bytes get offsets 0 and 5.
    TokenInfo slice{&token, start, length, 0, token.Location().GetStart()};
    if (!m_Slices.empty())
        slice.m_Offset = m_Slices.back().m_Offset + m_Slices.back().m_Length;
    // The slice begins where its first byte stands in the source.
    char const* p = text.data();
    char const* const sliceStart = text.data() + start;
    while (p < sliceStart)
        slice.m_Location.IncrementByCodePoint(zv_codepoint_from_zvchar(p, sliceStart));

    m_Slices.push_back(std::move(slice));
    // Only the first slice starts the reading. One added after the reading has run off the end is
    // reached only through Seek.
    if (m_Slices.size() == 1) {
        m_Current = 0;
        m_OffsetInSlice = 0;
        SetCurrentLocation(m_Slices.front().m_Location);
    }
}

long long TextInputFromParseTokens::Tell() const
{
    if (m_Current == NoSlice)
        return -1;
    return static_cast<long long>(m_Slices[m_Current].m_Offset) + m_OffsetInSlice;
}

void TextInputFromParseTokens::Seek(long long position)
{
    // Stays in force for a negative position, so the -1 that Tell gives at the end leads back to
    // the end.
    m_Current = NoSlice;
    m_OffsetInSlice = 0;
    if (position < 0)
        return;
    for (size_t i = 0; i < m_Slices.size(); ++i) {
        TokenInfo const& slice = m_Slices[i];
        // With slices of 5 and 3 bytes, position 5 skips the first and selects the second at
        // offset 0; position 8 finds none.
        if (static_cast<long long>(slice.m_Offset) + slice.m_Length <= position)
            continue;
        m_Current = i;
        m_OffsetInSlice = position > slice.m_Offset ? static_cast<unsigned>(position - slice.m_Offset) : 0;
        SetCurrentLocation(LocationInSlice(slice, m_OffsetInSlice));
        return;
    }
}

bool TextInputFromParseTokens::ReadNextCodePoint(int& cp)
{
    cp = 0;
    bool read = false;
    if (m_Current != NoSlice) {
        TokenInfo const& slice = m_Slices[m_Current];
        std::string const& text = slice.m_pToken->Text();
        // Bounded by the token's text too, in case it was shortened since.
        size_t const available = slice.m_Start < text.size() ? text.size() - slice.m_Start : 0;
        unsigned const length = available < slice.m_Length ? static_cast<unsigned>(available) : slice.m_Length;
        if (m_OffsetInSlice < length) {
            char const* const base = text.data() + slice.m_Start;
            char const* p = base + m_OffsetInSlice;
            cp = zv_codepoint_from_zvchar(p, base + length);
            m_OffsetInSlice = static_cast<unsigned>(p - base);
            read = true;
        }
        // A token text that has become shorter ends its slice early; setting the full length lets
        // the loop below move on.
        if (m_OffsetInSlice >= length)
            m_OffsetInSlice = slice.m_Length;
    }
    while (m_Current != NoSlice && m_OffsetInSlice >= m_Slices[m_Current].m_Length) {
        ++m_Current;
        m_OffsetInSlice = 0;
        if (m_Current >= m_Slices.size())
            m_Current = NoSlice;
        else
            SetCurrentLocation(m_Slices[m_Current].m_Location);
    }
    return read;
}

// ReadNextCodePoint has already moved on when this runs, so offset 0 means that the code point
// just read was the last of its slice.
void TextInputFromParseTokens::IncrementPosition(int cp)
{
    // Entering a slice: its first character stands at the slice's own place.
    if (m_Current != NoSlice && m_OffsetInSlice == 0)
        SetCurrentLocation(m_Slices[m_Current].m_Location);
    else
        m_Location.IncrementByCodePoint(cp);
}

CZVTextLocation TextInputFromParseTokens::LocationInSlice(TokenInfo const& slice, unsigned offset) const
{
    CZVTextLocation where = slice.m_Location;
    std::string const& text = slice.m_pToken->Text();
    if (slice.m_Start >= text.size())
        return where;
    size_t const available = text.size() - slice.m_Start;
    char const* p = text.data() + slice.m_Start;
    char const* const end = p + (offset < available ? offset : available);
    // The offset counts bytes but a location advances by code points, so the text is decoded again
    // from the start of the slice.
    while (p < end)
        where.IncrementByCodePoint(zv_codepoint_from_zvchar(p, end));
    return where;
}
