/*
 * Defines the constant table that describes each built-in function by group and id, result type
 * and inputs, together with its length. The macros and short constants above the table only keep
 * its rows compact. A row is plain data: code that uses the table reads the group and id to
 * identify the operation and the argument flags to settle a generic result.
 */
#include "VMFunctionMetadata.h"

// Relies on the joining of adjacent string literals, so page must be a literal too:
// HELP("functions-arithmetic") gives "/iec-61131/common-elements/functions-arithmetic.html".
#define HELP(page) "/iec-61131/common-elements/" page ".html"
#define MATH HELP("functions-mathematical")
#define ARITH HELP("functions-arithmetic")
#define BCD_IN HELP("conversion-functions/bcd-to-integer")
#define BCD_OUT HELP("conversion-functions/integer-to-bcd")

namespace {

constexpr ElementaryType MAG = ET_ANY_MAGNITUDE;
constexpr ElementaryType NUM = ET_ANY_NUM;
constexpr ElementaryType REAL = ET_ANY_REAL;

} // namespace

// Rows are filled by position, so their values must follow the field order of
// VMFunctionDefinition; argument places left out are zeroed. A name can have at most 31
// characters, since the terminating null must fit as well. The order is not strictly alphabetical
// (LOG_REASON_TO_STRING follows QUALITY_TO_STRING), so a binary search by name would miss entries.
// Group and id are not unique either: EXPT, POW and POWER share group 2, id 6. Id 0 is in use, by
// QUALITY_TO_STRING in group 9, and cannot stand for "none".
VMFunctionDefinition const CVMFunctionMetadata::m_VMFunctionDefinitions[] = {
    {"ABS", 300, 1, 1, MAG, false, 1, {{"IN", MAG, true}}, MATH},
    {"ACOS", 300, 1, 10, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"ADD", 300, 2, 1, MAG, true, 1, {{"IN", MAG, true}}, ARITH},
    {"ASIN", 300, 1, 9, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"ATAN", 300, 1, 11, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"ATAN2", 300, 1, 15, REAL, false, 2, {{"Y", NUM, true}, {"X", NUM, true}}, MATH},
    {"BYTE_BCD_TO_SINT", 300, 8, 1, ET_SINT, false, 1, {{"IN", ET_BYTE, false}}, BCD_IN},
    {"CEILING", 300, 1, 12, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"COS", 300, 1, 7, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"DINT_TO_BCD_DWORD", 300, 8, 7, ET_DWORD, false, 1, {{"IN", ET_DINT, false}}, BCD_OUT},
    {"DIV", 300, 2, 4, MAG, false, 2, {{"IN1", MAG, true}, {"IN2", NUM, true}}, ARITH},
    {"DWORD_BCD_TO_DINT", 300, 8, 3, ET_DINT, false, 1, {{"IN", ET_DWORD, false}}, BCD_IN},
    {"EXP", 300, 1, 5, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"EXPT", 300, 2, 6, REAL, false, 2, {{"IN1", NUM, true}, {"IN2", NUM, true}}, ARITH},
    {"FLOOR", 300, 1, 13, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"INT_TO_BCD_WORD", 300, 8, 6, ET_WORD, false, 1, {{"IN", ET_INT, false}}, BCD_OUT},
    {"LINT_TO_BCD_LWORD", 300, 8, 8, ET_LWORD, false, 1, {{"IN", ET_LINT, false}}, BCD_OUT},
    {"LN", 300, 1, 3, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"LOG", 300, 1, 4, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"LOWER", 300, 7, 11, ET_ANY_CHARS, false, 1, {{"IN", ET_ANY_CHARS, true}}, HELP("string-functions/string-lower")},
    {"LWORD_BCD_TO_LINT", 300, 8, 4, ET_LINT, false, 1, {{"IN", ET_LWORD, false}}, BCD_IN},
    {"MOD", 300, 2, 5, ET_ANY_INT, false, 2, {{"IN1", ET_ANY_INT, true}, {"IN2", ET_ANY_INT, true}}, ARITH},
    {"MOVE", 300, 2, 7, ET_ANY, false, 1, {{"IN", ET_ANY, true}}, ARITH},
    {"MUL", 300, 2, 3, MAG, true, 1, {{"IN", MAG, true}}, ARITH},
    {"POW", 300, 2, 6, REAL, false, 2, {{"IN1", NUM, true}, {"IN2", NUM, true}}, ARITH},
    {"POWER", 300, 2, 6, REAL, false, 2, {{"IN1", NUM, true}, {"IN2", NUM, true}}, ARITH},
    {"QUALITY_TO_STRING", 300, 9, 0, ET_STRING, false, 2, {{"IN", ET_ANY_INTEGRAL, false}, {"TO", ET_BOOL, false}},
     HELP("conversion-functions/quality-to-string")},
    {"LOG_REASON_TO_STRING", 332, 9, 1, ET_STRING, false, 1, {{"IN", ET_ANY_INTEGRAL, false}},
     HELP("conversion-functions/log-reason-to-string")},
    {"TO_SQL_LITERAL", 332, 9, 2, ET_STRING, false, 1, {{"IN", ET_ANY_ELEMENTARY, false}},
     HELP("conversion-functions/to-sql-literal")},
    {"FORMAT_DATE_TIME", 336, 9, 3, ET_ANY_STRING, false, 2, {{"DATETIME", ET_ANY_DATE, false}, {"", ET_ANY_STRING, true}},
     HELP("conversion-functions/format-date-time")},
    {"FORMAT_NUMBER", 373, 9, 4, ET_ANY_STRING, false, 2, {{"VALUE", NUM, false}, {"", ET_ANY_STRING, true}},
     HELP("conversion-functions/format-number")},
    {"ROUND", 300, 1, 16, REAL, false, 2, {{"V", NUM, true}, {"P", ET_ANY_INT, true}}, MATH},
    {"ROUNDSD", 300, 1, 17, REAL, false, 2, {{"V", NUM, true}, {"SD", ET_ANY_INT, true}}, MATH},
    {"SIGN", 300, 1, 14, ET_SINT, false, 1, {{"IN", MAG, true}}, MATH},
    {"SIN", 300, 1, 6, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"SINT_TO_BCD_BYTE", 300, 8, 5, ET_BYTE, false, 1, {{"IN", ET_SINT, false}}, BCD_OUT},
    {"SQRT", 300, 1, 2, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"SUB", 300, 2, 2, MAG, false, 2, {{"IN1", MAG, true}, {"IN2", MAG, true}}, ARITH},
    {"TAN", 300, 1, 8, REAL, false, 1, {{"IN", NUM, true}}, MATH},
    {"UPPER", 300, 7, 10, ET_ANY_CHARS, false, 1, {{"IN", ET_ANY_CHARS, true}}, HELP("string-functions/string-upper")},
    {"WORD_BCD_TO_INT", 300, 8, 2, ET_INT, false, 1, {{"IN", ET_WORD, false}}, BCD_IN},
};

// The header declares the array without a bound, so sizeof works only here, after the definition.
// Dividing by the size of one row keeps the count right when rows are added or removed.
unsigned const CVMFunctionMetadata::m_VMFunctionDefinitionCount =
    sizeof m_VMFunctionDefinitions / sizeof m_VMFunctionDefinitions[0];
