#pragma once

// One transition of a chart: an optional name and priority, the steps it
// leaves (FROM) and the steps it activates (TO), and its condition.
#include <list>
#include <string>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "Value.h"
#include "VMInstructionMarker.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CExpr;
class CLogicModule;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CTypeBase;
class CVMInstructionList;
class CodeBlockSFC;
class SFCStep;
class SFCTransitionGroup;

class LOGIC_COMPILER_API SFCTransition {
public:
    // A step name of a FROM or TO list and the step it names (set by the check).
    struct Step {
        CLogicToken m_Name;
        SFCStep* m_pStep = nullptr;
    };

    SFCTransition(CodeBlockSFC* chart, CErrorLocationTextRange const& keyword);
    SFCTransition(SFCTransition const&) = delete;
    SFCTransition& operator=(SFCTransition const&) = delete;
    ~SFCTransition();

    // [name] ['(' PRIORITY ':=' integer ')'] FROM steps TO steps ':=' condition
    // ';' END_TRANSITION; false when END_TRANSITION is missing.
    bool ParseSFCTransition(CLogicParseContextEx& context);
    void ParsePriority(CLogicParseContextEx& context);
    // One step name, or '(' name { ',' name } ')'; false after an error that
    // leaves the list unreadable.
    bool ParseStepList(CLogicParseContextEx& context, std::list<Step>& steps);

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    // The priority (1 without a priority) and the condition, which must be BOOL.
    bool SemanticCheckTransition(CLogicSemanticContext& context);
    // Tests the condition; when it holds, activates the TO steps and jumps to
    // the group's clear marker. next is where a false condition goes.
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         SFCTransitionGroup const& group, VMInstructionMarker const* next,
                         CVMInstructionList& list) const;

    // Lower priority: a greater priority number, or for equal numbers a name
    // that sorts first.
    bool IsLowerPriorityThan(SFCTransition const* other) const;

    CLogicToken const& GetNameToken() const { return m_NameToken; }
    bool HasName() const { return !m_NameToken.Text().empty(); }
    std::string const& GetTransitionName() const { return m_Name; }
    void SetTransitionName(std::string const& name) { m_Name = name; }
    // The name token's range, or the keyword's when unnamed.
    CErrorLocationTextRange const& GetLocation() const;
    // The FROM names in list order, separated by ",".
    void GetFromStepNames(std::string& names) const;
    std::list<Step>& GetFromSteps() { return m_From; }
    std::list<Step>& GetToSteps() { return m_To; }
    std::list<Step> const& GetFromSteps() const { return m_From; }
    std::list<Step> const& GetToSteps() const { return m_To; }
    long long GetPriority() const;

    bool IsReachable() const { return m_bReachable; }
    void SetReachable(bool reachable) { m_bReachable = reachable; }
    // Marks this transition and the steps it leads to.
    void MarkReachableTransitions();
    VMInstructionMarker const* GetMarker() const { return &m_Marker; }

private:
    void ReadPriority(CLogicParseContextEx& context);

    CodeBlockSFC* m_pChart;
    CErrorLocationTextRange m_Keyword;
    CLogicToken m_NameToken;
    CLogicToken m_PriorityToken;
    CValue m_Priority;
    std::list<Step> m_From;
    std::list<Step> m_To;
    CExpr* m_pCondition = nullptr;
    CTypeBase const* m_pConditionType = nullptr;
    std::string m_Name;
    bool m_bReachable = false;
    mutable VMInstructionMarker m_Marker;
};
