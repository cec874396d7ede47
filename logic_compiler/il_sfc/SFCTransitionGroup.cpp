/*
 * Generates the code that tests and fires one group of transitions. It first combines the states
 * of the FROM steps, then tries the transitions in turn; one that fires jumps to the shared code
 * that clears those steps. The markers link these parts, so a group in which no condition holds
 * bypasses the clearing.
 */
#include "SFCTransitionGroup.h"

#include "SFCStep.h"
#include "SFCTransition.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

bool SFCTransitionGroup::CompareSFCTransition::operator()(SFCTransition const* a, SFCTransition const* b) const
{
    return a->IsLowerPriorityThan(b);
}

void SFCTransitionGroup::GenerateOpCodes(CLogicModule const* module, CErrorLocationTextRange const& where,
                                         CCodeGenerateOptions const& options, VMInstructionMarker const* next,
                                         CVMInstructionList& list) const
{
    CZVTextLocation const& at = where.GetEnd();
    char const* key = m_Key.c_str();
    list.AddCodeMarker(&m_Start);
    list.StartOfDebugSection(module, at, "Transition group '%s' test previous steps", key);
    bool first = true;
    for (SFCStep const* step : m_FromSteps) {
        // The first step is only loaded; each later one is ANDed to the result so far. For A, B:
        // load A, push, load B, AND.
        if (!first)
            list.AddPush();
        step->GenerateLoadX(options, list);
        if (!first)
            list.AddOpCode(OP_BINARY, CValue::BINARY_AND);
        first = false;
    }
    list.AddJMPInstruction(OP_JMPZ, next);
    list.EndOfDebugSection(false);

    // Highest priority first: the set holds the lowest first.
    for (auto it = m_Transitions.rbegin(); it != m_Transitions.rend(); ++it) {
        auto following = std::next(it);
        // The last false condition must go to m_End, past the clearing code, or the steps would be
        // cleared with nothing fired.
        VMInstructionMarker const* after = following == m_Transitions.rend() ? &m_End : (*following)->GetMarker();
        (*it)->GenerateOpCodes(module, options, *this, after, list);
    }

    list.AddCodeMarker(&m_Clear);
    list.StartOfDebugSection(module, at, "Transition group '%s' clear previous steps", key);
    for (SFCStep const* step : m_FromSteps)
        step->GenerateOpCodeToDeactivateStep(options, list);
    list.EndOfDebugSection(false);
    list.AddCodeMarker(&m_End);
}
