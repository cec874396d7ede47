/*
 * Turns window offsets into offsets of the underlying frame after checking them against the
 * window's own length.
 */
#include "IORxFrameWindow.h"

#include <stdexcept>

namespace {

// Runs while m_Offset is initialised, which precedes m_Length in declaration order, so the length
// subtraction cannot wrap. An offset equal to the frame length passes and gives an empty rest.
unsigned int CheckedStart(IORxFrame const& frame, unsigned int offset)
{
    if (offset > frame.GetLength())
        throw std::out_of_range("Offset outside of buffer");
    return offset;
}

} // namespace

IORxFrameWindow::IORxFrameWindow(IORxFrame const& frame, unsigned int offset)
    : m_Frame(frame), m_Offset(CheckedStart(frame, offset)), m_Length(frame.GetLength() - offset)
{
}

IORxFrameWindow::IORxFrameWindow(IORxFrame const& frame, unsigned int offset, unsigned int length)
    : m_Frame(frame), m_Offset(CheckedStart(frame, offset)), m_Length(length)
{
}

void IORxFrameWindow::GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const
{
    if (count == 0)
        return;
    if (offset >= m_Length)
        throw std::out_of_range("Offset outside of buffer");
    if (count > m_Length - offset)
        throw std::out_of_range("Offset + Length outside of buffer");
    // In a window starting at 4, offset 2 reads frame offset 6.
    m_Frame.GetBytes(m_Offset + offset, count, destination);
}

unsigned char IORxFrameWindow::GetUint8(unsigned int offset) const
{
    if (offset >= m_Length)
        throw std::out_of_range("Offset outside of buffer");
    return m_Frame.GetUint8(m_Offset + offset);
}
