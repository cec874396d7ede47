#pragma once

// A BACnet date: year - 1900, month, day and day of week (1 Monday ... 7
// Sunday); 255 in a field means unspecified.
#include "CommProtocolsExport.h"

class BACnetTag;
class CTextOutput;
class IORxFrame;

class COMMPROTOCOLS_API BACnetDate {
public:
    static constexpr unsigned char Unspecified = 255;

    // Every field unspecified.
    BACnetDate();

    // The 4 content bytes of tag; false, the date unchanged, when the content
    // is not 4 bytes. Throws std::out_of_range when it lies outside the frame.
    bool SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag);
    // From a logic DATE (whole days since 1601-01-01). Dates before 1900
    // become 1900-01-01 and dates after 2154 (the last year the field holds)
    // 2154-12-31.
    void SetFromVMDate(unsigned days);
    // The logic DATE; 0 when the year, month or day is unspecified or the
    // fields are no calendar date.
    unsigned GetAsVMDate() const;
    // "YYYY-MM-DD (d)" with "****" and "**" for unspecified fields and no day
    // of week when it is unspecified.
    void PrintDate(CTextOutput& text) const;

    // Year - 1900, month, day, day of week.
    unsigned char const* GetDateFields() const { return m_Fields; }

private:
    unsigned char m_Fields[4];
};
