#pragma once

// A value on its way to a data source's item, checked against what the
// item's type can hold: a number that type cannot hold exactly (a fraction
// for a whole-number type, a number outside its range, NaN or an infinity
// for a whole-number type, a finite number beyond the REAL range, a
// non-zero number that would become 0 or a subnormal as a REAL, a whole
// number REAL or LREAL cannot hold exactly) is refused, never rounded,
// truncated, wrapped or saturated into something else. A fraction becomes
// the nearest REAL (0.1 has no exact binary form in any type). The data
// points' write paths check every written value here, so a driver that
// takes the value in its item's type needs no check of its own.
#include "DriverKitExport.h"
#include "ElementaryType.h"

#include <string>

class CErrorLog;
class CValue;
class TaskQueueReqTagCommand;

namespace IOItemValue {

// True when number is a whole number in [low, high].
DRIVERKIT_API bool IsWholeInRange(double number, double low, double high);
// The one rule for a number sent as a 32-bit IEEE float, on every driver:
// NaN, the infinities and 0 pass; a finite number beyond the single range,
// a non-zero one whose single would be 0 or subnormal, and a whole number
// below 2^64 in magnitude that no single holds exactly (2^24 + 1) do not.
DRIVERKIT_API bool HeldAsSingle(double number);
// True when the value is a number type can hold exactly (REAL:
// HeldAsSingle; a value already of the type: true). BOOL takes any number
// (non-zero is TRUE); a value that is no number, or a type that is no
// number, is left to the type conversion (true).
DRIVERKIT_API bool Fits(CValue const& value, ElementaryType type);
DRIVERKIT_API bool Fits(double number, ElementaryType type);
// Fits for a value written to a target of the type: as Fits, except that a
// BOOL target takes only a Boolean or the number 0 or 1 (a written 2, 0.5
// or NaN is refused, not made TRUE).
DRIVERKIT_API bool FitsWritten(CValue const& value, ElementaryType type);
// How Convert ended.
enum class Conversion {
    Done,            // the value now has the type
    NotConvertible,  // a text that is no number, or no rule to the type (logged)
    NotHeld,         // a number the type cannot hold (Fits): nothing logged
};
// Converts value in place to type, exactly: for a number type (the integer
// and bit-string types, REAL, LREAL) a text becomes the number its whole
// text reads as ("1e1" is 10, "2abc" is refused, never cut at the first
// character that is no digit); a number the type cannot hold is refused,
// as when it was given as a number; then the type conversion. For REAL a
// text in floating-point form that is a normal single's shortest text reads
// as that single ("1e+11" is 99999997952, "3.4028235e+38" the greatest
// single: how singles are printed, by this server among others), while
// whole numbers with all their digits stay exact ("16777217" is refused);
// "-0" keeps its sign for REAL and LREAL.
DRIVERKIT_API Conversion Convert(CValue& value, ElementaryType type, CErrorLog& log);
// The shortest text that reads back as the number, for messages; a whole
// number below 10^15 with all its digits.
DRIVERKIT_API std::string NumberText(double number);
// The value as a message shows it.
DRIVERKIT_API std::string ValueText(CValue const& value);
// Argument 0 of the request checked against type (FitsWritten): false after
// refusing the write (a missing argument passes, for the conversion to
// report).
DRIVERKIT_API bool CheckWrittenArgument(TaskQueueReqTagCommand* request, ElementaryType type);
// Refuses the write in the request (TagCompletionOutOfRange; the message,
// 889, names the value and what it was to be written as) and returns false.
DRIVERKIT_API bool Refuse(TaskQueueReqTagCommand* request, std::string const& valueText, std::string const& asWhat);

} // namespace IOItemValue
