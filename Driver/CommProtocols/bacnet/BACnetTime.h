#pragma once

// A BACnet time: hour, minute, second, hundredths; 255 in a field means
// unspecified.
#include "CommProtocolsExport.h"

class BACnetTag;
class CTextOutput;
class IORxFrame;

class COMMPROTOCOLS_API BACnetTime {
public:
    static constexpr unsigned char Unspecified = 255;

    // Every field unspecified.
    BACnetTime();

    // The 4 content bytes of tag; false, the time unchanged, when the content
    // is not 4 bytes. Throws std::out_of_range when it lies outside the frame.
    bool SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag);
    // From a logic TIME_OF_DAY (milliseconds since midnight).
    void SetFromVMTimeOfDay(unsigned ms);
    // Milliseconds since midnight, unspecified fields counting as 0.
    unsigned GetAsVMTimeOfDay() const;
    // "hh:mm:ss.hh", "**" for unspecified fields, no hundredths when they are
    // unspecified.
    void PrintTime(CTextOutput& text) const;

    // Hour, minute, second, hundredths.
    unsigned char const* GetTimeFields() const { return m_Fields; }

private:
    unsigned char m_Fields[4];
};
