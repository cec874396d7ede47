#pragma once

// The logic library's resource module and the ids of its messages.
//
// Every error and text that logic values and the virtual machine report is a
// numbered string of g_61131VMModule; code logs it with
// CErrorLog::LogError(g_61131VMModule, id, printf arguments...).
#include "ZV61131VMExport.h"

class CZVModule;

enum LogicVMMessageId : unsigned {
    // Historic change reasons (texts shown to users).
    ZVVM_MSG_REASON_START_RECORDING = 101,        // "Start recording"
    ZVVM_MSG_REASON_STOP_RECORDING = 102,         // "Stop recording"
    ZVVM_MSG_REASON_QUALITY_CHANGE = 103,         // "Quality change"
    ZVVM_MSG_REASON_VALUE_CHANGE = 104,           // "Value change"
    ZVVM_MSG_REASON_TIME_SAMPLE = 105,            // "Time sample"
    ZVVM_MSG_REASON_LOADED_VALUE = 106,           // "Loaded value"
    ZVVM_MSG_REASON_WRITE_COMMAND = 107,          // "Write command"
    ZVVM_MSG_REASON_UNKNOWN = 108,                // "Unknown value %d"
    ZVVM_MSG_REASON_TAG_VALUE = 109,              // "Tag value"

    // Errors.
    ZVVM_MSG_INVALID_BOOLEAN = 201,               // "'%s' is not a valid boolean value."
    ZVVM_MSG_VALUE_OUT_OF_RANGE = 202,            // "Value '%s' is outside the range of type '%s'."
    ZVVM_MSG_INVALID_TIME_UNIT = 203,             // "'%s' is not a valid time unit."
    ZVVM_MSG_INVALID_DATE = 204,                  // "Invalid date."
    ZVVM_MSG_UNARY_OPERATOR_NOT_SUPPORTED = 205,  // "Unary operator '%s' is not supported on type '%s'."
    ZVVM_MSG_OPERATOR_NOT_SUPPORTED = 206,        // "Operator '%s' is not supported with type '%s'."
    ZVVM_MSG_INVALID_STRING_ESCAPE = 207,         // "Invalid string escape sequence '%s'."
    ZVVM_MSG_COULD_NOT_CONVERT = 208,             // "Could not convert '%s' to '%s'."
    ZVVM_MSG_DATA_STACK_UNDERFLOW = 209,          // "Data stack underflow."
    ZVVM_MSG_INVALID_INSTRUCTION = 210,           // "Invalid instruction '%d'."
    ZVVM_MSG_INVALID_IMMEDIATE_VALUE = 211,       // "Invalid immediate value."
    ZVVM_MSG_ACCESS_VIOLATION = 212,              // "Access violation, address %s."
    ZVVM_MSG_STACK_OFFSET_BEYOND_END = 213,       // "Stack offset %u is beyond the end of the current stack."
    ZVVM_MSG_CONVERSION_NOT_SUPPORTED = 214,      // "Conversion from type '%s' to '%s' is not supported."
    ZVVM_MSG_CONVERSION_TO_TYPE_NOT_SUPPORTED = 215, // "Conversion to data type '%s' not supported."
    ZVVM_MSG_GLOBAL_MEMORY_CORRUPTION = 216,      // "Global memory corruption."
    ZVVM_MSG_POINTER_OPERATION_ON_NON_POINTER = 217, // "Pointer operation attempted on non pointer data type '%u'."
    ZVVM_MSG_INVALID_POINTER_STACK_FRAME = 218,   // "Invalid pointer stack frame '%u'."
    ZVVM_MSG_INVALID_FUNCTION_GROUP = 219,        // "Invalid function group '%u'."
    ZVVM_MSG_STRING_OPERATION_NOT_SUPPORTED = 220, // "String operation not supported on type '%s'."
    ZVVM_MSG_NULL_POINTER_DEREFERENCE = 221,      // "Null pointer de-reference."
    ZVVM_MSG_ZERO_ARGUMENT_COUNT = 222,           // "Zero arguments count in function call is not valid."
    ZVVM_MSG_NOT_ENOUGH_ARGUMENTS = 223,          // "Function call instruction requested %u arguments, but ..."
    ZVVM_MSG_INVALID_INTEGER = 224,               // "'%s' is not a valid integer."
    ZVVM_MSG_INTEGER_RADIX_NOT_SUPPORTED = 225,   // "Integer radix '%d' is not supported. ..."
    ZVVM_MSG_DIVISION_BY_ZERO = 226,              // "Division by zero."
    ZVVM_MSG_INTERNAL_LOGIC_ERROR = 227,          // "Internal logic error: %s."
    ZVVM_MSG_CANNOT_CONVERT_TO_SQL_LITERAL = 228, // "Type '%s', cannot convert to an SQL Literal."
    ZVVM_MSG_INSTRUCTION_LIMIT_REACHED = 229,     // "Instruction limit reached.  Program is limited to %u instructions."
    ZVVM_MSG_INVALID_SELECTOR = 230,              // "Selector '%s', invalid."
    ZVVM_MSG_INVALID_LINE_NUMBER = 231,           // "Line number '%s', invalid. An integer value was expected here."
    ZVVM_MSG_NO_DIRECTLY_LOCATED_VARIABLES = 232, // "No directly located variables.  Cannot de-reference tag address %hu:%u."
    ZVVM_MSG_INVALID_DIRECTLY_LOCATED_ADDRESS = 233, // "Directly located address %hu:%u, invalid."
    ZVVM_MSG_INVALID_ADDRESS_TYPE = 234,          // "Address type %hu, invalid."
    ZVVM_MSG_INVALID_BUILD_IDENTITY = 235,        // "Invalid build identity."
    ZVVM_MSG_INVALID_VERSION = 236,               // "Invalid version '%hu'."
    ZVVM_MSG_MEMORY_BLOCK_INVALID_LENGTH = 237,   // "Memory block '%s', invalid length '%u'."
    ZVVM_MSG_MEMORY_BLOCK_TRUNCATED = 238,        // "Memory block '%s', data truncated."
    ZVVM_MSG_JMP_OFFSET_OUT_OF_RANGE = 239,       // "JMP offset '%d', outside valid range."
    ZVVM_MSG_INVALID_UNARY_OPERATION = 240,       // "Invalid unary operation '%d'."
    ZVVM_MSG_INVALID_BINARY_OPERATION = 241,      // "Invalid binary operation '%d'."
    ZVVM_MSG_FUNCTION_ARGUMENT_COUNT = 242,       // "Function requires %d argument(s)."
    ZVVM_MSG_INVALID_FUNCTION_CODE = 243,         // "Invalid %s function code '%d'."
    ZVVM_MSG_FUNCTION_GROUP_NOT_SUPPORTED = 244,  // "Function group '%u' not supported."
    ZVVM_MSG_COMPARISON_NOT_SUPPORTED = 245,      // "Comparison of types '%s' is not supported."
    ZVVM_MSG_FUNCTION_BLOCK_DATA_SIZE = 246,      // "Function block expects data size %d, but the provided size is %d."
    ZVVM_MSG_INVALID_TIME_DURATION = 247,         // "'%s' is not a valid time duration."
    ZVVM_MSG_LOCATION_NOT_WRITABLE = 248,         // "Location is not writable."
    ZVVM_MSG_EXPECTED_DOUBLE_QUOTE = 249,         // "Expected double quote (\") after type prefix '%s'."
    ZVVM_MSG_EXPECTED_SINGLE_QUOTE = 250,         // "Expected single quote (') after type prefix '%s'."
    ZVVM_MSG_NOT_A_SINGLE_CHARACTER = 251,        // "Character sequence '%s' cannot be represented by a single '%s'."
    ZVVM_MSG_INVALID_LITERAL = 252,               // "'%s' is not a valid literal."
    ZVVM_MSG_LINE_NUMBER_OUT_OF_RANGE = 253,      // "Line number '%d', out of text document range."
    ZVVM_MSG_INVALID_VM_IMAGE = 254,              // "Invalid VM Image."
    ZVVM_MSG_MISSING_TIME_UNITS = 255,            // "Missing time units after '%s'. Specify 'd', 'h', 'm', 's', 'ms'."
    ZVVM_MSG_INVALID_OPCODE = 256,                // "Invalid OpCode with no descriptive error."
    ZVVM_MSG_INVALID_DATE_VALUE = 257,            // "Invalid date value '%02d-%02d-%02d'."
    ZVVM_MSG_INVALID_DATE_AND_TIME_VALUE = 258,   // "Invalid date and time value '%02d-%02d-%02d %02d:%02d:%02d.%03d'."
    ZVVM_MSG_TYPE_NOT_SUPPORTED = 259,            // "Type '%s' not supported."
    ZVVM_MSG_INVALID_FORMAT_STRING = 260,         // "Invalid format string '%s'."
};

// The library's one module: English (1033) only; other languages fall back to
// it. Constant-initialised, so it may be used from any static initialiser and
// lives as long as the library is loaded.
extern ZV61131VM_API CZVModule const g_61131VMModule;
