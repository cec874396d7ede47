#pragma once

// Rounding of floating-point values to decimal places or significant digits,
// for the logic built-in functions and the shared data model.
#include "ZVLibExport.h"

class ZVLIB_API ZVRoundFloat {
public:
    // Rounds to `digits` decimal places (decimalPlaces) or significant
    // digits, halves away from zero. Zero, subnormal, infinite and NaN
    // values come back unchanged, as does a value that already has no
    // digits past the requested ones.
    static float RoundFloat(float value, int digits, bool decimalPlaces);
    static double RoundDouble(double value, int digits, bool decimalPlaces);

    // The nearest whole number, halves to the even one. Infinities and NaN
    // come back unchanged.
    static float RoundToEvenFloat(float value);
    static double RoundToEvenDouble(double value);
};
