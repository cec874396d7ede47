#pragma once

// The call operation "( ... )" of a named item reference: matches the
// arguments to the callee's signature, checks each against its direction,
// resolves the result type of generic functions and pushes the arguments in
// the layout that each kind of callee expects. The formal (named) and
// informal (positional) forms derive from it.
#include <string>
#include <vector>

#include "ElementaryType.h"
#include "ErrorLocation.h"
#include "LogicToken.h"
#include "NamedItemRefOp.h"
#include "TypeFunction.h"
#include "VMInstructionMarker.h"

class CErrorLog;
class CExpr;
class CNamedItemRef;
class CValue;

// The order in which a call pushes its arguments.
enum FunctionArgumentLayout : int {
    LayoutBuiltInFunction = 0,   // PUSH before every value; EN and ENO left to the call; type descriptors before outputs
    LayoutUserFunction = 1,      // PUSH before every value; EN and ENO are ordinary arguments
    LayoutFunctionBlock = 2,     // as 1, without the PUSH before the first value
};

class LOGIC_COMPILER_API CNamedItemRefOpFunc : public CNamedItemRefOp {
public:
    struct Argument {
        CTypeFunction::FunctionArgument const* m_pDefinition = nullptr;
        CExpr* m_pExpr = nullptr;                   // owned
        CTypeBase const* m_pType = nullptr;
        CNamedItemRef const* m_pReference = nullptr;   // the variable an output or in-out writes
        // An output whose variable has another type or size than the parameter
        // is written to this temporary of the parameter's type (owned) and
        // then assigned to the variable, converted.
        CNamedItemRef* m_pOutputTemporary = nullptr;
        bool m_bInvert = false;
    };
    // An argument of a formal call: the parameter name as written, its range,
    // and whether ":=" or "=>" followed it.
    struct FormalArgument : Argument {
        std::string m_NameText;
        CErrorLocationTextRange m_NameLocation;
        bool m_bOutputAssign = false;
    };

    explicit CNamedItemRefOpFunc(CLogicToken const& open);
    ~CNamedItemRefOpFunc() override;

    // The call whose "(" has just been read, not parsed yet: formal when a
    // name and ":=" or "=>" follow, else informal.
    static CNamedItemRefOpFunc* NewCall(CLogicParseContextEx& context, CLogicToken const& open);
    // The call written directly after the name of ref (a function or block
    // called by name), else null.
    static CNamedItemRefOpFunc const* LeadingCall(CNamedItemRef const* ref);
    // The first call among ref's postfix operations (an instance may be
    // reached through indices and members first), else null.
    static CNamedItemRefOpFunc const* FirstCall(CNamedItemRef const* ref);
    // The arguments up to ")", nested calls bounded like parentheses.
    bool Parse(CLogicParseContextEx& context) final;

    bool SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type) override;
    bool IsReadonly(bool) const override { return true; }
    bool GetConstantOffset(unsigned int&) const override { return false; }
    void GenerateOffsetOpCodes(CCodeGenerateOptions const&, CVMInstructionList&) const override {}
    bool IsFunctionCall() const override { return true; }

    virtual bool SemanticCheckArguments(CLogicSemanticContext& context) = 0;
    virtual bool CheckCompositeInputArguments(CLogicSemanticContext& context, CTypeBase const*& type) = 0;
    virtual CExpr* GetEN() const = 0;
    virtual CNamedItemRef const* GetENO(bool& invert) const = 0;
    virtual CExpr* GetFirstInputArgumentThatIsNotEN() const = 0;
    virtual bool GetConstantInputArguments(CErrorLog& log, std::vector<CValue>& values) const = 0;
    // Emits the argument code; the number of values pushed, placeholders included.
    virtual unsigned GeneratePushArgumentOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                                 FunctionArgumentLayout layout) const = 0;

    // Checks one matched argument against its parameter.
    bool SemanticCheckArgument(CLogicSemanticContext& context, CTypeFunction::FunctionArgument const* definition,
                               Argument* argument);

    CTypeFunction const* GetTypeFunction() const { return m_pFunctionType; }
    ElementaryType GetResolvedGenericType() const { return m_ResolvedType; }
    CNamedItemRef const* GetResultTemporary() const { return m_pResultTemporary; }
    // True when some output or in-out argument is bound (a call that writes variables).
    virtual bool HasReferenceArguments() const = 0;
    // After the call: every output received in a temporary is assigned to its
    // variable, and every output written "=> NOT v" gets its value inverted
    // in place (a built-in's ENO is stored by the call sequence itself). A
    // user unit called with EN FALSE delivers no outputs but a function's
    // ENO, so with an EN argument this work waits for the EN the callee saw.
    virtual void GenerateOutputStoreOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                            FunctionArgumentLayout layout) const = 0;

    // After this call, written directly after the name of ref, has left its
    // result in the accumulator: the operations written after the call act
    // on that result as an address, so their offsets and the read of the
    // value they reach follow. A POINTER result is that address already, so
    // its dereference adds nothing.
    void GenerateResultOperationsOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                         CVMInstructionList& list, CNamedItemRef const* ref) const;

    VMInstructionMarker& GetENFalseMarker() const { return m_ENFalseMarker; }
    VMInstructionMarker& GetEndMarker() const { return m_EndMarker; }

protected:
    // The arguments up to and including ")", separated by ",". An argument
    // that does not parse is skipped up to the next "," or ")".
    virtual bool ParseArguments(CLogicParseContextEx& context);
    // One argument, added to the list when it parses.
    virtual bool ParseArgument(CLogicParseContextEx& context) = 0;
    // The layout the callee expects (built-in function, user function, function block).
    FunctionArgumentLayout GetCalleeLayout() const;
    // Lets an argument's type take part in resolving a generic result type.
    void ResolveGenericType(Argument const& argument);
    // The value code of one argument (after the PUSH that precedes it); the count grows by the values pushed.
    void GenerateArgumentOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                 FunctionArgumentLayout layout, Argument const& argument, unsigned& count) const;
    // The code of an omitted parameter: an empty value for outputs (a built-in
    // function reads its outputs as descriptor and address pairs, so it gets
    // two), the default for inputs. The count grows by the extra values.
    void GenerateOmittedArgumentOpCodes(CVMInstructionList& list, FunctionArgumentLayout layout,
                                        CTypeFunction::FunctionArgument const& parameter, unsigned& count) const;
    // Gives an output argument whose variable cannot take the parameter's
    // type as it is a temporary of that type; false (logged) when there is
    // none to be had.
    bool BindOutputThroughTemporary(CLogicSemanticContext& context, CTypeFunction::FunctionArgument const* definition,
                                    Argument* argument);
    // 315 when the instruction's u8 count cannot hold the values the call pushes.
    bool CheckPushedCount(CLogicSemanticContext& context, unsigned pushedValues);
    static void StoreOutput(CCodeGenerateOptions const& options, CVMInstructionList& list,
                            FunctionArgumentLayout layout, Argument const& argument);
    // True when the argument leaves work for after the call (a temporary to
    // assign, an inversion) that only a call with EN TRUE delivers: any output
    // of a user unit or a block, but ENO, which every callee sets whatever
    // EN is.
    bool IsDeliveredOnlyWhenEnabled(Argument const& argument) const;
    // True when the call has an EN argument and some output waits for it.
    virtual bool OutputsWaitForEN() const = 0;
    // Keeps the value of EN in a temporary when some output waits for it;
    // false (logged) when there is none to be had.
    bool KeepENForOutputs(CLogicSemanticContext& context);
    // Around the outputs that wait for EN: skips them when the kept EN is FALSE,
    // the call's result kept on the stack meanwhile.
    void GenerateENTestBeforeOutputs(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    void GenerateENTestAfterOutputs(CVMInstructionList& list) const;

    ElementaryType m_ResolvedType = ET_UNDEFINED;
    int m_ResolvedPrecedence = 0;
    CTypeFunction const* m_pFunctionType = nullptr;
    CNamedItemRef* m_pResultTemporary = nullptr;
    // EN as the callee saw it, when outputs wait for it (owned).
    CNamedItemRef* m_pENTemporary = nullptr;
    mutable VMInstructionMarker m_ENFalseMarker;
    mutable VMInstructionMarker m_EndMarker;
    mutable VMInstructionMarker m_OutputsSkippedMarker;
};
