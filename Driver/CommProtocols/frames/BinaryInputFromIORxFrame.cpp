/*
 * Keeps its own read position over the frame and turns each stream read into a GetBytes call at
 * that offset.
 */
#include "BinaryInputFromIORxFrame.h"

#include "IORxFrame.h"

BinaryInputFromIORxFrame::BinaryInputFromIORxFrame(IORxFrame const* frame)
    : CBinaryInput(BinaryStringLengthNotAllowed), m_pFrame(frame)
{
}

unsigned BinaryInputFromIORxFrame::GetLength() const
{
    return m_pFrame->GetLength();
}

void BinaryInputFromIORxFrame::Read(void* destination, unsigned count)
{
    m_pFrame->GetBytes(m_Position, count, static_cast<unsigned char*>(destination));
    // Moved only after GetBytes returns, so a read that throws leaves the position unchanged.
    m_Position += count;
}

bool BinaryInputFromIORxFrame::IsEOF() const
{
    return m_Position >= m_pFrame->GetLength();
}

bool BinaryInputFromIORxFrame::Seek(unsigned position)
{
    m_Position = position;
    return true;
}
