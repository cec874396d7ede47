/*
 * Defines the interface through which a reference handles each operation in its chain. An
 * operation is created from its first token, then parsed, then checked against the type to its
 * left, and only then asked for offsets or code.
 */
#pragma once

// A postfix operation of a named item reference: subscript, member,
// dereference, enumerated-type qualification or call.
#include "ErrorLocation.h"
#include "CompileArena.h"
#include "LogicCompilerExport.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CTextOutput;
class CTypeBase;
class CVMInstructionList;

class LOGIC_COMPILER_API CNamedItemRefOp : public CCompileArenaNode {
public:
    explicit CNamedItemRefOp(CErrorLocationTextRange const& where) : m_Location(where) {}
    CNamedItemRefOp(CNamedItemRefOp const&) = delete;
    CNamedItemRefOp& operator=(CNamedItemRefOp const&) = delete;
    virtual ~CNamedItemRefOp() = default;

    // Runs after the operation's first token has been consumed.
    virtual bool Parse(CLogicParseContextEx& context) = 0;
    virtual void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList&) {}
    // On entry type is the type to the left; on success it becomes the type of the result.
    virtual bool SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type) = 0;
    virtual void GetDeclaration(CTextOutput& out, bool useItemName) const = 0;
    virtual unsigned GetComplexity() const = 0;
    virtual bool IsReadonly(bool readonlySoFar) const = 0;
    // Returns false when the offset is not known at compile time.
    virtual bool GetConstantOffset(unsigned int& offset) const = 0;
    virtual void GenerateOffsetOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const = 0;
    // True for the call operations.
    virtual bool IsFunctionCall() const { return false; }

    CErrorLocationTextRange const& GetLocation() const { return m_Location; }

protected:
    // Starts as the first token's range; Parse can extend it.
    CErrorLocationTextRange m_Location;
};
