#pragma once

// A colour packed into 32 bits: red in bits 0-7, green in bits 8-15, blue in
// bits 16-23 and, when built from four components, alpha in bits 24-31. Tag
// status reports and alarm records carry it; the binary encoding is the
// packed value as four bytes, little-endian.
#include "ZVLibExport.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;

class ZVLIB_API ZVColourRGB {
public:
    // Black.
    constexpr ZVColourRGB() : m_Value(0) {}
    constexpr ZVColourRGB(ZVColourRGB const& other) = default;
    // Components are meant to be 0..255; they are not masked, so a larger
    // value spills into the next component.
    constexpr ZVColourRGB(int red, int green, int blue)
        : m_Value(static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) |
                  (static_cast<uint32_t>(blue) << 16))
    {
    }
    constexpr ZVColourRGB(int red, int green, int blue, int alpha)
        : m_Value(static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) |
                  (static_cast<uint32_t>(blue) << 16) | (static_cast<uint32_t>(alpha) << 24))
    {
    }
    ZVColourRGB& operator=(ZVColourRGB const& other) = default;

    int GetRed() const { return static_cast<int>(m_Value & 0xFFu); }
    int GetGreen() const { return static_cast<int>((m_Value >> 8) & 0xFFu); }
    int GetBlue() const { return static_cast<int>((m_Value >> 16) & 0xFFu); }
    // The packed value.
    uint32_t GetRGB() const { return m_Value; }
    void SetRGB(uint32_t packed) { m_Value = packed; }
    // Red, green and blue all `level` (not masked; alpha becomes 0).
    void SetGreyShade(uint32_t level) { m_Value = level | (level << 8) | (level << 16); }

    // The packed values are equal.
    bool operator==(ZVColourRGB const& other) const { return m_Value == other.m_Value; }

    // 213 x red / 1000 + 715 x green / 1000 + 72 x blue / 1000, each term
    // divided on its own (0..254).
    int GetLuminance() const;
    // Black on a light colour (luminance 128 or more), else white.
    ZVColourRGB GetContrastColour() const;
    // Moves red, green and blue `percent` of the way towards other (integer
    // arithmetic): above 99 takes other whole, 0 or less changes nothing.
    // Alpha is kept, except that above 99 other's alpha is taken too.
    void InterpolateWith(int percent, ZVColourRGB other);

    static ZVColourRGB const Black; // 0, 0, 0
    static ZVColourRGB const White; // 255, 255, 255

private:
    uint32_t m_Value;
};

// The packed value as four bytes, little-endian. Both return the stream.
ZVLIB_API CBinaryOutput& operator<<(CBinaryOutput& out, ZVColourRGB const& colour);
ZVLIB_API CBinaryInput& operator>>(CBinaryInput& in, ZVColourRGB& colour);
