/*
 * Computes brightness, contrast and blends from the components of a packed colour, and streams
 * that packed value unchanged.
 */
#include "ZVColourRGB.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

constinit ZVColourRGB const ZVColourRGB::Black{};
constinit ZVColourRGB const ZVColourRGB::White{255, 255, 255};

int ZVColourRGB::GetLuminance() const
{
    // White gives 54 + 182 + 18 = 254, since each division drops its fraction.
    return 213 * GetRed() / 1000 + 715 * GetGreen() / 1000 + 72 * GetBlue() / 1000;
}

ZVColourRGB ZVColourRGB::GetContrastColour() const
{
    return GetLuminance() >= 128 ? Black : White;
}

void ZVColourRGB::InterpolateWith(int percent, ZVColourRGB other)
{
    if (percent > 99) {
        *this = other;
        return;
    }
    if (percent <= 0)
        return;
    // Half way (50) from 0 to 255 gives 12750 / 100 = 127.
    auto const mix = [percent](int own, int others) { return ((100 - percent) * own + percent * others) / 100; };
    // Saved because the three-component constructor below sets the top byte to 0.
    uint32_t const alpha = m_Value & 0xFF000000u;
    *this = ZVColourRGB(mix(GetRed(), other.GetRed()), mix(GetGreen(), other.GetGreen()),
                        mix(GetBlue(), other.GetBlue()));
    m_Value |= alpha;
}

CBinaryOutput& operator<<(CBinaryOutput& out, ZVColourRGB const& colour)
{
    return out << static_cast<unsigned int>(colour.GetRGB());
}

CBinaryInput& operator>>(CBinaryInput& in, ZVColourRGB& colour)
{
    unsigned int value = 0;
    in >> value;
    colour.SetRGB(value);
    return in;
}
