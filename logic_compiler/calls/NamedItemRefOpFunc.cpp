/*
 * Handles the parenthesised argument list of a call from source text to instructions. NewCall
 * picks the formal or informal notation, Parse reads the arguments, and SemanticCheck binds each
 * one to its parameter, settles the result type and reserves the temporaries that the generators
 * use later. Code can therefore be generated only after a successful check. The bindings kept in
 * each argument (definition, reference, output temporary, inversion) and the stored EN are what
 * the push and store steps share, so both must be given the same callee layout.
 */
#include "NamedItemRefOpFunc.h"

#include <iterator>

#include "BuiltInTypes.h"
#include "CodeGenerateOptions.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemMap.h"
#include "NamedItemRef.h"
#include "NamedItemRefOpFuncFormal.h"
#include "NamedItemRefOpFuncInformal.h"
#include "TypeAndInitialValue.h"
#include "TypeFunctionBlock.h"
#include "TypeFunctionBlockUserDefined.h"
#include "Value.h"
#include "ValueType.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

namespace {

// Codes outside the precedence table (TYPE and the generic categories) rank
// below every concrete type, so they never decide a generic result.
int PrecedenceOf(ElementaryType type)
{
    // The -1 also loses against the 0 from which SemanticCheck starts, so such an argument leaves
    // the result type undefined.
    return type < 27 ? CValueType::TypePrecedence[type] : -1;
}

// The numbers, bit strings, times and dates (BOOL to DATE_AND_TIME): the
// values a conversion turns into each other.
bool IsScalarCode(ElementaryType code) { return code >= ET_BOOL && code <= ET_DATE_AND_TIME; }

// The type text for messages: the declared type where the parameter has one, otherwise the name of
// its elementary code.
std::string ParameterTypeName(CTypeFunction::FunctionArgument const* definition)
{
    if (definition->m_pType != nullptr)
        return definition->m_pType->GetType()->GetAbbreviatedTypeName();
    return CValueType::GetTypeName(definition->m_Type, false);
}

} // namespace

CNamedItemRefOpFunc::CNamedItemRefOpFunc(CLogicToken const& open) : CNamedItemRefOp(open.Location()) {}

// Both temporaries belong to the call. They are also deleted and replaced whenever the call is
// checked again.
CNamedItemRefOpFunc::~CNamedItemRefOpFunc()
{
    delete m_pResultTemporary;
    delete m_pENTemporary;
}

// Looks ahead at no more than two tokens: an identifier followed by := or => means the formal
// notation. F(IN := 3) is formal, while F(a + 1) and F() are informal. Only the first argument
// decides; the caller receives a new object.
CNamedItemRefOpFunc* CNamedItemRefOpFunc::NewCall(CLogicParseContextEx& context, CLogicToken const& open)
{
    CParseContext::ParseState state;
    context.SaveState(state);
    bool formal = false;
    CLogicToken name;
    context.GetToken(name);
    if (name.IsAnyIdentifier()) {
        CLogicToken op;
        context.GetToken(op);
        formal = op.Type() == LogicTokenAssign || op.Type() == LogicTokenOutputAssign;
    }
    // The look-ahead has consumed the start of the first argument, so the position must be
    // restored before the chosen class parses it.
    context.RestoreState(state);
    if (formal)
        return new CNamedItemRefOpFuncFormal(open);
    return new CNamedItemRefOpFuncInformal(open);
}

bool CNamedItemRefOpFunc::Parse(CLogicParseContextEx& context)
{
    // Until the arguments are read, the call's range is that of its "(".
    CLogicToken open("(", m_Location);
    open.SetType('(');
    if (!context.EnterParenthesis(open))
        return false;
    // The parenthesis is left even when the arguments fail, so that the context's nesting stays
    // balanced for the text that follows.
    bool const parsed = ParseArguments(context);
    context.LeaveParenthesis();
    return parsed;
}

// Finds a call only when it is the first operator, as in F(x) or F(x).m. A call that comes after
// another operator is found by FirstCall alone.
CNamedItemRefOpFunc const* CNamedItemRefOpFunc::LeadingCall(CNamedItemRef const* ref)
{
    if (ref == nullptr || ref->GetPostfixOperators().empty())
        return nullptr;
    return dynamic_cast<CNamedItemRefOpFunc const*>(ref->GetPostfixOperators().front());
}

CNamedItemRefOpFunc const* CNamedItemRefOpFunc::FirstCall(CNamedItemRef const* ref)
{
    if (ref != nullptr)
        for (CNamedItemRefOp const* op : ref->GetPostfixOperators())
            if (auto const* call = dynamic_cast<CNamedItemRefOpFunc const*>(op))
                return call;
    return nullptr;
}

void CNamedItemRefOpFunc::GenerateResultOperationsOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                                          CVMInstructionList& list, CNamedItemRef const* ref) const
{
    // Needs a reference whose first operator is this call, since the walk begins at the second. A
    // result resolved to a pointer passes over one operator more. When nothing remains, the call's
    // result stands as it is.
    auto const& operations = ref->GetPostfixOperators();
    auto next = std::next(operations.begin());
    if (next != operations.end() && GetResolvedGenericType() == ET_POINTER)
        ++next;
    if (next == operations.end())
        return;
    ref->GenerateOffsetOpCodes(options, list, next);
    ref->GenerateGetValueFromReferenceOpCodes(options, builtInArgument, list);
}

// A bad argument does not end the list: the text is skipped up to the next comma or closing
// parenthesis and the remaining arguments are still parsed, so one pass can report several errors.
// The failure is remembered in ok and returned at the end.
bool CNamedItemRefOpFunc::ParseArguments(CLogicParseContextEx& context)
{
    bool ok = true;
    for (;;) {
        if (!ParseArgument(context)) {
            ok = false;
            context.SkipToBeforeLogicToken(',', ')');
        }
        CLogicToken token;
        context.GetToken(token);
        if (token.Type() == ',')
            continue;
        if (token.Type() == ')') {
            // From here on the call's range reaches from its opening to its closing parenthesis,
            // which is what later messages about the whole call mark.
            m_Location.SetEnd(token.Location().GetEnd());
            return ok;
        }
        context.LogUnexpectedTokenError(token, ")");
        // The unexpected token goes back to the context, so that the caller can resume from it.
        context.ReplaceToken(std::move(token));
        return false;
    }
}

// On entry type is the type of the thing called; on return it is the result's type, or null when
// there is none or it could not be settled. All arguments are checked before the result, because a
// generic result depends on their types.
bool CNamedItemRefOpFunc::SemanticCheck(CLogicSemanticContext& context, bool&, CTypeBase const*& type)
{
    CTypeBase const* target = type != nullptr ? type->GetTargetType() : nullptr;
    auto const* function = dynamic_cast<CTypeFunction const*>(target);
    type = nullptr;
    if (function == nullptr) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_CALL_OPERATOR_TYPE);
        return false;
    }
    // Set before the arguments are checked, since binding an output asks for the callee's layout,
    // which is read from this type. The resolved type starts afresh so that an earlier check
    // cannot influence this one.
    m_pFunctionType = function;
    m_ResolvedType = ET_UNDEFINED;
    m_ResolvedPrecedence = 0;
    bool ok = SemanticCheckArguments(context);
    // Comes after the arguments, because only their bindings show whether an output has to wait
    // for EN.
    if (!KeepENForOutputs(context))
        ok = false;

    // A declared result type wins, then a concrete elementary code; the generic codes follow the
    // arguments. For ANY_REAL a resolved REAL stays REAL and anything else becomes LREAL, so an
    // INT argument gives an LREAL result. Other generic results take the resolved type itself, and
    // ANY_ELEMENTARY remains generic when no argument settled it.
    CTypeFunction::FunctionArgument const* result = function->GetReturnArgument();
    if (result != nullptr) {
        ElementaryType const code = result->m_Type;
        if (result->m_pType != nullptr) {
            type = result->m_pType->GetType();
        } else if (code < ET_COMPOSITE_STRING || code == ET_CHAR || code == ET_WCHAR) {
            type = CBuiltInTypes::GetElementaryType(code);
        } else if (code == ET_ANY_REAL) {
            type = CBuiltInTypes::GetElementaryType(m_ResolvedType == ET_REAL ? ET_REAL : ET_LREAL);
        } else if (m_ResolvedType == ET_COMPOSITE || m_ResolvedType == ET_POINTER) {
            if (!CheckCompositeInputArguments(context, type))
                ok = false;
        } else if (m_ResolvedType != ET_UNDEFINED) {
            type = CBuiltInTypes::GetElementaryType(m_ResolvedType);
        } else if (code == ET_ANY_ELEMENTARY) {
            CNamedItem* generic = CBuiltInTypes::GetBuiltInTypes()->FindNamedItem("ANY_ELEMENTARY");
            if (generic != nullptr && generic->GetTypeAndInitialValue() != nullptr)
                type = generic->GetTypeAndInitialValue()->GetType();
        }
    }
    // Only a user-defined callee with a composite result gets a temporary, whose address is passed
    // below the arguments. The previous one is dropped first, as the result type may differ on a
    // repeated check.
    delete m_pResultTemporary;
    m_pResultTemporary = nullptr;
    if (function->IsUserDefined() && type != nullptr && type->GetElementaryType() == ET_COMPOSITE) {
        m_pResultTemporary = context.AllocateTemporaryVariable(type, m_Location, DeclaredCallTemporary);
        // Without it the callee would write its result through whatever the
        // result slot happens to hold.
        if (m_pResultTemporary == nullptr) {
            context.LogInternalLogicError(m_Location,
                                          "The result of '%s' needs a temporary variable, which is not available here.",
                                          function->GetFunctionName().c_str());
            ok = false;
        }
    }
    return ok;
}

// The block test comes first, so a function block gets the block layout whatever IsUserDefined
// says. It must not be called before SemanticCheck has set the function type.
FunctionArgumentLayout CNamedItemRefOpFunc::GetCalleeLayout() const
{
    if (dynamic_cast<CTypeFunctionBlock const*>(m_pFunctionType) != nullptr)
        return LayoutFunctionBlock;
    return m_pFunctionType->IsUserDefined() ? LayoutUserFunction : LayoutBuiltInFunction;
}

// Keeps the type of highest precedence among the arguments marked as deciding the result. On a tie
// the first argument stays, because the comparison is strict. An argument whose own check failed
// has no type and is passed over.
void CNamedItemRefOpFunc::ResolveGenericType(Argument const& argument)
{
    if (argument.m_pType == nullptr || argument.m_pDefinition == nullptr || !argument.m_pDefinition->m_bResultTypeArgument)
        return;
    ElementaryType const code = argument.m_pType->GetElementaryType();
    int const precedence = PrecedenceOf(code);
    if (precedence > m_ResolvedPrecedence) {
        m_ResolvedPrecedence = precedence;
        m_ResolvedType = code;
    }
}

bool CNamedItemRefOpFunc::SemanticCheckArgument(CLogicSemanticContext& context,
                                                CTypeFunction::FunctionArgument const* definition, Argument* argument)
{
    // Everything an earlier check bound is cleared first, so an argument that fails below does not
    // keep a stale reference, temporary or inversion.
    argument->m_pDefinition = definition;
    argument->m_pReference = nullptr;
    delete argument->m_pOutputTemporary;
    argument->m_pOutputTemporary = nullptr;
    argument->m_bInvert = false;
    // The parameter's type is handed to the expression as a hint. Composite and generic parameters
    // give none, so the expression is then typed on its own.
    ElementaryType expected = ET_UNDEFINED;
    if (definition->m_pType != nullptr) {
        expected = definition->m_pType->GetType()->GetElementaryType();
        if (expected == ET_COMPOSITE)
            expected = ET_UNDEFINED;
    }
    CTypeBase const* type = nullptr;
    if (!argument->m_pExpr->SemanticCheck(context, expected, type) || type == nullptr) {
        argument->m_pType = nullptr;
        return false;
    }
    argument->m_pType = type;
    CErrorLocationTextRange const& where = argument->m_pExpr->GetLocation();
    char const* name = definition->m_Name.c_str();

    switch (definition->m_Direction) {
    case CTypeFunction::DirectionInput: {
        int const compatibility = definition->CanAssignFrom(type);
        if (compatibility == TypeNotAssignable) {
            context.LogError(where, g_LogicCompilerModule, LC_MSG_ARGUMENT_EXPRESSION_TYPE, name,
                             type->GetAbbreviatedTypeName().c_str());
            return false;
        }
        // Possible loss of data is only a warning, so the argument still counts as valid.
        if (compatibility == TypeAssignableWithLoss)
            context.LogWarning(where, g_LogicCompilerModule, LC_MSG_ARGUMENT_LOSS_OF_DATA, name,
                               type->GetAbbreviatedTypeName().c_str(), ParameterTypeName(definition).c_str());
        return true;
    }
    case CTypeFunction::DirectionOutput:
    case CTypeFunction::DirectionInOut: {
        bool const inOut = definition->m_Direction == CTypeFunction::DirectionInOut;
        CNamedItemRef const* reference = nullptr;
        int notCount = 0;
        bool isAddress = false;
        // Only a variable can receive a value; a call's result cannot.
        if (!argument->m_pExpr->GetReference(reference, notCount, isAddress) || reference == nullptr ||
            !reference->IsVariable() || reference->IsFunctionCall() || reference->GetRefType() == nullptr) {
            context.LogError(where, g_LogicCompilerModule,
                             inOut ? LC_MSG_ARGUMENT_REQUIRES_REFERENCE : LC_MSG_ARGUMENT_REQUIRES_VARIABLE, name);
            return false;
        }
        if (isAddress)
            context.LogWarning(where, g_LogicCompilerModule,
                               inOut ? LC_MSG_IN_OUT_ADDRESS_UNNECESSARY : LC_MSG_OUTPUT_ADDRESS_UNNECESSARY, name);
        // Pairs of NOT cancel out: one or three invert the delivered value, two leave it as it is.
        argument->m_bInvert = (notCount % 2) != 0;
        argument->m_pReference = reference;
        // The callee writes through the address: a constant, a read-only tag
        // or a member that only its owner sets cannot be bound here.
        if (reference->IsReadonly()) {
            context.LogError(where, g_LogicCompilerModule, LC_MSG_TARGET_READ_ONLY);
            return false;
        }
        CTypeBase const* referenceType = reference->GetRefType();
        if (inOut) {
            // The callee reads and writes the variable through its address as
            // the parameter's type, so the two must be the same type: mutual
            // assignability is not enough (INT and DINT are assignable both ways).
            bool const sameLayout =
                definition->m_pType == nullptr ||
                (definition->m_pType->GetType()->GetElementaryType() == referenceType->GetElementaryType() &&
                 definition->m_pType->GetType()->GetSize() == referenceType->GetSize());
            // A conversion with loss in either direction is an error here, where an input or
            // output would only be warned about. A parameter without a declared type skips the
            // layout test and depends on the two assignability tests.
            if (!sameLayout || definition->CanAssignFrom(referenceType) != TypeAssignable ||
                definition->CanAssignTo(referenceType) != TypeAssignable) {
                context.LogError(where, g_LogicCompilerModule, LC_MSG_ARGUMENT_NOT_COMPATIBLE, name,
                                 ParameterTypeName(definition).c_str());
                return false;
            }
            return true;
        }
        // The value flows from the parameter to the variable, so assignability is tested in the
        // opposite direction from an input.
        int const compatibility = definition->CanAssignTo(referenceType);
        if (compatibility == TypeNotAssignable) {
            context.LogError(where, g_LogicCompilerModule, LC_MSG_ARGUMENT_REFERENCE_TYPE, name,
                             referenceType->GetAbbreviatedTypeName().c_str());
            return false;
        }
        if (compatibility == TypeAssignableWithLoss)
            context.LogWarning(where, g_LogicCompilerModule, LC_MSG_ARGUMENT_LOSS_OF_DATA, name,
                               ParameterTypeName(definition).c_str(), referenceType->GetAbbreviatedTypeName().c_str());
        return BindOutputThroughTemporary(context, definition, argument);
    }
    default:
        return true;
    }
}

bool CNamedItemRefOpFunc::BindOutputThroughTemporary(CLogicSemanticContext& context,
                                                     CTypeFunction::FunctionArgument const* definition,
                                                     Argument* argument)
{
    // The callee writes an output through its address as the parameter's
    // type. A variable of that type (or a string at least as long) takes it
    // directly; any other receives it as an assignment would: the callee
    // writes a temporary, which is then assigned to the variable. A generic
    // parameter is written as the type its descriptor names. A built-in's
    // ENO is stored by the call sequence, converted.
    if (definition->m_pType == nullptr ||
        (GetCalleeLayout() == LayoutBuiltInFunction && definition->m_Name == "ENO"))
        return true;
    CTypeBase const* parameterType = definition->m_pType->GetType();
    CTypeBase const* variableType = argument->m_pReference->GetRefType();
    ElementaryType const code = parameterType->GetElementaryType();
    bool const string = code == ET_STRING || code == ET_WSTRING;
    if (code == variableType->GetElementaryType() && (string || parameterType->GetSize() == variableType->GetSize()))
        return true;
    CErrorLocationTextRange const& where = argument->m_pExpr->GetLocation();
    // For example, an INT output bound to a DINT variable differs in code, so the callee writes an
    // INT temporary and StoreOutput assigns that to the DINT afterwards.
    argument->m_pOutputTemporary = context.AllocateTemporaryVariable(parameterType, where, DeclaredCallTemporary);
    if (argument->m_pOutputTemporary != nullptr)
        return true;
    context.LogInternalLogicError(where, "Output '%s' needs a temporary variable, which is not available here.",
                                  definition->m_Name.c_str());
    return false;
}

bool CNamedItemRefOpFunc::IsDeliveredOnlyWhenEnabled(Argument const& argument) const
{
    // A built-in function's call sequence skips its outputs itself.
    FunctionArgumentLayout const layout = GetCalleeLayout();
    if (argument.m_pReference == nullptr || argument.m_pDefinition == nullptr || layout == LayoutBuiltInFunction)
        return false;
    // An output bound directly and without NOT is written by the callee itself, so the caller has
    // no later step to skip. The others do have one: without the skip, a variable bound with NOT
    // would flip from TRUE to FALSE and back on successive calls although the callee never ran.
    if (argument.m_pOutputTemporary == nullptr && !argument.m_bInvert)
        return false;
    // Every callee delivers ENO, FALSE when it did not run.
    return argument.m_pDefinition->m_Name != "ENO";
}

// Keeps a copy of EN when some output must be delivered only if the callee ran. OutputsWaitForEN
// may be true only when the call has an EN expression, because GetEN is dereferenced without a
// test.
bool CNamedItemRefOpFunc::KeepENForOutputs(CLogicSemanticContext& context)
{
    delete m_pENTemporary;
    m_pENTemporary = nullptr;
    if (!OutputsWaitForEN())
        return true;
    CErrorLocationTextRange const& where = GetEN()->GetLocation();
    m_pENTemporary = context.AllocateTemporaryVariable(CBuiltInTypes::GetElementaryType(ET_BOOL), where,
                                                       DeclaredCallTemporary);
    if (m_pENTemporary != nullptr)
        return true;
    context.LogInternalLogicError(where, "EN of '%s' needs a temporary variable, which is not available here.",
                                  m_pFunctionType->GetFunctionName().c_str());
    return false;
}

void CNamedItemRefOpFunc::GenerateENTestBeforeOutputs(CCodeGenerateOptions const& options,
                                                      CVMInstructionList& list) const
{
    // The call's result is saved before EN replaces it in the accumulator. Each call of this
    // method needs a matching GenerateENTestAfterOutputs, which places the jump's target and
    // removes the saved value.
    list.AddPush();
    m_pENTemporary->GenerateLoadOpCodes(options, false, list);
    list.AddJMPInstruction(OP_JMPZ, &m_OutputsSkippedMarker);
}

void CNamedItemRefOpFunc::GenerateENTestAfterOutputs(CVMInstructionList& list) const
{
    // The marker stands before the pop, so the path that stored the outputs and the one that
    // jumped over them both restore the result and leave the stack level.
    list.AddCodeMarker(&m_OutputsSkippedMarker);
    list.AddPop();
}

bool CNamedItemRefOpFunc::CheckPushedCount(CLogicSemanticContext& context, unsigned pushedValues)
{
    // Repeats the sum that the user call passes to CALL. With 253 pushed values and a result the
    // operand is 255 and passes; with 254 it is 256 and is refused, while 254 without a result
    // still fits.
    bool const userWithResult = m_pFunctionType->IsUserDefined() && m_pFunctionType->GetReturnArgument() != nullptr;
    unsigned const operand = pushedValues + (userWithResult ? 2u : 1u);
    if (operand <= 255)
        return true;
    context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_TOO_MANY_ARGUMENTS,
                     m_pFunctionType->GetFunctionName().c_str());
    return false;
}

// Leaves the argument itself in the accumulator, unpushed. The count grows only for the extra type
// value that a built-in function takes below each address.
void CNamedItemRefOpFunc::GenerateArgumentOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                                  FunctionArgumentLayout layout, Argument const& argument,
                                                  unsigned& count) const
{
    if (argument.m_pReference != nullptr) {
        CNamedItemRef const* written = argument.m_pReference;
        if (argument.m_pOutputTemporary != nullptr) {
            // The temporary starts with the variable's value, which the
            // variable then keeps when the callee does not write the output.
            argument.m_pReference->GenerateLoadOpCodes(options, false, list);
            argument.m_pOutputTemporary->GenerateStoreOpCodes(options, list);
            written = argument.m_pOutputTemporary;
        }
        if (layout == LayoutBuiltInFunction) {
            // The type is that of the place really written, so with a temporary it is the
            // parameter's type and not the variable's.
            list.AddLoadImmediate(written->GetRefType());
            list.AddPush();
            ++count;
        }
        written->GenerateReferenceOpCodes(options, list);
        return;
    }
    // A built-in function block also counts as a built-in callee when the expression is generated,
    // although it keeps the block layout everywhere else.
    bool const builtInCallee = layout == LayoutBuiltInFunction ||
                               (layout == LayoutFunctionBlock &&
                                dynamic_cast<CTypeFunctionBlockUserDefined const*>(m_pFunctionType) == nullptr);
    // A composite result is the address of the argument chosen (SEL, MUX):
    // the arguments that give the result its type go by address, so an array
    // of integers is not read as one value here.
    bool const byAddress = m_ResolvedType == ET_COMPOSITE && argument.m_pDefinition != nullptr &&
                           argument.m_pDefinition->m_bResultTypeArgument;
    argument.m_pExpr->GenerateOpCodes(options, builtInCallee && !byAddress, list);
    // A function block stores its inputs as their own types; a user function
    // reads its input slots as they are, so the value is converted here.
    if (layout == LayoutUserFunction && argument.m_pDefinition != nullptr && argument.m_pDefinition->IsPassByValue() &&
        argument.m_pDefinition->m_pType != nullptr && argument.m_pType != nullptr) {
        ElementaryType const code = argument.m_pDefinition->m_pType->GetType()->GetElementaryType();
        ElementaryType const source = argument.m_pType->GetElementaryType();
        // An INT argument for an LREAL parameter is converted to LREAL; equal codes need nothing,
        // and strings and composites are left as they are.
        if (code != source && IsScalarCode(code) && IsScalarCode(source))
            list.AddOpCode(OP_CONVERT, static_cast<unsigned char>(code));
    }
    if (m_pENTemporary != nullptr && argument.m_pExpr == GetEN()) {
        // The EN the callee sees, kept for the outputs that wait for it.
        m_pENTemporary->GenerateStoreOpCodes(options, list);
        // Loading it again ensures that the accumulator holds the EN to be passed, whatever the
        // store leaves there.
        m_pENTemporary->GenerateLoadOpCodes(options, false, list);
    }
}

void CNamedItemRefOpFunc::GenerateOmittedArgumentOpCodes(CVMInstructionList& list, FunctionArgumentLayout layout,
                                                         CTypeFunction::FunctionArgument const& parameter,
                                                         unsigned& count) const
{
    CValue value;
    // An omitted reference still fills its place with an empty value instead of an address. A
    // built-in function gets two, matching the type and address of a bound argument, so the
    // parameters after it keep their positions.
    if (parameter.IsPassByReference()) {
        list.AddLoadImmediate(&value);
        if (layout == LayoutBuiltInFunction) {
            list.AddPush();
            list.AddLoadImmediate(&value);
            ++count;
        }
        return;
    }
    // The default may depend on the resolved type, so the arguments must have been checked before.
    if (parameter.GetDefaultValue(m_ResolvedType, value))
        list.AddLoadImmediate(&value);
}

void CNamedItemRefOpFunc::StoreOutput(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                      FunctionArgumentLayout layout, Argument const& argument)
{
    if (argument.m_pReference == nullptr || argument.m_pDefinition == nullptr)
        return;
    // The accumulator holds the call's result: it is kept on the stack meanwhile.
    if (argument.m_pOutputTemporary != nullptr) {
        list.AddPush();
        argument.m_pOutputTemporary->GenerateLoadOpCodes(options, false, list);
        // Copied before any inversion, which then works on the variable in its own type. The pop
        // brings the call's result back.
        argument.m_pReference->GenerateStoreOpCodes(options, list);
        list.AddPop();
    }
    if (!argument.m_bInvert)
        return;
    if (layout == LayoutBuiltInFunction && argument.m_pDefinition->m_Name == "ENO")
        return;
    // The variable is read back, negated and stored again, so a callee that delivers TRUE to NOT x
    // leaves x FALSE. This must run once per delivery, as a second pass would undo it.
    list.AddPush();
    argument.m_pReference->GenerateLoadOpCodes(options, false, list);
    list.AddOpCode(OP_UNARY, CValue::UNARY_NOT);
    argument.m_pReference->GenerateStoreOpCodes(options, list);
    list.AddPop();
}
