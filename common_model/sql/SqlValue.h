#pragma once

// One SQL value: a logic value in which the undefined type stands for NULL.
// The payload encodings are those of CValue: DATE whole days, TIME_OF_DAY
// milliseconds within the day, DATE_AND_TIME and TIME milliseconds, STRING
// UTF-8 and WSTRING UTF-16 text.
#include "CommonModelExport.h"
#include "Value.h"

#include <cstdint>
#include <string>

class CDataFormatSettings;
class CErrorLog;
class CParseToken;
class CTextOutput;
class ErrorLocation;

class COMMON_MODEL_API CSqlValue : public CValue {
public:
    // The ordering of ordered containers of values, sorts and heaps: NULL
    // first, then by payload (CValueLiteral::LessThan), except that a REAL or
    // LREAL NaN sorts above every other value and equal to a NaN of its type,
    // so the order stays a strict weak order. Comparisons in expressions
    // keep the unordered rule instead (CValue::ComparisonHolds).
    struct COMMON_MODEL_API CompareValue {
        bool operator()(CSqlValue const& a, CSqlValue const& b) const;
    };

    // NULL.
    CSqlValue() = default;
    explicit CSqlValue(bool value);
    CSqlValue(int32_t value, ElementaryType type);
    CSqlValue(uint32_t value, ElementaryType type);
    CSqlValue(int64_t value, ElementaryType type);
    CSqlValue(uint64_t value, ElementaryType type);
    explicit CSqlValue(float value);   // REAL
    explicit CSqlValue(double value);  // LREAL
    // STRING for type STRING, WSTRING for any other code.
    CSqlValue(char const* utf8, ElementaryType type);
    CSqlValue(std::string const& utf8, ElementaryType type);
    CSqlValue(CSqlValue const&) = default;
    CSqlValue(CSqlValue&&) noexcept = default;
    CSqlValue& operator=(CSqlValue const&) = default;
    CSqlValue& operator=(CSqlValue&&) noexcept = default;

    bool IsNull() const { return m_Type == ET_UNDEFINED; }
    void SetNull() { SetUndefined(); }
    void SetBoolean(bool value) { SetBool(value); }
    // LREAL.
    void SetReal(double value) { SetDouble(value); }
    // Appends UTF-8 text to a WSTRING as UTF-16 (a value of another type
    // first becomes the WSTRING of its text, empty when it has none).
    void AddString(std::string const& utf8);

    // NULL, TRUE and FALSE, integer and real literals; errors of the number
    // parsers go to the log at the token (false). Any other token leaves the
    // value unchanged and returns true.
    bool SetFromToken(CErrorLog& log, CParseToken const& token);

    // The value as SQL literal text for display and logs. A STRING prints in
    // its logic-language form ('O$'Neil'); SQL text built from values must
    // use the WSTRING form or StringFromValue::SqlLiteralFromValue instead.
    void GetAsSqlLiteral(CTextOutput& out) const;
    // Strings unquoted; dates and times in the settings' formats (plain text
    // without settings); every other value as GetAsSqlLiteral.
    void GetDisplayText(CDataFormatSettings const* settings, CTextOutput& out) const;
    // The width a result-set column needs for the value: fixed per type for
    // integers and dates, code points for strings, else the display text's
    // length.
    unsigned int GetDisplayTextWidth() const;

    // SQL casts: strings are refused (false, nothing logged); other values
    // are converted in place by the logic value converters, which log.
    bool ChangeTypeToSqlInterval(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToSqlTime(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToSqlDate(CErrorLog& log, ErrorLocation const& location);
    bool ChangeTypeToSqlTimestamp(CErrorLog& log, ErrorLocation const& location);

    // The "||" operator with this value as the left operand: NULL on either
    // side gives NULL; STRING and WSTRING join (as WSTRING when either is
    // one); any other pair logs 151 and returns false.
    bool Concatenate(CErrorLog& log, ErrorLocation const& location, CSqlValue const& right);
    // One step of a chain a || b || c: cut is set once a step cuts the
    // text, and after that no step adds to it, so the joined text is cut
    // once, at its last whole character.
    bool Concatenate(CErrorLog& log, ErrorLocation const& location, CSqlValue const& right, bool& cut);
};
