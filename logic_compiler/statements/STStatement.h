#pragma once

// One Structured Text statement: parsed, its tag references collected,
// checked and compiled; nested statement lists know their parent so that
// EXIT finds the innermost loop.
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CExpr;
class CLogicModule;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CTypeBase;
class CVMInstructionList;
struct VMInstructionMarker;

class LOGIC_COMPILER_API CSTStatement {
public:
    CSTStatement(CSTStatement* parent, CErrorLocationTextRange const& where) : m_pParent(parent), m_Location(where) {}
    CSTStatement(CSTStatement const&) = delete;
    CSTStatement& operator=(CSTStatement const&) = delete;
    virtual ~CSTStatement() = default;

    virtual bool Parse(CLogicParseContextEx& context) = 0;
    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList&) {}
    virtual bool SemanticCheck(CLogicSemanticContext& context) = 0;
    virtual void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                 CVMInstructionList& list) const = 0;
    // Where an EXIT jumps: the innermost enclosing loop's exit marker, or null.
    virtual VMInstructionMarker const* GetLoopExitCodeOffset() const;

    // From the statement's first token to its last (a compound statement's
    // closing keyword): the code after a list of statements, such as the
    // jump to END_CASE, belongs to the line where the list ends.
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }

protected:
    // Whether a value of valueType may be stored in target: an error when it
    // cannot be converted, a warning when the conversion may lose data.
    static bool CheckAssignable(CLogicSemanticContext& context, CTypeBase const* target, CExpr const* value,
                                CTypeBase const* valueType);
    // The value an assignment stores, parsed after its ':=': the statement's
    // range then ends where the value ends. Null, with the input skipped to
    // before the ';', when no expression parses.
    CExpr* ParseAssignedValue(CLogicParseContextEx& context);

    CSTStatement* m_pParent;
    CErrorLocationTextRange m_Location;
};
