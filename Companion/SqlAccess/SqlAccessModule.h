#pragma once

// The SQL access library's resource module and the ids of its messages.
#include "SqlAccessExport.h"

class CZVModule;

enum SqlAccessMessageId : unsigned {
    SQL_MSG_EXECUTOR_NOT_AVAILABLE = 1,   // "SQL statements cannot be run: this build has no SQL executor."
    SQL_MSG_UPDATE_REFUSED = 2,           // "The table does not allow its rows to be changed."
    SQL_MSG_INSERT_REFUSED = 3,           // "The table does not allow rows to be added."
    SQL_MSG_DELETE_REFUSED = 4,           // "The table does not allow rows to be deleted."
    SQL_MSG_SYNTAX = 5,       // "Found '%s' when expecting %s."
    SQL_MSG_NOT_SUPPORTED = 6, // "%s is not supported."
    SQL_MSG_TOO_DEEP = 7,     // "The expression is nested more than %u levels deep."
    SQL_MSG_SCHEMA_NOT_FOUND = 8, // "Schema '%s' not found."
    SQL_MSG_TABLE_NOT_FOUND = 9, // "Table '%s' not found."
    SQL_MSG_COLUMN_NOT_FOUND = 10, // "Column '%s' not found in table '%s'."
    SQL_MSG_FUNCTION_NOT_FOUND = 11, // "Function '%s' not found."
    SQL_MSG_ARGUMENT_COUNT = 12, // "Function '%s' takes %d arguments, not %u."
    SQL_MSG_ARGUMENT_TYPE = 13, // "Argument %u of function '%s' cannot be of type %s."
    SQL_MSG_CANNOT_COMPARE = 14, // "Values of types %s and %s cannot be compared."
    SQL_MSG_NOT_BOOLEAN = 15, // "A condition must be of type BOOL, not %s."
    SQL_MSG_NOT_STRING = 16,  // "'||' and LIKE need strings, not %s."
    SQL_MSG_BAD_CATALOG = 17, // "Catalog '%s' not found."
    SQL_MSG_UNTERMINATED = 18, // "The text ends inside a string or delimited identifier."
    SQL_MSG_BAD_FETCH = 19,   // "FETCH FIRST needs a whole number of rows, not '%s'."
    SQL_MSG_TABLE_GONE = 20,  // "Table '%s' no longer exists."
    SQL_MSG_TOO_MANY_ROWS = 21, // "The statement gives more than %lld rows, the most one statement may give."
    SQL_MSG_BAD_ESCAPE = 22,  // "The ESCAPE value must be one character."
    SQL_MSG_NOT_PREPARED = 23, // "The statement has not been prepared."
    SQL_MSG_FUNCTION_FAILED = 24, // "Function '%s' failed."
    SQL_MSG_TYPE_MISMATCH = 25,   // "A value of type %s does not fit type %s."
    SQL_MSG_VALUE_COUNT = 26,     // "%u columns but %u values."
    SQL_MSG_COLUMN_REPEATED = 27, // "Column '%s' is given more than once."
    SQL_MSG_COLUMN_READ_ONLY = 28, // "Column '%s' cannot be changed."
    SQL_MSG_BAD_ARITHMETIC = 29,  // "Values of types %s and %s cannot be combined with '%c'."
    SQL_MSG_BAD_INTERVAL = 30,    // "'%s' is not an interval %s."
    SQL_MSG_BAD_NEGATION = 31,    // "A value of type %s cannot be negated."
    SQL_MSG_BAD_CAST_TYPE = 32,   // "'%s' is not a type a value can be cast to."
    SQL_MSG_BAD_CAST = 33,        // "A value of type %s cannot be cast to %s."
    SQL_MSG_PARAMETER_NOT_FOUND = 34, // "Parameter '%s' not found."
    SQL_MSG_BAD_PARAMETER = 35,   // "The value of parameter %u does not fit type %s."
    SQL_MSG_UNION_COLUMNS = 36,   // "Each SELECT of a UNION ALL needs %u columns, not %u."
    SQL_MSG_UNION_ORDER = 37,     // "ORDER BY of a UNION ALL must name a result column or give its number."
    SQL_MSG_PARAMETER_UNTYPED = 38, // "The type of parameter %u cannot be told from where it stands; give it one with CAST."
    SQL_MSG_ORDER_POSITION = 39,  // "ORDER BY %lld names no result column: the statement gives %u."
    SQL_MSG_VALUES_READ_COLUMN = 40, // "VALUES cannot read column '%s'."
    SQL_MSG_BAD_DATE_TIME = 41,   // "'%s' is not a %s; expected '%s'."
    SQL_MSG_BAD_SIGN = 42,        // "A value of type %s cannot take a sign."
    SQL_MSG_INTEGER_OVERFLOW = 43, // "Integer overflow: %s %c %s does not fit type %s."
    SQL_MSG_NEGATION_OVERFLOW = 44, // "Integer overflow: -(%s) does not fit type LINT."
    SQL_MSG_NUMBER_TOO_LARGE = 45, // "The number %s is beyond the range of LREAL."
};

// The library's one module: English (1033) only. Constant-initialised.
extern SQL_ACCESS_API CZVModule const g_SqlAccessModule;
