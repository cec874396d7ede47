// The SQL access library's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "SqlAccessModule.h"

#include "ZVModule.h"

namespace {

// Each text is a format whose placeholders must agree in number, order and type with the arguments
// given where the message is logged. SQL_MSG_BAD_PARAMETER, for example, has %u and then %s:
// BindParameters passes index + 1 as unsigned and then the type's name, so a bad value at index 0
// is reported as parameter 1. Changing a placeholder here therefore means changing the LogError
// calls that use its id. A new row goes where its id falls in the ascending order; out of place,
// the binary search can miss it or its neighbours.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {SQL_MSG_EXECUTOR_NOT_AVAILABLE, "SQL statements cannot be run: this build has no SQL executor."},
    {SQL_MSG_UPDATE_REFUSED, "The table does not allow its rows to be changed."},
    {SQL_MSG_INSERT_REFUSED, "The table does not allow rows to be added."},
    {SQL_MSG_DELETE_REFUSED, "The table does not allow rows to be deleted."},
    {SQL_MSG_SYNTAX, "Found '%s' when expecting %s."},
    {SQL_MSG_NOT_SUPPORTED, "%s is not supported."},
    {SQL_MSG_TOO_DEEP, "The expression is nested more than %u levels deep."},
    {SQL_MSG_SCHEMA_NOT_FOUND, "Schema '%s' not found."},
    {SQL_MSG_TABLE_NOT_FOUND, "Table '%s' not found."},
    {SQL_MSG_COLUMN_NOT_FOUND, "Column '%s' not found in table '%s'."},
    {SQL_MSG_FUNCTION_NOT_FOUND, "Function '%s' not found."},
    {SQL_MSG_ARGUMENT_COUNT, "Function '%s' takes %d arguments, not %u."},
    {SQL_MSG_ARGUMENT_TYPE, "Argument %u of function '%s' cannot be of type %s."},
    {SQL_MSG_CANNOT_COMPARE, "Values of types %s and %s cannot be compared."},
    {SQL_MSG_NOT_BOOLEAN, "A condition must be of type BOOL, not %s."},
    {SQL_MSG_NOT_STRING, "'||' and LIKE need strings, not %s."},
    {SQL_MSG_BAD_CATALOG, "Catalog '%s' not found."},
    {SQL_MSG_UNTERMINATED, "The text ends inside a string or delimited identifier."},
    {SQL_MSG_BAD_FETCH, "FETCH FIRST needs a whole number of rows, not '%s'."},
    {SQL_MSG_TABLE_GONE, "Table '%s' no longer exists."},
    {SQL_MSG_TOO_MANY_ROWS, "The statement gives more than %lld rows, the most one statement may give."},
    {SQL_MSG_BAD_ESCAPE, "The ESCAPE value must be one character."},
    {SQL_MSG_NOT_PREPARED, "The statement has not been prepared."},
    {SQL_MSG_FUNCTION_FAILED, "Function '%s' failed."},
    {SQL_MSG_TYPE_MISMATCH, "A value of type %s does not fit type %s."},
    {SQL_MSG_VALUE_COUNT, "%u columns but %u values."},
    {SQL_MSG_COLUMN_REPEATED, "Column '%s' is given more than once."},
    {SQL_MSG_COLUMN_READ_ONLY, "Column '%s' cannot be changed."},
    {SQL_MSG_BAD_ARITHMETIC, "Values of types %s and %s cannot be combined with '%c'."},
    {SQL_MSG_BAD_INTERVAL, "'%s' is not an interval %s."},
    {SQL_MSG_BAD_NEGATION, "A value of type %s cannot be negated."},
    {SQL_MSG_BAD_CAST_TYPE, "'%s' is not a type a value can be cast to."},
    {SQL_MSG_BAD_CAST, "A value of type %s cannot be cast to %s."},
    {SQL_MSG_PARAMETER_NOT_FOUND, "Parameter '%s' not found."},
    {SQL_MSG_BAD_PARAMETER, "The value of parameter %u does not fit type %s."},
    {SQL_MSG_UNION_COLUMNS, "Each SELECT of a UNION ALL needs %u columns, not %u."},
    {SQL_MSG_UNION_ORDER, "ORDER BY of a UNION ALL must name a result column or give its number."},
    {SQL_MSG_PARAMETER_UNTYPED, "The type of parameter %u cannot be told from where it stands; give it one with CAST."},
    {SQL_MSG_ORDER_POSITION, "ORDER BY %lld names no result column: the statement gives %u."},
    {SQL_MSG_VALUES_READ_COLUMN, "VALUES cannot read column '%s'."},
    {SQL_MSG_BAD_DATE_TIME, "'%s' is not a %s; expected '%s'."},
    {SQL_MSG_BAD_SIGN, "A value of type %s cannot take a sign."},
    {SQL_MSG_INTEGER_OVERFLOW, "Integer overflow: %s %c %s does not fit type %s."},
    {SQL_MSG_NEGATION_OVERFLOW, "Integer overflow: -(%s) does not fit type LINT."},
    {SQL_MSG_NUMBER_TOO_LARGE, "The number %s is beyond the range of LREAL."},
    {SQL_MSG_CAST_OUT_OF_RANGE, "%s cannot be cast to %s: the type does not hold it."},
    {SQL_MSG_NOT_FINITE, "The result of %s is not a finite number."},
    {SQL_MSG_RESULT_OUT_OF_RANGE, "The result %s of %s does not fit type %s."},
    {SQL_MSG_BAD_ARGUMENT, "%s is not a value argument %u of function '%s' takes without loss."},
    {SQL_MSG_TIME_OVERFLOW, "Overflow: %s %c %s does not fit type %s."},
};

// Takes the array by reference so that the compiler deduces N, its number of elements, not its
// size in bytes. The counts below thus follow the tables when rows are added or removed, and
// passing a pointer instead of an array does not compile.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

// One row per language, holding the language id, the number of strings and the strings themselves.
// The count must come from the same array as the pointer, or a look-up would search too few rows
// or run past the end.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// Refers to the language table by address, which stays valid because these arrays have static
// storage duration.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit makes the build fail if this ever needs code at start-up, so other static initialisers
// can use the module whatever order they run in. The extern declaration in the header gives this
// const object external linkage; without it, the name would be local to this source file.
constinit CZVModule const g_SqlAccessModule(&g_ResourceData);
