/*
 * Takes one program unit from its tokens to its instructions. Parse collects the header, variables
 * and code; BuildProgramUnitTypeDefinition then publishes the unit as a type and a named item,
 * SemanticCheck records whether code may be generated, AllocateStorage places the variables and,
 * for a program, its instance, and GenerateOpCodes emits the body with its entry and exit
 * sequences. The later steps depend on the earlier ones through shared members: the named item is
 * needed for the instance, the semantic result for the body, and the entry marker for
 * SaveProgramEntryPoint.
 */
#include "ProgramUnit.h"

#include <vector>

#include "BinaryOutput.h"
#include "CodeBlock.h"
#include "CodeGenerateOptions.h"
#include "ErrorLog.h"
#include "Function.h"
#include "FunctionBlock.h"
#include "LogicCompilerModule.h"
#include "LogicModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "PointerValue.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeDeclarations.h"
#include "TypeDerivedFromNamedItem.h"
#include "TypeFunction.h"
#include "TypeFunctionBlockUserDefined.h"
#include "Variable.h"
#include "VariableDeclarations.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

namespace {

// A keyword that is neither PROGRAM nor FUNCTION counts as FUNCTION_BLOCK, here and in
// EndKeywordOf, so a unit must be constructed with one of these three.
VarDeclarationScope ScopeOf(int keyword)
{
    return keyword == LogicKeyword_PROGRAM ? ScopeProgram : keyword == LogicKeyword_FUNCTION ? ScopeFunction
                                                                                               : ScopeFunctionBlock;
}

int EndKeywordOf(int keyword)
{
    return keyword == LogicKeyword_PROGRAM    ? LogicKeyword_END_PROGRAM
           : keyword == LogicKeyword_FUNCTION ? LogicKeyword_END_FUNCTION
                                              : LogicKeyword_END_FUNCTION_BLOCK;
}

bool IsEndKeyword(int type)
{
    return type == LogicKeyword_END_PROGRAM || type == LogicKeyword_END_FUNCTION ||
           type == LogicKeyword_END_FUNCTION_BLOCK;
}

} // namespace

CProgramUnit::CProgramUnit(CLogicModule* module, CLogicToken const& keyword)
    : m_pModule(module), m_Keyword(keyword), m_Location(keyword.Location()),
      m_pVars(new CVariableDeclarations(ScopeOf(keyword.Type())))
{
}

// The named item is not deleted here because the module's type declarations map owns it. The
// return type belongs to the result variable, and the program or function block type was passed on
// to m_pFunctionTypeDefinition.
CProgramUnit::~CProgramUnit()
{
    delete m_pInstanceReference;
    delete m_pCode;
    delete m_pVars;
    delete m_pFunctionTypeDefinition;
}

// PROGRAM Main gets the type name $Program_Main, while its named item is still entered as Main.
// For functions and function blocks both names are the same.
void CProgramUnit::SetProgramNameToken(CLogicToken const& name)
{
    m_Name = name;
    m_TypeName = m_Keyword.Type() == LogicKeyword_PROGRAM ? "$Program_" + name.Text() : name.Text();
}

void CProgramUnit::SetProgramEndToken(CLogicToken const& end)
{
    m_End = end;
    m_Location.SetEnd(end.Location().GetEnd());
}

// A missing colon is not an error: the token goes back and the result is true with a null
// returnType. False means that a colon was found but no type could be parsed after it.
bool CProgramUnit::ParseFunctionReturnType(CLogicParseContextEx& context, CTypeAndInitialValue*& returnType)
{
    returnType = nullptr;
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != ':') {
        context.ReplaceToken(std::move(token));
        return true;
    }
    returnType = CTypeDeclarations::ParseTypeAndInitialValueDeclaration(context);
    return returnType != nullptr;
}

bool CProgramUnit::Parse(CLogicParseContextEx& context)
{
    CLogicToken name;
    context.GetToken(name);
    if (!name.IsAnyIdentifier()) {
        context.LogUnexpectedTokenError(name, "Identifier");
        context.ReplaceToken(std::move(name));
        return false;
    }
    SetProgramNameToken(name);
    int const keyword = m_Keyword.Type();
    if (keyword == LogicKeyword_FUNCTION) {
        CTypeAndInitialValue* returnType = nullptr;
        if (!ParseFunctionReturnType(context, returnType))
            return false;
        if (returnType != nullptr) {
            // The result variable's declaration owns the return type.
            m_pReturnType = returnType;
            // The result variable carries the function's own name;
            // GenerateResultInitialValueOpCodes finds it again by that name.
            m_pVars->AddVariable(name, returnType, VarKindFunctionResult, ScopeFunction, DeclaredReturnValue, false);
        }
        // EN and ENO are declared implicitly for functions and function blocks but not for
        // programs. GenerateOpCodes looks them up by name to build the enable test.
        m_pVars->AddENandENO(name.Location());
    } else if (keyword == LogicKeyword_FUNCTION_BLOCK) {
        m_pVars->AddENandENO(name.Location());
    }
    CLogicToken token;
    context.GetToken(token);
    // The variables are registered with the context only while the VAR sections are parsed. An
    // early return added to this loop would have to remove them as well.
    context.AddVariablesInParse(m_pVars);
    while (token.IsVarDeclarationToken()) {
        m_pVars->ParseVariableDeclaration(context, token);
        context.GetToken(token);
    }
    context.RemoveVariablesInParse(m_pVars);
    // The token that ended the loop is the first one after the declarations, so the code block
    // must get it back.
    context.ReplaceToken(std::move(token));
    m_pCode = CodeBlock::ParseNewCodeBlock(context, keyword == LogicKeyword_PROGRAM ? 7 : 5, this);

    CLogicToken end;
    context.GetToken(end);
    int const expected = EndKeywordOf(keyword);
    char const* expectedText = CLogicToken::GetTokenName(expected);
    if (end.Type() != expected) {
        // The end keyword of another unit kind, such as END_FUNCTION after a PROGRAM, is reported
        // but still taken as the end of this unit. Skipping on from it would swallow the following
        // unit.
        if (IsEndKeyword(end.Type())) {
            context.LogUnexpectedTokenError(end, expectedText);
        } else {
            // A stray ELSEIF or END_IF is reported as a missing IF, which tells the user more than
            // the expected end keyword would.
            if (end.Type() == LogicKeyword_ELSEIF || end.Type() == LogicKeyword_END_IF)
                context.LogMissingTokenBeforeError(end, "IF");
            else
                context.LogUnexpectedTokenError(end, expectedText);
            if (end.Type() != ParseTokenEOF)
                end = context.SkipToToken(3, LogicKeyword_END_PROGRAM, LogicKeyword_END_FUNCTION,
                                          LogicKeyword_END_FUNCTION_BLOCK);
        }
    }
    // Reached after a wrong or missing end keyword too, so the location has an end in those cases.
    // A true result therefore does not mean that the unit parsed without errors.
    SetProgramEndToken(end);
    return true;
}

unsigned CProgramUnit::GetMemorySize() const { return m_pVars->GetLocalMemorySize(); }

// The item is null before the type definition is built and also when the name was a duplicate;
// such a unit counts as not referenced.
bool CProgramUnit::IsReferenced() const { return m_pNamedItem != nullptr && m_pNamedItem->HasReferences(); }

bool CProgramUnit::IsLineWithinCode(int line) const
{
    return m_pCode != nullptr && m_pCode->GetLocation().IsLineInLocation(line);
}

// Only the start of the code limits the range. Lines above the header give true as well, and
// without code so does every line outside the name and the declarations, so the caller has to
// choose lines that belong to this unit.
bool CProgramUnit::IsLineBetweeenVariablesAndCode(int line) const
{
    if (m_Name.Location().IsLineInLocation(line) || m_pVars->IsLineWithinVarDeclaration(line))
        return false;
    return m_pCode == nullptr || line < m_pCode->GetLocation().GetStart().GetLine();
}

void CProgramUnit::BuildProgramUnitTypeDefinition(CLogicScopeStack& scope, CErrorLog& log)
{
    // Built once; a repeated call would otherwise add the same name to the map again and log a
    // duplicate.
    if (m_pFunctionTypeDefinition != nullptr)
        return;
    int const keyword = m_Keyword.Type();
    if (keyword == LogicKeyword_FUNCTION) {
        auto* function = new CTypeFunction(m_Name.Text(), true);
        m_pVars->GetFunctionDefinition(function);
        m_pFunctionTypeDefinition = new CTypeAndInitialValue(function, m_Name.Location(), nullptr);
    } else {
        // A program or function block is both callable and a structure with members, so the
        // variables fill in the type twice: once as parameters, once as the data layout. A
        // function gets the parameters only.
        m_pProgramOrFunctionBlockTypeDefinition =
            new CTypeFunctionBlockUserDefined(m_TypeName, m_Name.Location(), m_pVars, this);
        m_pVars->GetFunctionDefinition(m_pProgramOrFunctionBlockTypeDefinition);
        m_pVars->GetStructDefinition(m_pProgramOrFunctionBlockTypeDefinition);
        m_pFunctionTypeDefinition =
            new CTypeAndInitialValue(m_pProgramOrFunctionBlockTypeDefinition, m_Name.Location(), nullptr);
    }
    CNamedItem* item = nullptr;
    if (keyword == LogicKeyword_FUNCTION)
        item = new CFunction(m_Name.Text(), m_Name.Location(), m_pFunctionTypeDefinition,
                             m_pReturnType != nullptr ? NamedItemUserFunction : NamedItemUserFunctionNoReturn, this);
    else if (keyword == LogicKeyword_FUNCTION_BLOCK)
        item = new CFunctionBlock(m_TypeName, m_Name.Location(), m_pFunctionTypeDefinition, NamedItemUserFunctionBlock,
                                  this);
    else
        item = new CFunctionBlock(m_Name.Text(), m_Name.Location(), m_pFunctionTypeDefinition, NamedItemProgram, this);
    CTypeDeclarations* types = m_pModule->GetOrAddTypeDeclarations(scope);
    // On a duplicate name the map has already deleted the item, so the pointer must become null.
    // AllocateStorage then creates no instance for the unit.
    m_pNamedItem = types->AddItemToNameMap(log, item) ? item : nullptr;
}

void CProgramUnit::UpdateProgramUnitTypeDefinition(CLogicSemanticContext&)
{
    if (m_pProgramOrFunctionBlockTypeDefinition == nullptr)
        return;
    // The members were first collected before the variables were checked. They are cleared before
    // being collected again, so that the earlier set does not remain beside the new one.
    m_pProgramOrFunctionBlockTypeDefinition->ClearMembers();
    m_pVars->GetStructDefinition(m_pProgramOrFunctionBlockTypeDefinition);
}

void CProgramUnit::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pVars->EnumerateDirectlyLocatedVariables(list);
    if (m_pCode != nullptr)
        m_pCode->EnumerateDirectlyLocatedVariables(list);
}

bool CProgramUnit::SemanticCheck(CLogicSemanticContext& context)
{
    // Declarations generated by an earlier check are dropped first, so that checking the unit
    // again starts from the declared variables.
    m_pVars->RemoveSemanticallyGeneratedVariableDeclarations();
    bool ok = m_pVars->SemanticCheck(context);
    m_pVars->AddToScopeStack(context);
    // The body is checked even when the variables failed, so one run reports the errors of both.
    // The variables leave the scope stack on either outcome, which keeps push and pop paired.
    if (m_pCode != nullptr && !m_pCode->SemanticCheck(context))
        ok = false;
    m_pVars->RemoveFromScopeStack(context);
    m_bSemanticResult = ok;
    if (ok && m_Keyword.Type() == LogicKeyword_PROGRAM)
        UpdateProgramUnitTypeDefinition(context);
    // Instance layouts worked out before these variables were checked are out of date.
    if (m_pProgramOrFunctionBlockTypeDefinition != nullptr)
        CTypeStructBase::StartNewLayoutGeneration();
    return ok;
}

void CProgramUnit::AllocateStorage(CVariableDeclarations* instanceBlock)
{
    // Allocation may be repeated; the reference to the previous instance is discarded before a new
    // one is made.
    delete m_pInstanceReference;
    m_pInstanceReference = nullptr;
    unsigned global = 0, constant = 0;
    m_pVars->AllocateStorage(global, constant);
    if (m_Keyword.Type() != LogicKeyword_PROGRAM || m_pNamedItem == nullptr || instanceBlock == nullptr)
        return;
    // A program has no caller to provide its data, so a global variable with the program's name
    // and type is placed in the instance block. GenerateOpCodes and SaveProgramEntryPoint reach it
    // through the reference kept here.
    auto* type = new CTypeAndInitialValue(new CTypeDerivedFromNamedItem(m_pNamedItem, m_Name, true, nullptr),
                                          m_Name.Location(), nullptr);
    CVariable* instance =
        instanceBlock->AddVariableAndAllocateStorage(m_Name, type, LogicKeyword_VAR_GLOBAL, DeclaredProgramInstance);
    m_pInstanceReference = new CNamedItemRef(instance);
}

void CProgramUnit::GenerateResultInitialValueOpCodes(CCodeGenerateOptions const& options,
                                                     CVMInstructionList& list) const
{
    // The result's slot holds whatever the caller had in its accumulator; a
    // body that leaves the result unset (or EN FALSE) must return the result
    // type's initial value instead. A structured result lives in the caller's
    // temporary and is not written here.
    auto* result = dynamic_cast<CVariable*>(m_pVars->FindNamedItem(m_Name.Text()));
    if (result == nullptr || result->GetAllocation() != AllocStackValue || result->GetTypeAndInitialValue() == nullptr)
        return;
    CTypeAndInitialValue const* type = result->GetTypeAndInitialValue();
    unsigned const size = type->GetType()->GetSize();
    if (size == 0)
        return;
    std::vector<unsigned char> data(size);
    // The initial value is written as raw bytes and read back as an elementary value. A type for
    // which this conversion fails gets no initializing code.
    type->GetInitialData(data.data(), size);
    CValue value;
    if (!value.SetFromDataBytes(type->GetType()->GetElementaryType(), data.data(), size))
        return;
    // Stored in the slot directly: the value is of the result's type already,
    // and the temporary storage that cuts stored strings is not set up yet.
    list.AddLoadImmediate(&value);
    list.AddOpCode(OP_CONVERT, static_cast<unsigned char>(type->GetType()->GetElementaryType()));
    list.AddStoreStack(result->GetArgumentIndex());
}

void CProgramUnit::GenerateOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    char const* name = m_Name.Text().c_str();
    int const keyword = m_Keyword.Type();
    // The markers are set even in this const method, hence mutable. After a failed semantic check
    // only the entry marker, the exit marker and the final return are emitted, so the entry point
    // still leads to a valid return.
    list.AddCodeMarker(&m_EntryMarker);
    if (m_bSemanticResult) {
        if (keyword != LogicKeyword_PROGRAM)
            list.AddStackVariablesIntoDebugScope(m_pVars);
        if (keyword != LogicKeyword_FUNCTION) {
            bool const program = keyword == LogicKeyword_PROGRAM;
            list.StartOfDebugSection(m_pModule, m_Keyword.Location().GetStart(),
                                     program ? "'%s' Initialize PROGRAM data" : "'%s' Initialize FUNCTION_BLOCK data",
                                     name);
            // The instance reference comes before the local data is initialized, since that data
            // lies in the instance. A program without an instance skips this step.
            if (program && m_pInstanceReference != nullptr)
                m_pInstanceReference->GenerateReferenceOpCodes(options, list);
            list.AddInitLocalData(m_pVars->GetLocalMemorySize());
            m_pVars->GenerateStackToLocalStorageTransferCode(list);
            list.EndOfDebugSection(false);
            list.AddLocalVariablesIntoDebugScope(m_pVars);
        }
        bool notEnabledOutputs = false;
        if (keyword != LogicKeyword_PROGRAM) {
            CNamedItem* en = m_pVars->FindNamedItem("EN");
            CNamedItem* eno = m_pVars->FindNamedItem("ENO");
            if (en != nullptr && eno != nullptr) {
                list.StartOfDebugSection(m_pModule, m_Keyword.Location().GetStart(),
                                         "'%s' Propagate EN to ENO and Test EN", name);
                CNamedItemRef const load(en);
                CNamedItemRef const store(eno);
                // Must precede the load of EN: it loads a value itself, and the jump below tests
                // what the load of EN left behind. It must also precede the jump, because EN FALSE
                // bypasses the body.
                if (keyword == LogicKeyword_FUNCTION)
                    GenerateResultInitialValueOpCodes(options, list);
                load.GenerateLoadOpCodes(options, false, list);
                store.GenerateStoreOpCodes(options, list);
                // A block not run still hands its ENO (FALSE) to the caller's
                // binding, as a function and a built-in do; its other outputs
                // stay as they were.
                notEnabledOutputs = keyword == LogicKeyword_FUNCTION_BLOCK && m_pVars->HasOutputsToTransfer();
                list.AddJMPInstruction(OP_JMPZ, notEnabledOutputs ? &m_NotEnabledMarker : &m_ExitMarker);
                list.EndOfDebugSection(true);
            }
        }
        // Set up after the enable test, so a call with EN FALSE does not spend time on temporary
        // data.
        unsigned const tempSize = m_pVars->GetTempMemorySize();
        if (tempSize != 0) {
            list.StartOfDebugSection(m_pModule, m_Keyword.Location().GetStart(), "'%s' Initialize temporary data", name);
            std::vector<unsigned char> initial(tempSize);
            m_pVars->GetInitialData(initial.data(), AllocTemporary);
            list.AddInitTempData(tempSize, initial.data());
            // Comes after the temporary data is initialized, because cutting strings needs that
            // storage.
            if (keyword == LogicKeyword_FUNCTION)
                m_pVars->GenerateStackInputCutCode(list);
            list.EndOfDebugSection(false);
            list.AddTemporaryVariablesIntoDebugScope(m_pVars);
        }
        // RETURN ends the body as its last statement does: a block's outputs
        // are still handed back to the caller's bindings.
        bool const outputsAfterBody = keyword != LogicKeyword_FUNCTION && m_pVars->HasOutputsToTransfer();
        if (m_pCode != nullptr) {
            // A copy, because the return target is valid only for this body. Without outputs to
            // hand back, the target from the caller's options stays in force.
            CCodeGenerateOptions body = options;
            if (outputsAfterBody)
                body.m_pReturnTarget = &m_BodyEndMarker;
            m_pCode->GenerateOpCodes(m_pModule, body, list);
        }
        if (outputsAfterBody) {
            list.AddCodeMarker(&m_BodyEndMarker);
            m_pVars->GenerateLocalStorageToStackTransferCode(m_pModule, m_End.Location(), list);
        }
        // With EN TRUE a block runs its body, hands back its outputs and jumps over the ENO
        // transfer to the exit. With EN FALSE it enters at the not-enabled marker, hands back ENO
        // and falls through to the same exit.
        if (notEnabledOutputs) {
            list.StartOfDebugSection(m_pModule, m_End.Location().GetStart(), "'%s' Skip EN FALSE return", name);
            list.AddJMPInstruction(OP_JMP, &m_ExitMarker);
            list.EndOfDebugSection(false);
            list.AddCodeMarker(&m_NotEnabledMarker);
            m_pVars->GenerateLocalStorageToStackTransferCode(m_pModule, m_End.Location(), list, "ENO");
        }
    }
    list.AddCodeMarker(&m_ExitMarker);
    list.StartOfDebugSection(m_pModule, m_End.Location().GetStart(), "'%s' final return", name);
    list.AddOpCode(OP_RET);
    list.EndOfDebugSection(false);
    list.RemoveVariablesFromDebugScope();
}

// The byte offset of the entry marker is meaningful only after the instructions have been
// generated and placed, so this comes last. A unit without an instance writes the offset of a null
// address.
void CProgramUnit::SaveProgramEntryPoint(CBinaryOutput& out) const
{
    PointerValue address;
    address.SetNull();
    if (m_pInstanceReference != nullptr)
        m_pInstanceReference->GetConstantAddress(address);
    out << m_Name.Text() << static_cast<unsigned>(m_EntryMarker.m_ByteOffset) << static_cast<unsigned>(address.m_Offset);
}

void CProgramUnit::GetDeclaration(CTextOutput& out) const
{
    out.Print("%s %s", m_Keyword.Text().c_str(), m_Name.Text().c_str());
    if (m_Keyword.Type() == LogicKeyword_FUNCTION && m_pReturnType != nullptr) {
        out.Print(" : ");
        m_pReturnType->GetDeclaration(out, false);
    }
    out.PrintLine();
    m_pVars->GetDeclaration(out, false);
    out.PrintLine();
    if (m_pCode != nullptr)
        m_pCode->GetDeclaration(out, false);
    int const keyword = m_Keyword.Type();
    // Printed from the unit's own kind rather than from the end token, so a unit closed with the
    // wrong keyword is still shown with the matching one.
    out.PrintLine("%s", keyword == LogicKeyword_PROGRAM    ? "END_PROGRAM"
                        : keyword == LogicKeyword_FUNCTION ? "END_FUNCTION"
                                                           : "END_FUNCTION_BLOCK");
}
