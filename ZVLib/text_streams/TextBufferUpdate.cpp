#include "TextBufferUpdate.h"

CTextBufferUpdate::CTextBufferUpdate() = default;

void CTextBufferUpdate::Append()
{
    m_Lines.emplace_back();
}

CTextBufferUpdate::Line& CTextBufferUpdate::Back()
{
    // A caller that assigns through Back() before any Append() gets a line to
    // write into rather than undefined behaviour.
    if (m_Lines.empty())
        Append();
    return m_Lines.back();
}
