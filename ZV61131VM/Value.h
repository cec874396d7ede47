#pragma once

// CValue: the one typed value of the system (tags, properties, messages,
// records, the logic machine's data stack). Small and without virtual table:
// copies of fixed-size values are plain bit copies; only string and array
// payloads allocate. See ValueLiteral.h for the ownership rules.
#include <string>

#include "ValueConvert.h"

class CZVTimeInterval;

class ZV61131VM_API CValue : public CValueConvert {
public:
    CValue() = default;
    // As CValueLiteral(t): STRING and WSTRING hold an empty string.
    CValue(ElementaryType t) : CValueConvert(t) {}
    CValue(bool v);                 // BOOL
    CValue(unsigned char v);        // USINT
    CValue(short v);                // INT
    CValue(unsigned short v);       // UINT
    CValue(int v);                  // DINT
    CValue(unsigned int v);         // UDINT
    CValue(float v);                // REAL
    CValue(double v);               // LREAL
    // Type t with v in the payload's first four bytes (32-bit or smaller types).
    CValue(unsigned int v, ElementaryType t);
    // Type t with the 64-bit v.
    CValue(long long v, ElementaryType t);
    CValue(unsigned long long v, ElementaryType t);
    // TIME: the interval's whole milliseconds.
    CValue(CZVTimeInterval const& interval);
    // t STRING: a copy of the UTF-8 text; t COMPOSITE_STRING: the text as
    // UTF-16; any other t: a WSTRING of the text. A null text is empty.
    CValue(char const* text, ElementaryType t);
    CValue(char const* text, unsigned int length, ElementaryType t);
    // WSTRING: the UTF-8 text as UTF-16.
    CValue(std::string const& text);
    // A pointer would otherwise silently become a BOOL.
    template <typename T> CValue(T*) = delete;

    CValue(CValue const&) = default;
    CValue(CValue&&) noexcept = default;
    CValue& operator=(CValue const&) = default;
    CValue& operator=(CValue&&) noexcept = default;
    ~CValue() = default;

    // --- Setters: each first frees the old payload --------------------------
    CValue& operator=(bool v);
    template <typename T> CValue& operator=(T*) = delete;
    void SetBool(bool v);
    void SetFloat(float v);
    void SetDouble(double v);
    void SetUndefined();
    // Type t, v cut to t's width (8 bits for SINT, USINT, BYTE, CHAR; 16 for
    // INT, UINT, WORD, WCHAR; 32 for DINT, UDINT, DWORD, TIME_OF_DAY, DATE; 64
    // for LINT, ULINT, LWORD, TIME, DATE_AND_TIME). Other types get a zero
    // payload (BOOL v != 0; STRING and WSTRING an empty string).
    void SetInteger(long long v, ElementaryType t);
    // DATE_AND_TIME: the timestamp's milliseconds.
    void SetTimestamp(CZVTimestamp const& timestamp);
    // STRING when t is STRING, otherwise WSTRING.
    void SetString(std::string const& text, ElementaryType t);
    void SetString(char const* text, unsigned int length, ElementaryType t);
    void SetString(char const* text, ElementaryType t);
    // STRING / WSTRING taking ownership of s.
    void SetString(Utf8String* s);
    void SetWString(Utf16String* s);
    void SetFromVMString(unsigned char const* bytes, unsigned int count);
    void SetFromVMWString(unsigned short const* units, unsigned int count);
    // COMPOSITE taking ownership of c.
    void SetCompositeValue(CCompositeValue* c);
    // COMPOSITE_STRING holding the text as UTF-16.
    void SetCompositeString(std::string const& text);
    // POINTER.
    void SetAddress(unsigned short area, unsigned short frame, unsigned int offset);

    // --- Operators: this value is the left operand and receives the result ---
    // Each logs its message to log (at location) and returns false when it
    // fails; the left value may then already have been converted by promotion
    // and is not meaningful. The right operand may be converted by promotion.

    // Codes of UnaryOperation.
    enum UnaryOperationCode : unsigned char { UNARY_NEGATE = 1, UNARY_NOT = 2 };
    // Codes of BinaryOperation.
    enum BinaryOperationCode : unsigned char {
        BINARY_ADD = 1,
        BINARY_SUB = 2,
        BINARY_MUL = 3,
        BINARY_DIV = 4,
        BINARY_MOD = 5,
        BINARY_POW = 6,
        BINARY_EQ = 7,
        BINARY_NE = 8,
        BINARY_GT = 9,
        BINARY_GE = 10,
        BINARY_LT = 11,
        BINARY_LE = 12,
        BINARY_AND = 13,
        BINARY_OR = 14,
        BINARY_XOR = 15,
    };
    // Codes of ShiftOperation.
    enum ShiftOperationCode : unsigned char { SHIFT_LEFT = 1, SHIFT_RIGHT = 2, ROTATE_RIGHT = 3, ROTATE_LEFT = 4 };
    // Results of CompareValue.
    enum CompareResult : int {
        COMPARE_FAILED = 0,      // a message has been logged
        COMPARE_GREATER = 1,     // left greater
        COMPARE_EQUAL = 2,
        COMPARE_LESS = 3,        // left less
        COMPARE_UNEQUAL = 4,     // two different POINTER values: unequal without order
        COMPARE_UNORDERED = 5,   // a REAL or LREAL NaN on either side
    };

    // The one rule from a CompareValue result to the BOOL of a comparison
    // (code BINARY_EQ to BINARY_LE): GT holds for greater, GE for all but less,
    // EQ for equal, LT for less, LE for all but greater, NE for all but equal;
    // a NaN operand (unordered) makes only NE hold. False for a failed
    // comparison and for any other code. Every comparison of values (the
    // operators, the comparison built-ins, constant folding) decides by this.
    static bool ComparisonHolds(unsigned char code, int compareResult);

    bool UnaryOperation(CErrorLog& log, ErrorLocation const& location, unsigned char code);
    bool BinaryOperation(CErrorLog& log, ErrorLocation const& location, unsigned char code, CValue& right);
    bool Negate(CErrorLog& log, ErrorLocation const& location);
    bool Not(CErrorLog& log, ErrorLocation const& location);
    bool Add(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool Sub(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool Mul(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool Div(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool Mod(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool Pow(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool EQ(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool NE(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool GT(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool GE(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool LT(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool LE(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool LogicalAnd(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool LogicalOr(CErrorLog& log, ErrorLocation const& location, CValue& right);
    bool LogicalXor(CErrorLog& log, ErrorLocation const& location, CValue& right);
    // Compares after promotion and gives a CompareResult; the left value keeps
    // its type (a copy of it is promoted when it is the lower type).
    int CompareValue(CErrorLog& log, ErrorLocation const& location, CValue& right);
    // A ShiftOperationCode; a negative count shifts or rotates the other way
    // by its magnitude; a count of 0 leaves the value unchanged and succeeds.
    bool ShiftOperation(CErrorLog& log, ErrorLocation const& location, unsigned char code, int count);
    // On SINT to LWORD at the type's width: a count at or above the width
    // shifts everything out (0); rotations take the count modulo the width. A
    // negative count works as the opposite direction.
    bool ShiftLeft(CErrorLog& log, ErrorLocation const& location, int count);
    bool ShiftRight(CErrorLog& log, ErrorLocation const& location, int count);
    bool RotateLeft(CErrorLog& log, ErrorLocation const& location, int count);
    bool RotateRight(CErrorLog& log, ErrorLocation const& location, int count);
    // Converts the operand of the lower type precedence to the other's type.
    // Codes above 26 are refused.
    bool PromoteTypes(CErrorLog& log, ErrorLocation const& location, CValue& right);
};
