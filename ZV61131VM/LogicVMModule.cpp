// The logic library's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
// Everything here is constant-initialised, so the module works from any other
// static initialiser.
#include "LogicVMModule.h"

#include "ZVModule.h"

namespace {

// Each row ties an id from the header to a printf format, so the conversions in a text are a
// contract with the code that logs that id. Changing their number, order or type means changing
// those callers too: ZVVM_MSG_INVALID_DATE_VALUE takes three ints, while
// ZVVM_MSG_INVALID_DIRECTLY_LOCATED_ADDRESS takes an unsigned short and then an unsigned int. A
// new message needs an enumerator in the header and a row here at the place its number dictates,
// for example 261 after the last row. Gaps in the numbering are harmless, as between 109 and 201,
// because a row carries its own id and its position means nothing.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {ZVVM_MSG_REASON_START_RECORDING, "Start recording"},
    {ZVVM_MSG_REASON_STOP_RECORDING, "Stop recording"},
    {ZVVM_MSG_REASON_QUALITY_CHANGE, "Quality change"},
    {ZVVM_MSG_REASON_VALUE_CHANGE, "Value change"},
    {ZVVM_MSG_REASON_TIME_SAMPLE, "Time sample"},
    {ZVVM_MSG_REASON_LOADED_VALUE, "Loaded value"},
    {ZVVM_MSG_REASON_WRITE_COMMAND, "Write command"},
    {ZVVM_MSG_REASON_UNKNOWN, "Unknown value %d"},
    {ZVVM_MSG_REASON_TAG_VALUE, "Tag value"},
    {ZVVM_MSG_INVALID_BOOLEAN, "'%s' is not a valid boolean value."},
    {ZVVM_MSG_VALUE_OUT_OF_RANGE, "Value '%s' is outside the range of type '%s'."},
    {ZVVM_MSG_INVALID_TIME_UNIT, "'%s' is not a valid time unit."},
    {ZVVM_MSG_INVALID_DATE, "Invalid date."},
    {ZVVM_MSG_UNARY_OPERATOR_NOT_SUPPORTED, "Unary operator '%s' is not supported on type '%s'."},
    {ZVVM_MSG_OPERATOR_NOT_SUPPORTED, "Operator '%s' is not supported with type '%s'."},
    {ZVVM_MSG_INVALID_STRING_ESCAPE, "Invalid string escape sequence '%s'."},
    {ZVVM_MSG_COULD_NOT_CONVERT, "Could not convert '%s' to '%s'."},
    {ZVVM_MSG_DATA_STACK_UNDERFLOW, "Data stack underflow."},
    {ZVVM_MSG_INVALID_INSTRUCTION, "Invalid instruction '%d'."},
    {ZVVM_MSG_INVALID_IMMEDIATE_VALUE, "Invalid immediate value."},
    {ZVVM_MSG_ACCESS_VIOLATION, "Access violation, address %s."},
    {ZVVM_MSG_STACK_OFFSET_BEYOND_END, "Stack offset %u is beyond the end of the current stack."},
    {ZVVM_MSG_CONVERSION_NOT_SUPPORTED, "Conversion from type '%s' to '%s' is not supported."},
    {ZVVM_MSG_CONVERSION_TO_TYPE_NOT_SUPPORTED, "Conversion to data type '%s' not supported."},
    {ZVVM_MSG_GLOBAL_MEMORY_CORRUPTION, "Global memory corruption."},
    {ZVVM_MSG_POINTER_OPERATION_ON_NON_POINTER, "Pointer operation attempted on non pointer data type '%u'."},
    {ZVVM_MSG_INVALID_POINTER_STACK_FRAME, "Invalid pointer stack frame '%u'."},
    {ZVVM_MSG_INVALID_FUNCTION_GROUP, "Invalid function group '%u'."},
    {ZVVM_MSG_STRING_OPERATION_NOT_SUPPORTED, "String operation not supported on type '%s'."},
    {ZVVM_MSG_NULL_POINTER_DEREFERENCE, "Null pointer de-reference."},
    {ZVVM_MSG_ZERO_ARGUMENT_COUNT, "Zero arguments count in function call is not valid."},
    {ZVVM_MSG_NOT_ENOUGH_ARGUMENTS,
     "Function call instruction requested %u arguments, but there are only %u available on the stack."},
    {ZVVM_MSG_INVALID_INTEGER, "'%s' is not a valid integer."},
    {ZVVM_MSG_INTEGER_RADIX_NOT_SUPPORTED,
     "Integer radix '%d' is not supported. Acceptable values are: 2, 8, 10 and 16."},
    {ZVVM_MSG_DIVISION_BY_ZERO, "Division by zero."},
    {ZVVM_MSG_INTERNAL_LOGIC_ERROR, "Internal logic error: %s."},
    {ZVVM_MSG_CANNOT_CONVERT_TO_SQL_LITERAL, "Type '%s', cannot convert to an SQL Literal."},
    {ZVVM_MSG_INSTRUCTION_LIMIT_REACHED, "Instruction limit reached.  Program is limited to %u instructions."},
    {ZVVM_MSG_INVALID_SELECTOR, "Selector '%s', invalid."},
    {ZVVM_MSG_INVALID_LINE_NUMBER, "Line number '%s', invalid. An integer value was expected here."},
    {ZVVM_MSG_NO_DIRECTLY_LOCATED_VARIABLES,
     "No directly located variables.  Cannot de-reference tag address %hu:%u."},
    {ZVVM_MSG_INVALID_DIRECTLY_LOCATED_ADDRESS, "Directly located address %hu:%u, invalid."},
    {ZVVM_MSG_INVALID_ADDRESS_TYPE, "Address type %hu, invalid."},
    {ZVVM_MSG_INVALID_BUILD_IDENTITY, "Invalid build identity."},
    {ZVVM_MSG_INVALID_VERSION, "Invalid version '%hu'."},
    {ZVVM_MSG_MEMORY_BLOCK_INVALID_LENGTH, "Memory block '%s', invalid length '%u'."},
    {ZVVM_MSG_MEMORY_BLOCK_TRUNCATED, "Memory block '%s', data truncated."},
    {ZVVM_MSG_JMP_OFFSET_OUT_OF_RANGE, "JMP offset '%d', outside valid range."},
    {ZVVM_MSG_INVALID_UNARY_OPERATION, "Invalid unary operation '%d'."},
    {ZVVM_MSG_INVALID_BINARY_OPERATION, "Invalid binary operation '%d'."},
    {ZVVM_MSG_FUNCTION_ARGUMENT_COUNT, "Function requires %d argument(s)."},
    {ZVVM_MSG_INVALID_FUNCTION_CODE, "Invalid %s function code '%d'."},
    {ZVVM_MSG_FUNCTION_GROUP_NOT_SUPPORTED, "Function group '%u' not supported."},
    {ZVVM_MSG_COMPARISON_NOT_SUPPORTED, "Comparison of types '%s' is not supported."},
    {ZVVM_MSG_FUNCTION_BLOCK_DATA_SIZE, "Function block expects data size %d, but the provided size is %d."},
    {ZVVM_MSG_INVALID_TIME_DURATION, "'%s' is not a valid time duration."},
    {ZVVM_MSG_LOCATION_NOT_WRITABLE, "Location is not writable."},
    {ZVVM_MSG_EXPECTED_DOUBLE_QUOTE, "Expected double quote (\") after type prefix '%s'."},
    {ZVVM_MSG_EXPECTED_SINGLE_QUOTE, "Expected single quote (') after type prefix '%s'."},
    {ZVVM_MSG_NOT_A_SINGLE_CHARACTER, "Character sequence '%s' cannot be represented by a single '%s'."},
    {ZVVM_MSG_INVALID_LITERAL, "'%s' is not a valid literal."},
    {ZVVM_MSG_LINE_NUMBER_OUT_OF_RANGE, "Line number '%d', out of text document range."},
    {ZVVM_MSG_INVALID_VM_IMAGE, "Invalid VM Image."},
    {ZVVM_MSG_MISSING_TIME_UNITS, "Missing time units after '%s'. Specify 'd', 'h', 'm', 's', 'ms'."},
    {ZVVM_MSG_INVALID_OPCODE, "Invalid OpCode with no descriptive error."},
    {ZVVM_MSG_INVALID_DATE_VALUE, "Invalid date value '%02d-%02d-%02d'."},
    {ZVVM_MSG_INVALID_DATE_AND_TIME_VALUE, "Invalid date and time value '%02d-%02d-%02d %02d:%02d:%02d.%03d'."},
    {ZVVM_MSG_TYPE_NOT_SUPPORTED, "Type '%s' not supported."},
    {ZVVM_MSG_INVALID_FORMAT_STRING, "Invalid format string '%s'."},
};

// Takes the array by reference so that the compiler deduces N from its type. A plain pointer does
// not match and fails to compile, where dividing sizeof values would quietly give a wrong count.
// For the table above it yields 69: nine change reasons and sixty errors. Being constexpr, it can
// be used in the constant initialisers below.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

// One row per language: the language number, then the count and address of its strings. The two
// count and pointer pairs that follow are empty, so a zero count goes with a null pointer. Another
// language needs its own string table, with the same conversions in each text, and a row here. The
// count is derived from the array, so it cannot drift when messages are added.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// Ties the language rows to their count, now 1, which follows the array when a row is added. The
// addresses held here and in the rows are constant expressions because the tables have static
// storage; a local array could not be used in their place.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// Defined outside the unnamed namespace because other code links to it. A const object at
// namespace scope would normally be private to its source file; the extern declaration in the
// included header gives it external linkage. constinit turns the start-up guarantee into a
// compile-time check: if the constructor or its argument stopped being a constant expression, the
// build would fail instead of falling back to initialisation at run time.
constinit CZVModule const g_61131VMModule(&g_ResourceData);
