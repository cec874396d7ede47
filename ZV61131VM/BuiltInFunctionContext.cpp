// The call context of built-in functions and the location of their messages.
#include "BuiltInFunctionContext.h"

#include <cstring>

#include "BuiltInFunctions.h"
#include "ZVString.h"

CBuiltInFunctionContext::CBuiltInFunctionContext(CDataFormatSettings const* settings, CVirtualMachineExec* vm,
                                                 CBuiltInFunctions& table)
    : m_pDataFormatSettings(settings),
      m_pVM(vm),
      m_pTable(&table),
      m_CallerValue(0),
      m_bFunctionBlock(false),
      m_Group(0),
      m_Id(0),
      m_ArgumentIndex(0)
{
}

CBuiltInFunctionContext::~CBuiltInFunctionContext() = default;

void CBuiltInFunctionContext::SetCurrentFunction(unsigned callerValue, bool isFunctionBlock, unsigned char group,
                                                 unsigned char id)
{
    // Both tables number their groups from 1, so group and id name a routine only together with
    // the flag; all three change in this one call.
    m_CallerValue = callerValue;
    m_bFunctionBlock = isFunctionBlock;
    m_Group = group;
    m_Id = id;
    // Without this reset, a message logged before the new function converts an argument would
    // still name a parameter of the previous call.
    m_ArgumentIndex = 0;
}

unsigned int CBuiltInFunctionContext::PrintLocation(char* buffer, unsigned int size) const
{
    if (buffer == nullptr || size == 0)
        return 0;
    // Terminated up front, so the early return below for a missing name leaves an empty string in
    // the buffer.
    buffer[0] = '\0';
    // The same group and id can stand for a function and for a function block, so the flag picks
    // the table to ask.
    char const* name = m_bFunctionBlock ? m_pTable->GetFunctionBlockName(m_Group, m_Id)
                                        : m_pTable->GetFunctionName(m_Group, m_Id);
    if (name == nullptr)
        return 0;
    char const* kind = m_bFunctionBlock ? "Function Block" : "Function";
    unsigned written;
    if (m_ArgumentIndex != 0)
        written = zv_sprintf(buffer, size, "%s %s Parameter %d", kind, name, m_ArgumentIndex);
    else
        written = zv_sprintf(buffer, size, "%s %s", kind, name);
    // A cut or failed text still leaves a terminated buffer; report what it holds.
    if (written >= size) {
        // Bounds the scan on the next line: the length reported is at most size - 1, whatever was
        // written.
        buffer[size - 1] = '\0';
        written = static_cast<unsigned>(std::strlen(buffer));
    }
    return written;
}
