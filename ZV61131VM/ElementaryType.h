#pragma once

// The type codes of logic values: 0-27 are the concrete types a value can
// hold, 41-54 generic categories used in type tests and function signatures.
// 28-40 are not assigned. The enumeration is 32 bits wide, so any 32-bit code
// read from a file or message can be held (and is then simply unknown).
#include <cstdint>

enum ElementaryType : uint32_t {
    ET_UNDEFINED = 0,
    ET_BOOL = 1,
    ET_SINT = 2,
    ET_USINT = 3,
    ET_BYTE = 4,
    ET_INT = 5,
    ET_UINT = 6,
    ET_WORD = 7,
    ET_DINT = 8,
    ET_UDINT = 9,
    ET_DWORD = 10,
    ET_LINT = 11,
    ET_ULINT = 12,
    ET_LWORD = 13,
    ET_REAL = 14,
    ET_LREAL = 15,
    ET_TIME = 16,
    ET_TIME_OF_DAY = 17,
    ET_DATE = 18,
    ET_DATE_AND_TIME = 19,
    ET_STRING = 20,
    ET_WSTRING = 21,
    ET_POINTER = 22,
    ET_COMPOSITE = 23,
    ET_COMPOSITE_STRING = 24,
    ET_CHAR = 25,
    ET_WCHAR = 26,
    ET_TYPE = 27,

    // Generic categories.
    ET_ANY_ELEMENTARY = 41,
    ET_ANY_MAGNITUDE = 42,
    ET_ANY_NUM = 43,
    ET_ANY_REAL = 44,
    ET_ANY_INT = 45,
    ET_ANY_SIGNED = 46,
    ET_ANY_UNSIGNED = 47,
    ET_ANY_BIT = 48,
    ET_ANY_INTEGRAL = 49,
    ET_ANY_CHARS = 50,
    ET_ANY_STRING = 51,
    ET_ANY_CHAR = 52,
    ET_ANY_DATE = 53,
    ET_ANY = 54,
};

// Number of concrete type codes (0 to 27).
constexpr unsigned ET_CONCRETE_TYPE_COUNT = 28;
