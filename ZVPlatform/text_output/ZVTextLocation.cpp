/*
 * Tracks line and column while text is read or written and shares source names by reference count.
 * A location with a name owns one reference: copies add one, moves hand it over with the count
 * unchanged, and the destructor gives it back.
 */
#include "ZVTextLocation.h"

#include "ZVString.h"

CZVTextLocationSourceName::CZVTextLocationSourceName(std::string const& name)
    : m_Name(name), m_RefCount(0)
{
}

CZVTextLocation::CZVTextLocation()
    : m_TabWidth(TabWidth), m_Line(1), m_Column(1), m_CharacterCount(0), m_pSourceName(nullptr)
{
}

CZVTextLocation::CZVTextLocation(CZVTextLocationSourceName* name)
    : m_TabWidth(TabWidth), m_Line(1), m_Column(1), m_CharacterCount(0), m_pSourceName(name)
{
    if (m_pSourceName)
        m_pSourceName->AddRef();
}

CZVTextLocation::CZVTextLocation(CZVTextLocation&& other) noexcept
    : m_TabWidth(TabWidth),
      m_Line(other.m_Line),
      m_Column(other.m_Column),
      m_CharacterCount(other.m_CharacterCount),
      m_pSourceName(other.m_pSourceName)
{
    // Cleared so that the other's destructor does not release the reference taken over here; Reset
    // leaves the name alone.
    other.m_pSourceName = nullptr;
    other.Reset();
}

CZVTextLocation& CZVTextLocation::operator=(CZVTextLocation&& other) noexcept
{
    if (this == &other)
        return *this;
    m_TabWidth = TabWidth;
    m_Line = other.m_Line;
    m_Column = other.m_Column;
    m_CharacterCount = other.m_CharacterCount;
    // If both locations share one name, its count is at least 2, so this Release cannot delete the
    // object taken over next.
    if (m_pSourceName)
        m_pSourceName->Release();
    m_pSourceName = other.m_pSourceName;
    other.m_pSourceName = nullptr;
    other.Reset();
    return *this;
}

void CZVTextLocation::GetSourceName(std::string& out) const
{
    if (m_pSourceName)
        out = m_pSourceName->GetName();
    else
        out.clear();
}

char const* CZVTextLocation::GetSourceNamePtr() const
{
    return m_pSourceName ? m_pSourceName->GetName().c_str() : nullptr;
}

CZVTextLocationSourceName* CZVTextLocation::GetSourceNameRef() const
{
    if (m_pSourceName)
        m_pSourceName->AddRef();
    return m_pSourceName;
}

void CZVTextLocation::Reset()
{
    m_Line = 1;
    m_Column = 1;
    m_CharacterCount = 0;
}

void CZVTextLocation::IncrementByCodePoint(int cp)
{
    if (cp == '\n') {
        ++m_Line;
        m_Column = 1;
        m_CharacterCount = 0;
        return;
    }
    // Columns 1 to 4 all lead to 5: from column 3 the step is 4 - 2 % 4 = 2. The character count
    // below still rises by only 1.
    if (cp == '\t')
        m_Column += m_TabWidth - (m_Column - 1) % m_TabWidth;
    else
        ++m_Column;
    ++m_CharacterCount;
}

int CZVTextLocation::PrintLocation(char* buf) const
{
    unsigned const size = 512;
    unsigned length;
    if (m_pSourceName)
        length = zv_sprintf(buf, size, "%s(%d,%d)", m_pSourceName->GetName().c_str(), m_Line, m_Column);
    else
        length = zv_sprintf(buf, size, "NoFile(%d,%d)", m_Line, m_Column);
    // A very long source name is cut: the buffer then holds size - 1 bytes.
    if (length == ZV_SPRINTF_TRUNCATED)
        return int(size - 1);
    // The buffer may lack a terminator after an encoding error, so it is made an empty string.
    if (length == ZV_SPRINTF_ENCODING_ERROR) {
        buf[0] = '\0';
        return 0;
    }
    return int(length);
}
