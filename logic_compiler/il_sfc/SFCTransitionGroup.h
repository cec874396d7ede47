#pragma once

// The transitions that leave one set of steps, written identically in their
// FROM lists. The group is tested only when all its steps are active; then
// at most one of its transitions fires, the first of highest priority whose
// condition holds, and the group's steps are cleared.
#include <list>
#include <set>
#include <string>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "VMInstructionMarker.h"

class CCodeGenerateOptions;
class CLogicModule;
class CVMInstructionList;
class SFCStep;
class SFCTransition;

class LOGIC_COMPILER_API SFCTransitionGroup {
public:
    // a before b when a is of lower priority than b.
    struct CompareSFCTransition {
        bool operator()(SFCTransition const* a, SFCTransition const* b) const;
    };

    explicit SFCTransitionGroup(std::string const& key) : m_Key(key) {}
    SFCTransitionGroup(SFCTransitionGroup const&) = delete;
    SFCTransitionGroup& operator=(SFCTransitionGroup const&) = delete;

    void AddFromStep(SFCStep* step) { m_FromSteps.push_back(step); }
    void AddTransition(SFCTransition* transition) { m_Transitions.insert(transition); }

    std::string const& GetKey() const { return m_Key; }
    std::list<SFCStep*> const& GetFromSteps() const { return m_FromSteps; }
    // Lowest priority first; the scan tests them in the reverse order.
    std::set<SFCTransition*, CompareSFCTransition> const& GetTransitions() const { return m_Transitions; }
    VMInstructionMarker const* GetStartMarker() const { return &m_Start; }
    VMInstructionMarker const* GetClearMarker() const { return &m_Clear; }

    // next is where the scan goes when the group's steps are not all active.
    void GenerateOpCodes(CLogicModule const* module, CErrorLocationTextRange const& where,
                         CCodeGenerateOptions const& options, VMInstructionMarker const* next,
                         CVMInstructionList& list) const;

private:
    std::string m_Key;
    std::list<SFCStep*> m_FromSteps;
    std::set<SFCTransition*, CompareSFCTransition> m_Transitions;
    mutable VMInstructionMarker m_Start;
    mutable VMInstructionMarker m_Clear;
    mutable VMInstructionMarker m_End;
};
