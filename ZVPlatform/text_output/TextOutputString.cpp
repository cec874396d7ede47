#include "TextOutputString.h"

#include "ZVUtf8.h"

#include <utility>

namespace {

// SetMaxLength reserves room for the text up to this size; a larger limit
// (such as "no limit") must not allocate gigabytes up front.
constexpr unsigned MaxReserve = 1u << 20;

} // namespace

CTextOutputString::CTextOutputString() : m_MaxLines(0x7fffffff), m_MaxLength(0xFFFFFFFFu), m_bTruncated(false) {}

CTextOutputString::~CTextOutputString() = default;

void CTextOutputString::SetMaxLength(unsigned max)
{
    m_MaxLength = max;
    m_Text.reserve(max < MaxReserve ? max : MaxReserve);
}

bool CTextOutputString::WriteCodePoint(int cp)
{
    if (m_Location.GetLine() <= m_MaxLines) {
        if (m_Text.size() < m_MaxLength) {
            zv_append_codepoint_to_zvstring(cp, m_Text);
        } else if (!m_bTruncated) {
            m_Text += "...";
            m_bTruncated = true;
        }
    } else if (!m_bTruncated) {
        for (int32_t i = 0; i < m_IndentLevel; ++i)
            m_Text += '\t';
        m_Text += "...";
        m_bTruncated = true;
    }
    return true;
}

std::string CTextOutputString::MoveString()
{
    std::string text = std::move(m_Text);
    m_Text.clear();
    m_Location.Reset();
    return text;
}

void CTextOutputString::Clear()
{
    m_Text.clear();
    m_bTruncated = false;
    m_Location.Reset();
}
