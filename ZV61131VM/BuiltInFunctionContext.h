#pragma once

// What a built-in function or function block needs besides its arguments:
// the client's data format settings, the interpreter that calls it (null when
// the compiler evaluates a call with constant arguments), the function table,
// and which function is running. It is also the error location of every
// message a built-in logs: "Function SHL Parameter 2", "Function Block TON".
#include "ErrorLocation.h"
#include "ZV61131VMExport.h"

class CBuiltInFunctions;
class CDataFormatSettings;
class CVirtualMachineExec;

class ZV61131VM_API CBuiltInFunctionContext : public ErrorLocation {
public:
    // Neither the settings (may be null), the interpreter (may be null) nor
    // the table is owned; they must outlive the context. Caller value 0, no
    // function, argument index 0.
    CBuiltInFunctionContext(CDataFormatSettings const* settings, CVirtualMachineExec* vm, CBuiltInFunctions& table);
    CBuiltInFunctionContext(CBuiltInFunctionContext const&) = default;
    CBuiltInFunctionContext& operator=(CBuiltInFunctionContext const&) = default;
    virtual ~CBuiltInFunctionContext();

    // "Function <name> Parameter <index>" (or "Function Block ..."), without
    // the parameter when the index is 0; nothing (0) when the table has no
    // name for the current function. Bounded by size.
    unsigned int PrintLocation(char* buffer, unsigned int size) const override;

    // Names the function about to run and resets the argument index to 0.
    void SetCurrentFunction(unsigned callerValue, bool isFunctionBlock, unsigned char group, unsigned char id);
    // The 1-based parameter being converted (0: the call as a whole); a
    // built-in sets it before converting an argument so errors name it.
    void SetArgumentIndex(int index) { m_ArgumentIndex = index; }
    int GetArgumentIndex() const { return m_ArgumentIndex; }

    unsigned char GetFunctionGroup() const { return m_Group; }
    unsigned char GetFunctionId() const { return m_Id; }
    bool IsFunctionBlock() const { return m_bFunctionBlock; }
    unsigned GetCallerValue() const { return m_CallerValue; }
    CVirtualMachineExec* GetVMExec() const { return m_pVM; }
    CDataFormatSettings const* GetDataFormatSettings() const { return m_pDataFormatSettings; }
    CBuiltInFunctions& GetBuiltInFunctions() const { return *m_pTable; }

private:
    CDataFormatSettings const* m_pDataFormatSettings;
    CVirtualMachineExec* m_pVM;
    CBuiltInFunctions* m_pTable;
    unsigned m_CallerValue;
    bool m_bFunctionBlock;
    unsigned char m_Group;
    unsigned char m_Id;
    int m_ArgumentIndex;
};
