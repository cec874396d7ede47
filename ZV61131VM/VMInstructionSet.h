#pragma once

// The byte code of the logic virtual machine: opcodes, the statuses an
// instruction (or a built-in function) yields, the results of a run and the
// selectors of LD STATUS. Every instruction is a one-byte opcode followed by
// its operands, little-endian; the operator codes of opcodes 14 and 15 are
// CValue::UnaryOperationCode and CValue::BinaryOperationCode.

enum VMOpCode : unsigned char {
    OP_LD = 1,                      // u8 type; the raw value (logic-memory form)
    OP_LD_ADDR = 2,                 // u8 area; u32 offset
    OP_LD_TAG_ADDR = 3,             // u16 byte offset within the tag; u32 tag id
    OP_PTR_LD = 4,                  // u8 type; u16 size
    OP_PTR_ST = 5,                  // u8 type; u16 size
    OP_LD_STACK = 6,                // u8 index
    OP_ST_STACK = 7,                // u8 index
    OP_LD_STATUS = 8,               // u8 selector (VMStatusSelector)
    OP_PTR_LD_ARRAY = 9,            // u8 element type; u32 element count
    OP_PUSH = 10,
    OP_POP = 11,
    OP_RET = 12,
    OP_CONVERT = 13,                // u8 type
    OP_UNARY = 14,                  // u8 operator
    OP_BINARY = 15,                 // u8 operator
    OP_JMP = 16,                    // i32 displacement from the end of the instruction
    OP_JMPZ = 17,                   // i32 displacement
    OP_JMPNZ = 18,                  // i32 displacement
    OP_JMPU = 19,                   // i32 displacement
    OP_CALL_FUNCTION = 20,          // u8 group; u8 function id; u8 entry count
    OP_CALL = 21,                   // u8 entry count; u32 code offset
    OP_INIT_TEMP_DATA = 22,         // u32 length L; L bytes
    OP_INIT_LOCAL_DATA = 23,        // u32 size
    OP_CALL_FUNCTION_BLOCK = 24,    // u8 group; u8 block id; u8 entry count; u32 data size
    OP_PTR_ST_EDGE = 25,            // u8 rising (non-zero) or falling (0)
    OP_CALL_FUNCTION_ENO = 26,      // as OP_CALL_FUNCTION; a failure (2) only sets ENO
    OP_TRUNCATE = 27,               // u8 type
    OP_SFC = 28,                    // u8 block kind; u16 size
};

// Highest opcode; 0 and codes above it are invalid.
constexpr unsigned VM_OPCODE_LAST = 28;

// What one instruction yields, and what a built-in function or function
// block returns (built-ins return 0, 2, 3 or 6).
enum VMStatus : unsigned {
    VM_STATUS_CONTINUE = 0,     // go on with the next instruction
    VM_STATUS_COMPLETE = 1,     // outermost return: the run is complete
    VM_STATUS_ERROR = 2,        // error, the message is in the log
    VM_STATUS_FATAL = 3,        // fatal error
    VM_STATUS_GUARD = 4,        // a global memory guard word is damaged (set by the run loop)
    VM_STATUS_LIMIT = 5,        // the instruction limit is reached (set by the run loop)
    VM_STATUS_SUSPEND = 6,      // a built-in asked to suspend the run
};

// What CVirtualMachineExec::ExecuteUntilCompleteOrSuspended returns.
enum VMRunResult : unsigned {
    VM_RUN_COMPLETE = 0,
    VM_RUN_SUSPENDED = 1,       // call again to continue
    VM_RUN_ERROR = 2,
    VM_RUN_FATAL = 3,
};

// Operand of OP_LD_STATUS.
enum VMStatusSelector : unsigned char {
    VM_STATUS_SELECT_ENO = 1,               // BOOL: the latest built-in call succeeded
    VM_STATUS_SELECT_DATA_STACK_SIZE = 2,   // UDINT
    VM_STATUS_SELECT_CODE_STACK_SIZE = 3,   // UDINT
};
