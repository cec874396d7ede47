#pragma once

// In-place conversion of a logic value to another elementary type. Every
// operation returns false after logging a message to the log (at location)
// when the conversion is refused; the value must then not be used.
#include "ValueLiteral.h"

class CDataFormatSettings;

class ZV61131VM_API CValueConvert : public CValueLiteral {
public:
    CValueConvert() = default;
    explicit CValueConvert(ElementaryType t) : CValueLiteral(t) {}

    // Converts to target (nothing to do when already of that type).
    bool ChangeType(CErrorLog& log, ErrorLocation const& location, ElementaryType target);

    bool ChangeTypeToBOOL(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToSINT(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToINT(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToDINT(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToLINT(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToREAL(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToLREAL(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToTIME(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToTOD(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToDATE(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToDT(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToSTRING(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToWSTRING(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToChar(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToWChar(CErrorLog& log, ErrorLocation const& location);
    // target: the unsigned type or the bit string (or character) of that width.
    bool ChangeTypeToUSINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    bool ChangeTypeToUINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    bool ChangeTypeToUDINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    bool ChangeTypeToULINT(CErrorLog& log, ErrorLocation const& location, ElementaryType target);

    // REAL and LREAL are first truncated toward zero, then ChangeType(target).
    bool Truncate(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    bool BCDToInt(CErrorLog& log, ErrorLocation const& location, ElementaryType source, int digits,
                  ElementaryType result);
    bool IntToBCD(CErrorLog& log, ErrorLocation const& location, ElementaryType source, int digits,
                  ElementaryType result);

    // Convert in place (the value keeps the new type) and give the result.
    bool GetBoolValue(CErrorLog& log, ErrorLocation const& location, bool& out);
    bool GetTimeValue(CErrorLog& log, ErrorLocation const& location, long long& ms);      // TIME
    bool GetIntegerValue(CErrorLog& log, ErrorLocation const& location, long long& out);  // LINT
    bool GetIntegerValue(CErrorLog& log, ErrorLocation const& location, int& out);        // DINT
    bool GetIntegerValue(CErrorLog& log, ErrorLocation const& location, short& out);      // INT
    bool GetLengthValue(CErrorLog& log, ErrorLocation const& location, int& out);         // DINT

    // The value's display text as a WSTRING: a DATE_AND_TIME, DATE or
    // TIME_OF_DAY formatted with the settings' patterns, locale and zone,
    // every other value its plain text. Without settings (null), and for
    // dates too far out for a timestamp, the plain text is used. Never fails.
    bool ChangeTypeToDisplayWString(CDataFormatSettings const* settings, CErrorLog& log,
                                    ErrorLocation const& location);

    // A STRING or WSTRING becomes the number its whole text reads as
    // (StringToNumber: "1e1" is LREAL 10, "2abc" is refused), for a text on
    // its way to a tag or a device; any other value stays as it is. Unlike
    // ChangeType, nothing is cut off or ignored.
    bool ChangeTextToNumber(CErrorLog& log, ErrorLocation const& location);

private:
    // The shared rule of every integer, bit-string and character target.
    bool ConvertToInteger(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    bool ConvertToReal(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    // The shared rule of the CHAR and WCHAR targets.
    bool ConvertToCharacter(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    // Parses the first 63 bytes of a STRING or WSTRING as target.
    bool ConvertFromString(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
    // Gives the value type t holding the low bits of bits (t of 1, 2, 4 or 8 bytes).
    void SetIntegerBits(ElementaryType t, unsigned long long bits);
    // Logs "conversion from this type to target is not supported"; false.
    bool ConversionNotSupported(CErrorLog& log, ErrorLocation const& location, ElementaryType target) const;
    // Logs "conversion to target is not supported"; false.
    static bool TargetNotSupported(CErrorLog& log, ErrorLocation const& location, ElementaryType target);
};
