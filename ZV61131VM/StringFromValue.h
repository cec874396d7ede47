#pragma once

// Texts of values for other languages and for users: SQL literals of logic
// values (the TO_SQL_LITERAL built-in and SQL parameter texts) and the texts
// of historic change reasons.
#include "ZV61131VMExport.h"

class CTextOutput;
class CValue;
class CZVLocale;

class ZV61131VM_API StringFromValue {
public:
    StringFromValue() = delete;

    // The text of historic change reason `reason` (1 "Start recording" ... 8
    // "Loaded value"; any other "Unknown value <reason>") in the locale's
    // language, into buffer (cut to size - 1 bytes, NUL-terminated when size
    // > 0). Returns the module's result: the full text length for a known
    // reason, the formatter's result for an unknown one.
    static unsigned int HistoricChangeReasonToString(CZVLocale const& locale, unsigned char reason, char* buffer,
                                                     unsigned int size);

    // Writes an SQL literal of the value and returns true: NULL, TRUE/FALSE,
    // numbers, INTERVAL '...', TIME '...', DATE '...', TIMESTAMP '...' or a
    // quoted string with its quotes doubled. Returns false, writing nothing,
    // for types without an SQL literal (bit strings, characters, pointers,
    // arrays, COMPOSITE_STRING, TYPE) and for values no literal holds: a time
    // of day of 24 hours or more, a date or timestamp after the year 9999.
    static bool SqlLiteralFromValue(CValue const* value, CTextOutput& out);

    // INTERVAL literal of a duration in milliseconds (INTERVAL '1:30' HOUR TO
    // MINUTE, INTERVAL -'1' MINUTE, INTERVAL '0' SECOND).
    static void SqlLiteralFromTIME(long long ms, CTextOutput& out);
    // TIME 'hh:mm:ss.fff' of milliseconds since midnight.
    static void SqlLiteralFromTOD(unsigned int ms, CTextOutput& out);
};
