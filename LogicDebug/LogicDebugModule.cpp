// The debug library's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "LogicDebugModule.h"

#include "ZVModule.h"

namespace {

// The conversions are a contract with the code that logs: %lld takes a 64-bit argument and %d an
// int, in the order written. The reversed-bounds message, for one, wants the upper bound before
// the lower.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {LD_MSG_VARIABLE_NOT_FOUND, "Variable '%s' not found."},
    {LD_MSG_NO_STACK_ACCESS, "Access to stack variables is not possible in the current context."},
    {LD_MSG_STRUCT_OPERATOR_ON_NON_STRUCT, "Cannot use struct operator '.%s' on non structured type."},
    {LD_MSG_MEMBER_NOT_FOUND, "Structure member '%s' not found."},
    {LD_MSG_ARRAY_OPERATOR_ON_NON_ARRAY, "Cannot use array operator [] on non array."},
    {LD_MSG_TOO_MANY_INDICES, "Too many array indices.  Array has %d dimensions."},
    {LD_MSG_INDEX_OUT_OF_RANGE, "Array index %u: value %lld is outside the allowed range of %lld..%lld."},
    {LD_MSG_INVALID_STACK_INDEX, "Cannot access stack variable.  Stack index %d is invalid."},
    {LD_MSG_DEREFERENCE_ON_NON_POINTER, "Cannot use dereference operator '^' on non pointer type."},
    {LD_MSG_RANGE_BOUNDS_REVERSED, "Array index %d: range upper bound '%lld' is less than the lower bound '%lld'."},
};

// Takes the length from the array's type, so a string added to a table is counted without a second
// edit, and a plain pointer does not compile.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit turns any change that would need run-time initialisation into a compile error, which
// keeps the object usable from static initialisers in other files.
constinit CZVModule const g_LogicDebugModule(&g_ResourceData);
