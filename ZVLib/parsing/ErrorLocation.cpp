/*
 * Writes error locations as text and tests whether a line and column fall inside a range. The text
 * and range kinds turn the formatter's result into the length really present in the buffer through
 * LengthWritten, so callers can append right after it. The null cases leave an empty string.
 */
#include "ErrorLocation.h"

#include "ZVString.h"

#include <cstring>

namespace {

// zv_sprintf reports a cut text with a marker instead of a length; callers of
// PrintLocation need the length of what is in the buffer.
unsigned int LengthWritten(unsigned result, char* buffer, unsigned int size)
{
    // This test comes first so that the error marker is never taken for a length.
    if (result == ZV_SPRINTF_ENCODING_ERROR) {
        buffer[0] = 0;
        return 0;
    }
    if (result >= size)
        return static_cast<unsigned int>(strnlen(buffer, size));
    return result;
}

} // namespace

unsigned int ErrorLocationNull::PrintLocation(char* buffer, unsigned int size) const
{
    if (size > 0)
        buffer[0] = 0;
    return 0;
}

unsigned int ErrorLocationString::PrintLocation(char* buffer, unsigned int size) const
{
    // With no bytes at all there is no room even for the terminating zero.
    if (size == 0)
        return 0;
    if (!m_pText) {
        buffer[0] = 0;
        return 0;
    }
    return LengthWritten(zv_sprintf(buffer, size, "%s", m_pText), buffer, size);
}

CErrorLocationTextRange::CErrorLocationTextRange(CZVTextLocation const& start, CZVTextLocation const& end)
    : m_Start(start), m_End(end)
{
}

unsigned int CErrorLocationTextRange::PrintLocation(char* buffer, unsigned int size) const
{
    if (size == 0)
        return 0;
    // The null range of compiler-made items has no place to name.
    if (IsNull()) {
        buffer[0] = 0;
        return 0;
    }
    // Gives, for example, "Main(12,5-9)". The null check above must stay ahead of this, as the
    // name is passed to %s.
    unsigned const result = zv_sprintf(buffer, size, "%s(%u,%u-%u)", m_Start.GetSourceNamePtr(),
                                       static_cast<unsigned>(m_Start.GetLine()),
                                       static_cast<unsigned>(m_Start.GetColumn()),
                                       static_cast<unsigned>(m_End.GetColumn()));
    return LengthWritten(result, buffer, size);
}

bool CErrorLocationTextRange::IsNull() const { return m_Start.GetSourceNamePtr() == nullptr; }

bool CErrorLocationTextRange::IsLineInLocation(int line) const
{
    return m_Start.GetLine() <= line && line <= m_End.GetLine();
}

bool CErrorLocationTextRange::IsLineAndColumnInLocation(int line, int column) const
{
    if (!IsLineInLocation(line))
        return false;
    if (m_Start.GetLine() == m_End.GetLine())
        return m_Start.GetColumn() <= column && column <= m_End.GetColumn();
    if (line == m_Start.GetLine())
        return column >= m_Start.GetColumn();
    if (line == m_End.GetLine())
        return column <= m_End.GetColumn();
    return true;
}
