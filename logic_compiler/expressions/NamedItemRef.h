#pragma once

// A use of a name in logic source: the name's text and range, the item it resolves to,
// and the chain of postfix operations written after it. The item decides how
// the reference is read, written, referenced and called.
#include <list>
#include <memory>
#include <string>

#include "ErrorLocation.h"
#include "CompactTextRange.h"
#include "CompileArena.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"

class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CErrorLog;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CNamedItem;
class CNamedItemRefOp;
class CTextOutput;
class CTypeBase;
class CValue;
class CVMInstructionList;
struct PointerValue;

class LOGIC_COMPILER_API CNamedItemRef : public CCompileArenaNode {
public:
    explicit CNamedItemRef(CLogicToken const& name);
    CNamedItemRef(CNamedItem* item, CLogicToken const& name);
    explicit CNamedItemRef(CNamedItem* item);
    CNamedItemRef(CNamedItemRef const&) = delete;
    CNamedItemRef& operator=(CNamedItemRef const&) = delete;
    virtual ~CNamedItemRef();

    void AddPostfixOperator(CNamedItemRefOp* op);
    // The postfix operation that token starts (not yet parsed), or null.
    static CNamedItemRefOp* NewPostfixOperator(CLogicParseContextEx& context, CLogicToken const& token);
    // Parses the postfix chain after the name, which the caller has read.
    bool ParseNamedItemRef(CLogicParseContextEx& context);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    bool SemanticCheck(CLogicSemanticContext& context, CTypeBase const*& type);
    // As SemanticCheck; an item that is not a variable gives error 387.
    bool SemanticCheckVariable(CLogicSemanticContext& context, CTypeBase const*& type);
    void GetDeclaration(CTextOutput& out, bool useItemName) const;
    unsigned GetComplexity() const;
    bool IsReadonly() const;
    unsigned GetTargetCodeGenerationCapabilities() const;
    bool IsVariable() const;
    bool IsFunctionCall() const;
    CTypeBase const* GetRefType() const { return m_pRefType; }
    // On the arena current when the reference was parsed, as the reference is.
    using PostfixList = std::list<CNamedItemRefOp*, CompileArenaAllocator<CNamedItemRefOp*>>;
    PostfixList const& GetPostfixOperators() const
    {
        return m_pPostfix != nullptr ? m_pPostfix->m_Operations : NoPostfixOperators();
    }
    CNamedItem* GetRefTarget() const { return m_pItem; }
    // The name as written, without the postfix operations.
    std::string const& GetNameText() const { return m_NameText; }
    // The name's range, up to the end of the postfix operations after it.
    CErrorLocationTextRange GetLocation() const
    {
        return m_pPostfix != nullptr && m_pPostfix->m_bHasLocation ? m_pPostfix->m_Location : m_NameLocation.Full();
    }

    void GenerateLoadOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list) const;
    void GenerateStoreOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    void GenerateReferenceOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    void GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    // The offset code of the operations from first on (the address is in the accumulator).
    void GenerateOffsetOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                               PostfixList::const_iterator first) const;
    // Reads the referenced value through the address in the accumulator.
    void GenerateGetValueFromReferenceOpCodes(CCodeGenerateOptions const& options, bool loadArray,
                                              CVMInstructionList& list) const;

    bool GetConstantValue(CErrorLog& log, CValue& value) const;
    bool GetConstantAddress(PointerValue& address) const;
    bool GetConstantOffset(unsigned int& offset) const;

protected:
    // The postfix operations and the range they extend the name to; only
    // allocated for a reference that has some, as most are a bare name.
    struct PostfixOperations : CCompileArenaNode {
        PostfixList m_Operations;
        CErrorLocationTextRange m_Location;
        bool m_bHasLocation = false;
    };

    static PostfixList const& NoPostfixOperators();
    PostfixList& PostfixOperatorList();

    // The name's text and range: the only parts of its token a reference
    // uses, kept apart as a whole token would cost a third more per name.
    std::string m_NameText;
    CCompactTextRange m_NameLocation;
    CNamedItem* m_pItem;
    std::unique_ptr<PostfixOperations> m_pPostfix;
    CTypeBase const* m_pRefType;
};
