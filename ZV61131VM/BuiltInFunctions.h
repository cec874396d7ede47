#pragma once

// The table that maps the group number of a built-in call to the object that
// executes and names the group's members: 16 function groups and 4
// function-block groups. The library keeps one default table, filled by its
// own executors when it is loaded; every table starts as a copy of it, and a
// host registers its own groups into its interpreter's copy (and into the
// copy its compiler uses, so that names and listings agree). A table never
// owns its executors.
#include "ZV61131VMExport.h"

class CBuiltInFunctionContext;
class CErrorLog;
class CMemoryRef;
class CValue;
class CVMFunc;
class CVMFunctionBlock;
class CVirtualMachineExec;

// Function groups of the system.
enum BuiltInFunctionGroup : unsigned char {
    FUNC_GROUP_NUMERIC = 1,
    FUNC_GROUP_ARITHMETIC = 2,
    FUNC_GROUP_BITSTRING = 3,
    FUNC_GROUP_BITWISE_BOOLEAN = 4,
    FUNC_GROUP_SELECTION = 5,
    FUNC_GROUP_COMPARISON = 6,
    FUNC_GROUP_STRING = 7,
    FUNC_GROUP_TYPE_CONV = 8,
    FUNC_GROUP_TO_STRING = 9,
    FUNC_GROUP_CLIENT_ACTIONS = 10,   // declared for client-side code only; no executor on the server
    FUNC_GROUP_SYS = 11,
    FUNC_GROUP_GRAPHIC_ITEM = 12,     // declared for client-side code only; no executor on the server
    FUNC_GROUP_OBJECT = 13,           // registered by the host
    FUNC_GROUP_DATE_TIME = 14,
};

// Function-block groups of the system.
enum BuiltInFunctionBlockGroup : unsigned char {
    FB_GROUP_STANDARD = 1,
    FB_GROUP_TAG_COMMAND = 2,         // registered by the host
    FB_GROUP_TAG_DATABASE = 3,        // registered by the host
};

class ZV61131VM_API CBuiltInFunctions {
public:
    static constexpr unsigned FunctionGroupCount = 16;
    static constexpr unsigned FunctionBlockGroupCount = 4;

    // A copy of the default table.
    CBuiltInFunctions();
    CBuiltInFunctions(CBuiltInFunctions const&) = default;
    CBuiltInFunctions& operator=(CBuiltInFunctions const&) = default;
    ~CBuiltInFunctions() = default;

    // Stores executor for group 1 to 16 (null empties the slot); any other
    // group number is ignored.
    void RegisterFunctionGroup(unsigned char group, CVMFunc* executor);
    // The same for function-block groups 1 to 4.
    void RegisterFunctionBlockGroup(unsigned char group, CVMFunctionBlock* executor);

    // Whether the function of the context's group and id is invariant; false
    // for a group outside 1 to 16 or without an executor.
    bool IsInvariant(CBuiltInFunctionContext& context) const;

    // Runs the function of the context's group and id (see CVMFunc). A group
    // outside 1 to 16 logs 219, a group without executor 244, both at the
    // context and with status 2.
    unsigned Execute(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                     CValue* arguments, CValue& result) const;

    // Runs the function block of the context's group and id (see
    // CVMFunctionBlock). A group outside 1 to 4 logs 219, a group without
    // executor 244, a data size other than the block's 246; each at the
    // context and with status 3.
    unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                  unsigned dataSize, unsigned char argumentCount, CValue* arguments,
                                  CErrorLog& log) const;

    // The function's name; null for a group outside 1 to 16, a group without
    // executor or an id the group does not name.
    char const* GetFunctionName(unsigned char group, unsigned char id) const;
    // The function block's name; null for a group outside 1 to 4 or without
    // executor.
    char const* GetFunctionBlockName(unsigned char group, unsigned char id) const;

    // The executor of a group; null when the slot is empty or the number is
    // outside the table.
    CVMFunc* GetFunctionGroup(unsigned char group) const;
    CVMFunctionBlock* GetFunctionBlockGroup(unsigned char group) const;

    // Fill the library's default table. Called once for each standard group by
    // the executors of this library while it is loaded (from the static
    // initialiser of the executor's source file); tables made afterwards
    // start with it. Same rules as the Register... operations above.
    static void RegisterDefaultFunctionGroup(unsigned char group, CVMFunc* executor);
    static void RegisterDefaultFunctionBlockGroup(unsigned char group, CVMFunctionBlock* executor);

private:
    CVMFunc* m_FunctionGroups[FunctionGroupCount];
    CVMFunctionBlock* m_FunctionBlockGroups[FunctionBlockGroupCount];
};
