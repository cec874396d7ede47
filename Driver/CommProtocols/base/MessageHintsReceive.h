#pragma once

// Facts about a received message that travel with it to the message
// handler: the receiving protocol's id, whether it arrived unasked, integer
// slots, a short string and a blob of at most 64 bytes whose meaning each
// protocol defines. A plain copyable record; all fields but the protocol id
// zero after construction.
#include "CommProtocolsExport.h"

#include <cstddef>

class COMMPROTOCOLS_API MessageHintsReceive {
public:
    static constexpr unsigned int IntValueCount = 8;
    static constexpr unsigned int StringValueSize = 12;
    static constexpr unsigned int MaxBinaryDataLength = 64;

    explicit MessageHintsReceive(int protocolId);

    // Clears the unsolicited flag, the slots, the string and the blob length;
    // keeps the protocol id (the blob bytes stay).
    void ResetHints();

    int GetProtocolId() const { return m_ProtocolId; }
    void SetUnsolicited() { m_bUnsolicited = true; }
    bool IsUnsolicited() const { return m_bUnsolicited; }

    // Slot indexes are 0-7 and are not checked.
    void SetIntValue(int index, int value) { m_IntValues[index] = value; }
    int GetIntValue(int index) const { return m_IntValues[index]; }

    // Keeps at most 11 bytes of text (null counts as empty).
    void SetStringValue(char const* text);
    char const* GetStringValue() const { return m_StringValue; }

    // Appends count bytes at the current blob length; false, and nothing
    // changed, when they would take it past MaxBinaryDataLength.
    bool WriteToBinaryDataBlob(void const* data, size_t count);
    // Copies count blob bytes from offset, whatever the blob length; false,
    // and nothing copied, when the range leaves the 64 bytes.
    bool ReadFromBinaryDataBlob(unsigned int offset, void* destination, unsigned int count) const;
    unsigned int GetBinaryDataLength() const { return m_BinaryDataLength; }

private:
    int m_ProtocolId;
    bool m_bUnsolicited;
    int m_IntValues[IntValueCount];
    char m_StringValue[StringValueSize];
    unsigned char m_BinaryData[MaxBinaryDataLength];
    unsigned int m_BinaryDataLength;
};
