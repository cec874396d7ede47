#pragma once

// Facts about a request that travel with it to the link protocol: integer
// slots, a short string and a blob of at most 64 bytes whose meaning each
// protocol and its request builders agree on, whether a reply is expected
// and how long the reply will be. A plain copyable record; all fields zero
// after construction.
#include "CommProtocolsExport.h"

#include <cstddef>

class COMMPROTOCOLS_API MessageHintsSend {
public:
    static constexpr unsigned int IntValueCount = 5;
    static constexpr unsigned int StringValueSize = 12;
    static constexpr unsigned int MaxBinaryDataLength = 64;

    MessageHintsSend();

    // Zeroes the slots, empties the string, sets the blob length to 0 and
    // clears the no-reply flag and the reply estimate (the blob bytes stay).
    void ResetHints();

    // Slot indexes are 0-4 and are not checked.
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

    // Marks a request that expects no reply.
    void SetNoReply() { m_bNoReply = true; }
    bool IsNoReply() const { return m_bNoReply; }
    // Marks a request that goes out even with an empty frame (a message
    // made of its protocol's header alone); without it an empty frame means
    // the transaction sends nothing and waits.
    void SetSendWhenEmpty() { m_bSendWhenEmpty = true; }
    bool IsSendWhenEmpty() const { return m_bSendWhenEmpty; }
    // Adds to the count of reply bytes expected; builders call it once per
    // part of the expected reply.
    void AddReplyEstimate(unsigned int bytes) { m_ReplyEstimate += bytes; }
    unsigned int GetReplyEstimate() const { return m_ReplyEstimate; }

private:
    int m_IntValues[IntValueCount];
    char m_StringValue[StringValueSize];
    unsigned char m_BinaryData[MaxBinaryDataLength];
    unsigned int m_BinaryDataLength;
    bool m_bNoReply;
    bool m_bSendWhenEmpty;
    unsigned int m_ReplyEstimate;
};
