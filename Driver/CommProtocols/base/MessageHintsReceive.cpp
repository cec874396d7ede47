/*
 * Fills and clears the record of receive hints. Construction zeroes the blob and then shares
 * ResetHints with later reuse, while the string and blob calls pass the member array and its fixed
 * size to common helpers.
 */
#include "MessageHintsReceive.h"

#include "detail/HintsBlobDetail.h"

#include <cstring>

MessageHintsReceive::MessageHintsReceive(int protocolId) : m_ProtocolId(protocolId)
{
    std::memset(m_BinaryData, 0, sizeof m_BinaryData);
    ResetHints();
}

void MessageHintsReceive::ResetHints()
{
    m_bUnsolicited = false;
    std::memset(m_IntValues, 0, sizeof m_IntValues);
    std::memset(m_StringValue, 0, sizeof m_StringValue);
    m_BinaryDataLength = 0;
}

void MessageHintsReceive::SetStringValue(char const* text)
{
    zv_detail::CopyHintString(m_StringValue, StringValueSize, text);
}

bool MessageHintsReceive::WriteToBinaryDataBlob(void const* data, size_t count)
{
    return zv_detail::AppendToBlob(m_BinaryData, MaxBinaryDataLength, m_BinaryDataLength, data, count);
}

bool MessageHintsReceive::ReadFromBinaryDataBlob(unsigned int offset, void* destination, unsigned int count) const
{
    // The limit is the array size, not the written length: with 10 bytes written to a new record,
    // reading 4 at offset 20 succeeds and yields zeros.
    return zv_detail::ReadFromBlob(m_BinaryData, MaxBinaryDataLength, offset, destination, count);
}
