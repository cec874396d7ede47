/*
 * Builds the structure types of the step and action control blocks on first request and keeps them
 * until Clear. Each getter holds the lock while it tests, builds and stores, so simultaneous first
 * requests receive the same type. The action control block embeds the flip-flop, timer and
 * edge-detector types, which are therefore built before it and deleted after it. Clear invalidates
 * the pointers already handed out, so it must wait until nothing uses the types.
 */
#include "SFCFunctionBlocks.h"

#include "ErrorLocation.h"
#include "LogicSemanticContext.h"
#include "LogicToken.h"
#include "OutputLog.h"
#include "TypeBuiltInStruct.h"

SFCFunctionBlocks g_SFCFunctionBlocks;

namespace {

TypeBuiltInStruct* NewStruct(char const* name) { return new TypeBuiltInStruct(CLogicToken(name, CErrorLocationTextRange())); }

// Lays the members out and folds their initial values, which need no names
// in scope.
void Complete(TypeBuiltInStruct* type)
{
    type->CalculateMemberOffsets();
    // The semantic check needs a context with a log, but these types come from no user text, so
    // its messages go to a null log.
    COutputLogNull log;
    CLogicSemanticContext context(&log);
    type->SemanticCheckType(context);
}

} // namespace

SFCFunctionBlocks::~SFCFunctionBlocks() { Clear(); }

void SFCFunctionBlocks::Clear()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // The action control block's members refer to the component blocks.
    delete m_pActionControlBlock;
    delete m_pRS;
    delete m_pTON;
    delete m_pRTRIG;
    delete m_pFTRIG;
    delete m_pStepControlBlock;
    // Null pointers make the next getter build afresh, and they let Clear run twice, as when the
    // destructor follows an explicit call.
    m_pActionControlBlock = m_pRS = m_pTON = m_pRTRIG = m_pFTRIG = m_pStepControlBlock = nullptr;
}

TypeBuiltInStruct const* SFCFunctionBlocks::GetStepControlBlock()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_pStepControlBlock == nullptr) {
        TypeBuiltInStruct* type = NewStruct("$SCB");
        type->AddStructMember("IN", ET_BOOL);
        type->AddStructMember("X", ET_BOOL);
        type->AddStructMember("T", ET_TIME);
        type->AddStructMember("StartTime", ET_DATE_AND_TIME);
        Complete(type);
        // The pointer is stored only after Complete, so a returned type already has its member
        // offsets.
        m_pStepControlBlock = type;
    }
    return m_pStepControlBlock;
}

TypeBuiltInStruct* SFCFunctionBlocks::CreateRS()
{
    TypeBuiltInStruct* type = NewStruct("$ACB_RS");
    type->AddStructMember("S", ET_BOOL);
    type->AddStructMember("R1", ET_BOOL);
    type->AddStructMember("Q1", ET_BOOL);
    Complete(type);
    return type;
}

TypeBuiltInStruct* SFCFunctionBlocks::CreateTON()
{
    TypeBuiltInStruct* type = NewStruct("$ACB_TON");
    type->AddStructMember("IN", ET_BOOL);
    type->AddStructMember("PT", ET_TIME);
    type->AddStructMember("Q", ET_BOOL);
    type->AddStructMember("ET", ET_TIME);
    type->AddStructMember("StartTime", ET_DATE_AND_TIME);
    type->AddStructMember("PrevIN", ET_BOOL);
    Complete(type);
    return type;
}

TypeBuiltInStruct* SFCFunctionBlocks::CreateRTRIG()
{
    TypeBuiltInStruct* type = NewStruct("$ACB_RTRIG");
    type->AddStructMember("CLK", ET_BOOL);
    type->AddStructMember("Q", ET_BOOL);
    type->AddStructMember("M", ET_BOOL);
    Complete(type);
    return type;
}

TypeBuiltInStruct* SFCFunctionBlocks::CreateFTRIG()
{
    // M starts TRUE so that the detector does not fire on its first run.
    TypeBuiltInStruct* type = NewStruct("$ACB_FTRIG");
    type->AddStructMember("CLK", ET_BOOL);
    type->AddStructMember("Q", ET_BOOL);
    type->AddStructMemberInitializedBOOL("M", true);
    Complete(type);
    return type;
}

TypeBuiltInStruct const* SFCFunctionBlocks::GetActionControlBlock()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_pActionControlBlock == nullptr) {
        // The members added below point to these component types. Clear resets all of these
        // pointers together, so a rebuild overwrites no live type.
        m_pRS = CreateRS();
        m_pTON = CreateTON();
        m_pRTRIG = CreateRTRIG();
        m_pFTRIG = CreateFTRIG();
        TypeBuiltInStruct* type = NewStruct("$ACB");
        // The names must match SFCStep::m_ActionQualifierNames, because a step finds its input by
        // that text. The order differs: P1 is at position 6 here but has qualifier number 9, so a
        // qualifier number must not serve as a member index.
        for (char const* input : {"N", "R", "S", "L", "D", "P", "P1", "P0", "SD", "DS", "SL"})
            type->AddStructMember(input, ET_BOOL);
        type->AddStructMember("T", ET_TIME);
        type->AddStructMember("Q", ET_BOOL);
        type->AddStructMember("A", ET_BOOL);
        // One type object serves all four flip-flops, while each member still has its own storage
        // in the block. The timers below share theirs in the same way.
        for (char const* flipFlop : {"S_FF", "SD_FF", "DS_FF", "SL_FF"})
            type->AddStructMember(flipFlop, m_pRS);
        for (char const* timer : {"L_TMR", "D_TMR", "SD_TMR", "DS_TMR", "SL_TMR"})
            type->AddStructMember(timer, m_pTON);
        type->AddStructMember("P_TRIG", m_pRTRIG);
        type->AddStructMember("P1_TRIG", m_pRTRIG);
        type->AddStructMember("P0_TRIG", m_pFTRIG);
        type->AddStructMember("Q_TRIG", m_pFTRIG);
        Complete(type);
        m_pActionControlBlock = type;
    }
    return m_pActionControlBlock;
}
