#include "ZVRoundFloat.h"

#include <cmath>

namespace {

// 2^52: from here on every double is a whole number.
constexpr double kWholeNumbersFrom = 4503599627370496.0;

double Round(double value, int digits, bool decimalPlaces)
{
    if (!std::isnormal(value))
        return value;
    long long exponent = digits;
    if (!decimalPlaces)
        exponent -= static_cast<long long>(std::ceil(std::log10(std::fabs(value))));
    // Scaling by a power of ten that is itself exact (10^22 and below)
    // keeps the result the nearest double to the rounded decimal: a positive
    // exponent multiplies, a negative one divides.
    if (exponent >= 0) {
        double scale = std::pow(10.0, static_cast<double>(exponent));
        double scaled = value * scale;
        // No digits left to round away (or the scale overflowed).
        if (!std::isfinite(scaled) || std::fabs(scaled) >= kWholeNumbersFrom)
            return value;
        return std::round(scaled) / scale;
    }
    double scale = std::pow(10.0, static_cast<double>(-exponent));
    if (!std::isfinite(scale))
        return std::copysign(0.0, value);
    return std::round(value / scale) * scale;
}

} // namespace

float ZVRoundFloat::RoundFloat(float value, int digits, bool decimalPlaces)
{
    if (!std::isnormal(value))
        return value;
    return static_cast<float>(Round(static_cast<double>(value), digits, decimalPlaces));
}

double ZVRoundFloat::RoundDouble(double value, int digits, bool decimalPlaces)
{
    return Round(value, digits, decimalPlaces);
}

float ZVRoundFloat::RoundToEvenFloat(float value)
{
    if (!std::isfinite(value))
        return value;
    return value - std::remainder(value, 1.0f);
}

double ZVRoundFloat::RoundToEvenDouble(double value)
{
    if (!std::isfinite(value))
        return value;
    return value - std::remainder(value, 1.0);
}
