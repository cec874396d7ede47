#pragma once

// The debug library's resource module and the ids of its messages.
//
// Every failure of an expression evaluation is logged as one of these with
// CErrorLog::LogError(g_LogicDebugModule, id, printf arguments...).
#include "LogicDebugExport.h"

class CZVModule;

enum LogicDebugMessageId : unsigned {
    LD_MSG_VARIABLE_NOT_FOUND = 101,          // "Variable '%s' not found."
    LD_MSG_NO_STACK_ACCESS = 102,             // "Access to stack variables is not possible in the current context."
    LD_MSG_STRUCT_OPERATOR_ON_NON_STRUCT = 103, // "Cannot use struct operator '.%s' on non structured type."
    LD_MSG_MEMBER_NOT_FOUND = 104,            // "Structure member '%s' not found."
    LD_MSG_ARRAY_OPERATOR_ON_NON_ARRAY = 105, // "Cannot use array operator [] on non array."
    LD_MSG_TOO_MANY_INDICES = 106,            // "Too many array indices.  Array has %d dimensions."
    LD_MSG_INDEX_OUT_OF_RANGE = 107,          // "Array index %u: value %lld is outside the allowed range of %lld..%lld."
    LD_MSG_INVALID_STACK_INDEX = 108,         // "Cannot access stack variable.  Stack index %d is invalid."
    LD_MSG_DEREFERENCE_ON_NON_POINTER = 109,  // "Cannot use dereference operator '^' on non pointer type."
    LD_MSG_RANGE_BOUNDS_REVERSED = 110,       // "Array index %d: range upper bound '%lld' is less than the lower bound '%lld'."
};

// The library's one module: English (1033) only. Constant-initialised, so it
// may be used from any static initialiser.
extern LOGIC_DEBUG_API CZVModule const g_LogicDebugModule;
