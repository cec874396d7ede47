/*
 * Passes each stream write straight to the frame's AddBytes, keeping no buffer or position of its
 * own.
 */
#include "BinaryOutputToIOTxFrame.h"

#include "IOTxFrame.h"

BinaryOutputToIOTxFrame::BinaryOutputToIOTxFrame(IOTxFrame* frame)
    : CBinaryOutput(BinaryStringLengthNotAllowed), m_pFrame(frame)
{
}

bool BinaryOutputToIOTxFrame::Write(void const* bytes, unsigned count)
{
    m_pFrame->AddBytes(static_cast<unsigned char const*>(bytes), count);
    return true;
}
