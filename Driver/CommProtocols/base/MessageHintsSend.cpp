/*
 * Fills and clears the record of send hints, with the same string and blob helpers as the receive
 * side. The constructor relies on ResetHints for every field except the blob bytes.
 */
#include "MessageHintsSend.h"

#include "detail/HintsBlobDetail.h"

#include <cstring>

MessageHintsSend::MessageHintsSend()
{
    // ResetHints leaves these bytes alone, and a read may go beyond the written length, so without
    // this it could return indeterminate bytes.
    std::memset(m_BinaryData, 0, sizeof m_BinaryData);
    ResetHints();
}

void MessageHintsSend::ResetHints()
{
    std::memset(m_IntValues, 0, sizeof m_IntValues);
    std::memset(m_StringValue, 0, sizeof m_StringValue);
    // The next append starts at offset 0 again; older bytes stay readable until overwritten.
    m_BinaryDataLength = 0;
    m_bNoReply = false;
    m_bSendWhenEmpty = false;
    m_ReplyEstimate = 0;
}

void MessageHintsSend::SetStringValue(char const* text)
{
    zv_detail::CopyHintString(m_StringValue, StringValueSize, text);
}

bool MessageHintsSend::WriteToBinaryDataBlob(void const* data, size_t count)
{
    return zv_detail::AppendToBlob(m_BinaryData, MaxBinaryDataLength, m_BinaryDataLength, data, count);
}

bool MessageHintsSend::ReadFromBinaryDataBlob(unsigned int offset, void* destination, unsigned int count) const
{
    return zv_detail::ReadFromBlob(m_BinaryData, MaxBinaryDataLength, offset, destination, count);
}
