#pragma once

// An index range: which elements of an array value (or characters of a
// string) an access is about. Text form: one entry per dimension, separated
// by ","; each entry is a decimal index ("5") or two indices "low:high" with
// low below high ("2:4"). Indices are unsigned 32-bit numbers; a larger
// number is invalid, never cut to a smaller one. The null or empty text is
// no range: the whole value.
#include "OpcUaStackExport.h"

#include <cstdint>
#include <vector>

class OpcUAString;

class OPCUA_STACK_API OpcUANumericRange {
public:
    // One dimension: a single index has low == high.
    struct Dimension {
        uint32_t m_Low = 0;
        uint32_t m_High = 0;

        bool operator==(Dimension const& other) const = default;
    };

    // No range.
    OpcUANumericRange() = default;

    // Good (0) with the range read (no range for an empty text), or
    // Bad_IndexRangeInvalid leaving no range.
    uint32_t ParseNumericRange(OpcUAString const& text);

    // True when no range was given: the whole value.
    bool IsEmpty() const { return m_Dimensions.empty(); }
    std::vector<Dimension> const& GetDimensions() const { return m_Dimensions; }

private:
    std::vector<Dimension> m_Dimensions;
};
