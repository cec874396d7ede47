#pragma once

// One Structured Text statement: parsed, its tag references collected,
// checked and compiled; nested statement lists know their parent so that
// EXIT finds the innermost loop.
#include "ErrorLocation.h"
#include "CompactTextRange.h"
#include "CompileArena.h"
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

class LOGIC_COMPILER_API CSTStatement : public CCompileArenaNode {
public:
    CSTStatement(CSTStatement* parent, CErrorLocationTextRange const& where) : m_pParent(parent), m_Location(where) {}
    CSTStatement(CSTStatement const&) = delete;
    CSTStatement& operator=(CSTStatement const&) = delete;
    virtual ~CSTStatement() = default;

    // The four operations of every node of the compiler, one per phase,
    // called in this order on the whole tree (a node calls them on the nodes
    // it owns):
    // Parse: reads the statement after its first token(s), which the caller
    // has already read; logs syntax errors. False drops the statement: the
    // caller skips to the next ';'.
    virtual bool Parse(CLogicParseContextEx& context) = 0;
    // Adds the tag references (%-names) of the statement to the list, which
    // resolves them through the host before the check; none by default.
    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList&) {}
    // Resolves names in the context's scopes, checks types and logs errors
    // and warnings; false on an error. May run twice (the second pass).
    virtual bool SemanticCheck(CLogicSemanticContext& context) = 0;
    // Appends the statement's code to the list; runs twice at link time
    // (byte offsets are known in the second run), only after a clean check.
    virtual void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                 CVMInstructionList& list) const = 0;
    // Where an EXIT jumps: the innermost enclosing loop's exit marker, or null.
    virtual VMInstructionMarker const* GetLoopExitCodeOffset() const;

    // From the statement's first token to its last (a compound statement's
    // closing keyword): the code after a list of statements, such as the
    // jump to END_CASE, belongs to the line where the list ends.
    CErrorLocationTextRange GetLocation() const { return m_Location; }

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
    CCompactTextRange m_Location;
};
