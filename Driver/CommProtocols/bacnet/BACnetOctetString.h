#pragma once

// A BACnet octet string: a run of bytes.
#include "CommProtocolsExport.h"

#include <cstdint>

class BACnetTag;
class CTextOutput;
class IORxFrame;

class COMMPROTOCOLS_API BACnetOctetString {
public:
    // No bytes.
    BACnetOctetString();
    // A copy of length bytes.
    BACnetOctetString(unsigned char const* data, unsigned length);
    BACnetOctetString(BACnetOctetString const& other);
    BACnetOctetString(BACnetOctetString&& other) noexcept;
    BACnetOctetString& operator=(BACnetOctetString const& other);
    BACnetOctetString& operator=(BACnetOctetString&& other) noexcept;
    ~BACnetOctetString();

    // The content of tag. Throws std::out_of_range when the content lies
    // outside the frame. Always true otherwise.
    bool SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag);

    unsigned GetLength() const { return m_Length; }
    unsigned char const* GetData() const { return m_pData; }
    // X' then at most 16 bytes as hex pairs, "..." when there are more, then '.
    void PrintOctetString(CTextOutput& text) const;

private:
    uint32_t m_Length;
    unsigned char* m_pData;
};
