// The group table of built-in functions and function blocks.
#include "BuiltInFunctions.h"

#include <cstring>

#include "BuiltInFunctionContext.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "VMFunc.h"
#include "VMFunctionBlock.h"

namespace {

// The default table. Plain arrays of pointers are zero-initialised before any
// dynamic initialiser runs, so the executors of the library may register
// themselves from their own static initialisers in any order.
CVMFunc* s_DefaultFunctionGroups[CBuiltInFunctions::FunctionGroupCount];
CVMFunctionBlock* s_DefaultFunctionBlockGroups[CBuiltInFunctions::FunctionBlockGroupCount];

bool IsFunctionGroup(unsigned group)
{
    // Slots are indexed by group - 1. Group 0 has to fail here, because it would address the
    // element before the array; group 16 is the last one and uses slot 15.
    return group >= 1 && group <= CBuiltInFunctions::FunctionGroupCount;
}

bool IsFunctionBlockGroup(unsigned group)
{
    return group >= 1 && group <= CBuiltInFunctions::FunctionBlockGroupCount;
}

// The executor of group in a table of N groups (numbered from 1), or null
// after logging that the number is not a group or that the group is empty.
template <typename Executor, size_t N>
Executor* FindExecutor(CErrorLog& log, CBuiltInFunctionContext& context, Executor* const (&groups)[N],
                       unsigned group)
{
    // N comes from the array that is passed, so one test serves both tables: group 5 passes for
    // functions (N = 16) and is refused for function blocks (N = 4).
    if (group < 1 || group > N) {
        log.LogError(context, g_61131VMModule, ZVVM_MSG_INVALID_FUNCTION_GROUP, group);
        return nullptr;
    }
    Executor* executor = groups[group - 1];
    if (executor == nullptr)
        log.LogError(context, g_61131VMModule, ZVVM_MSG_FUNCTION_GROUP_NOT_SUPPORTED, group);
    // Null here always follows a logged message, so callers only turn it into their own status and
    // must not log again.
    return executor;
}

} // namespace

CBuiltInFunctions::CBuiltInFunctions()
{
    // Only pointers are copied, so all tables share the executor objects. The copy is also a
    // snapshot: a default registered later does not reach a table that already exists.
    std::memcpy(m_FunctionGroups, s_DefaultFunctionGroups, sizeof m_FunctionGroups);
    std::memcpy(m_FunctionBlockGroups, s_DefaultFunctionBlockGroups, sizeof m_FunctionBlockGroups);
}

void CBuiltInFunctions::RegisterFunctionGroup(unsigned char group, CVMFunc* executor)
{
    // The test comes before the subtraction, so a number outside the table leaves every slot as it
    // was. A second registration for the same group replaces the first.
    if (IsFunctionGroup(group))
        m_FunctionGroups[group - 1] = executor;
}

void CBuiltInFunctions::RegisterFunctionBlockGroup(unsigned char group, CVMFunctionBlock* executor)
{
    if (IsFunctionBlockGroup(group))
        m_FunctionBlockGroups[group - 1] = executor;
}

void CBuiltInFunctions::RegisterDefaultFunctionGroup(unsigned char group, CVMFunc* executor)
{
    // Writes the array that the constructor copies, so the change shows only in tables constructed
    // after it.
    if (IsFunctionGroup(group))
        s_DefaultFunctionGroups[group - 1] = executor;
}

void CBuiltInFunctions::RegisterDefaultFunctionBlockGroup(unsigned char group, CVMFunctionBlock* executor)
{
    if (IsFunctionBlockGroup(group))
        s_DefaultFunctionBlockGroups[group - 1] = executor;
}

CVMFunc* CBuiltInFunctions::GetFunctionGroup(unsigned char group) const
{
    // A silent lookup, unlike FindExecutor. The name functions below rely on this: PrintLocation
    // can ask about a group that FindExecutor has just refused and simply gets no name, without a
    // further message.
    return IsFunctionGroup(group) ? m_FunctionGroups[group - 1] : nullptr;
}

CVMFunctionBlock* CBuiltInFunctions::GetFunctionBlockGroup(unsigned char group) const
{
    return IsFunctionBlockGroup(group) ? m_FunctionBlockGroups[group - 1] : nullptr;
}

bool CBuiltInFunctions::IsInvariant(CBuiltInFunctionContext& context) const
{
    CVMFunc const* executor = GetFunctionGroup(context.GetFunctionGroup());
    // A missing executor counts as not invariant and logs nothing; the message for it comes from
    // Execute.
    return executor != nullptr && executor->IsInvariant(context.GetFunctionId());
}

unsigned CBuiltInFunctions::Execute(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                                    CValue* arguments, CValue& result) const
{
    // The group is taken from the context, so SetCurrentFunction must have run for this call. When
    // the lookup fails, result is left untouched.
    CVMFunc* executor = FindExecutor(log, context, m_FunctionGroups, context.GetFunctionGroup());
    if (executor == nullptr)
        return 2;
    return executor->ExecuteFunction(log, context, argumentCount, arguments, result);
}

unsigned CBuiltInFunctions::ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                                 CMemoryRef& instance, unsigned dataSize, unsigned char argumentCount,
                                                 CValue* arguments, CErrorLog& log) const
{
    CVMFunctionBlock* executor = FindExecutor(log, context, m_FunctionBlockGroups, context.GetFunctionGroup());
    if (executor == nullptr)
        return 3;
    // The executor states how much data the block with this id needs, and the call goes on only
    // for an exact match. If it reports 12 and the caller passes 8, the message receives 12 and
    // then 8, status 3 is returned and the instance is not touched.
    unsigned const expected = executor->GetDataSize(context.GetFunctionId());
    if (expected != dataSize) {
        log.LogError(context, g_61131VMModule, ZVVM_MSG_FUNCTION_BLOCK_DATA_SIZE, static_cast<int>(expected),
                     static_cast<int>(dataSize));
        return 3;
    }
    // Reached only with an existing executor and a matching size, so dataSize equals GetDataSize
    // for this id.
    return executor->ExecuteFunctionBlock(vm, context, instance, dataSize, argumentCount, arguments, log);
}

char const* CBuiltInFunctions::GetFunctionName(unsigned char group, unsigned char id) const
{
    CVMFunc const* executor = GetFunctionGroup(group);
    return executor != nullptr ? executor->GetFunctionName(id) : nullptr;
}

char const* CBuiltInFunctions::GetFunctionBlockName(unsigned char group, unsigned char id) const
{
    CVMFunctionBlock const* executor = GetFunctionBlockGroup(group);
    // Null means that the slot is empty or the group is outside 1 to 4; otherwise the executor
    // decides the answer for an id.
    return executor != nullptr ? executor->GetName(id) : nullptr;
}
