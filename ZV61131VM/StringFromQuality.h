#pragma once

// The text of a 16-bit value quality (OPC data-access quality codes; 192 is
// good), as logs, reports and the QUALITY_TO_STRING built-in show it.
#include "ZV61131VMExport.h"

class ZV61131VM_API CStringFromQuality {
public:
    // Room for the text and its terminator.
    static constexpr unsigned TextSize = 80;

    // With textOnly the quality's text ("Good", "Bad, not connected");
    // otherwise "<quality as unsigned 16-bit> (<text>)", e.g. "192 (Good)".
    CStringFromQuality(short quality, bool textOnly);

    // The NUL-terminated text (at most 79 characters); lives with this object.
    char const* Text() const { return m_Text; }

    // The text of the quality's low byte; its two limit bits and the high
    // byte are ignored. Static texts.
    char const* LookupQuality() const;
    char const* LookupBadQuality() const;
    char const* LookupUncertainQuality() const;
    char const* LookupGoodQuality() const;

private:
    short m_Quality;
    char m_Text[TextSize];
};
