/*
 * Carries the variables of one scope from source text to declarations, named variables, storage
 * offsets and virtual machine code. Parsing fills m_Blocks and m_Declarations; SemanticCheck then
 * rebuilds the name map from those declarations, and AllocateStorage walks the resulting m_Items
 * to give out offsets and argument slots. Code generation, struct layout and initial data read
 * these offsets and slots, so they have to run after allocation. A further SemanticCheck clears
 * the allocation state, and the sequence starts again from there. Variables that fall out of the
 * map move to m_Previous or m_Retired instead of being deleted, because earlier references may
 * still point at them.
 */
#include "VariableDeclarations.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "BuiltInTypes.h"
#include "ErrorLog.h"
#include "GlobalNamespace.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "TypeBoolEdge.h"
#include "TypeDerived.h"
#include "TypeElementaryInitialValue.h"
#include "TypeFunction.h"
#include "TypeStructBase.h"
#include "Variable.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CVariableDeclarations::~CVariableDeclarations()
{
    ClearNamedItemMap();
    // What is still here was not claimed by a declaration in the last check. TakeVariable erases
    // each entry it hands out, so an object in the name map is not deleted a second time through
    // this map.
    for (auto& entry : m_Previous)
        delete entry.second;
    for (CNamedItem* item : m_Retired)
        delete item;
    for (CVariableDeclaration* declaration : m_Declarations)
        delete declaration;
    for (CVariableDeclaration* declaration : m_RetiredDeclarations)
        delete declaration;
}

// Erasing the entry passes the object to the caller, so a second request for the same name in one
// pass gets a new variable. The map compares without case: a variable kept as "Speed" is reused
// when the source now says "SPEED", and Reset takes over the new spelling.
CVariable* CVariableDeclarations::TakeVariable(CLogicToken const& name, std::string const& comment,
                                               CVariableDeclaration* declaration, VariableAllocation allocation,
                                               bool constant)
{
    auto found = m_Previous.find(name.Text());
    if (found == m_Previous.end())
        return new CVariable(name, comment, declaration, allocation, constant);
    CVariable* variable = found->second;
    m_Previous.erase(found);
    variable->Reset(name, comment, declaration, allocation, constant);
    return variable;
}

// Syntax errors inside the section are logged and parsing goes on, so a true result means that
// END_VAR was reached, not that the section was free of errors.
bool CVariableDeclarations::ParseVariableDeclaration(CLogicParseContextEx& context, CLogicToken const& section)
{
    // Recorded before anything is parsed, with an empty end token, so that SemanticCheck also
    // judges a section that never reaches END_VAR.
    m_Blocks.push_back({section, CLogicToken()});
    context.ClearCurrentComment();
    int const kind = section.Type();
    VarQualifier qualifier = QualifierNone;
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == LogicKeyword_CONSTANT) {
        // A qualifier that the section does not allow is logged and consumed; the declarations
        // that follow are parsed with QualifierNone.
        if (kind == LogicKeyword_VAR_INPUT || kind == LogicKeyword_VAR_OUTPUT || kind == LogicKeyword_VAR_IN_OUT ||
            kind == LogicKeyword_VAR_TEMP) {
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_QUALIFIER_NOT_ALLOWED, token.Text().c_str(),
                             section.Text().c_str());
        } else {
            qualifier = QualifierConstant;
            // One token of lookahead: anything but VOLATILE is put back, and the GetToken after
            // this branch reads it again as the start of the first declaration.
            CLogicToken next;
            context.GetToken(next);
            if (next.Type() == LogicKeyword_VOLATILE)
                qualifier = QualifierConstantVolatile;
            else
                context.ReplaceToken(std::move(next));
        }
        context.GetToken(token);
    } else if (token.Type() == LogicKeyword_RETAIN || token.Type() == LogicKeyword_NON_RETAIN) {
        // VAR_INPUT RETAIN passes here, while VAR_TEMP RETAIN is logged and the qualifier dropped.
        if (kind == LogicKeyword_VAR_EXTERNAL || kind == LogicKeyword_VAR_IN_OUT || kind == LogicKeyword_VAR_TEMP)
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_QUALIFIER_NOT_ALLOWED, token.Text().c_str(),
                             section.Text().c_str());
        else
            qualifier = token.Type() == LogicKeyword_RETAIN ? QualifierRetain : QualifierNonRetain;
        context.GetToken(token);
    }
    // At the top of each round, token holds the first token of the next declaration. Each branch
    // at the end of the loop has to restore this.
    while (token.Type() != ParseTokenEOF && token.Type() != LogicKeyword_END_VAR) {
        auto* declaration = new CVariableDeclaration(kind, qualifier, DeclaredInSource);
        if (declaration->ParseDeclaration(context, token, m_Scope)) {
            m_Declarations.push_back(declaration);
        } else {
            // The rejected declaration was not added to the list, so it is deleted here. Skipping
            // stops just before ';' or END_VAR, which lets the separator handling below work as it
            // does after a good declaration.
            delete declaration;
            context.SkipToBeforeLogicToken(';', LogicKeyword_END_VAR);
        }
        context.GetToken(token);
        if (token.Type() == ';') {
            // With "a : INT b : INT;" the token after the first INT is the identifier b. It is
            // reported as a missing ';' and kept, so b is parsed as the next declaration instead
            // of being lost.
            context.GetToken(token);
        } else if (token.IsAnyIdentifier() && token.Type() != LogicKeyword_END_VAR && !token.IsReservedWord()) {
            context.LogMissingTokenBeforeError(token, ";");
        } else if (token.Type() == LogicKeyword_END_VAR) {
            context.LogMissingTokenBeforeError(token, ";");
        } else if (token.Type() != ParseTokenEOF) {
            context.LogUnexpectedTokenError(token, ";");
            // The 3 counts the token types that follow it. After a skip to ';' one more token is
            // read; an identifier or END_VAR is already the token that the loop condition expects.
            token = context.SkipToToken(3, ';', ParseTokenIdentifier, LogicKeyword_END_VAR);
            if (token.Type() == ';')
                context.GetToken(token);
        }
    }
    if (token.Type() == LogicKeyword_END_VAR) {
        m_Blocks.back().m_End = token;
        return true;
    }
    context.LogMissingTokenBeforeError(token, "END_VAR");
    return false;
}

// Records a declaration only. The name cannot be found in the name map until the next
// SemanticCheck makes a variable for it, unlike with AddVariableAndAllocateStorage. The allocation
// follows the scope argument, not m_Scope.
void CVariableDeclarations::AddVariable(CLogicToken const& name, CTypeAndInitialValue* type, int kind,
                                        VarDeclarationScope scope, VariableDeclaration origin, bool constant)
{
    auto* declaration = new CVariableDeclaration(kind, constant ? QualifierConstant : QualifierNone, origin);
    declaration->SetType(type);
    declaration->AddName(name, declaration->GetVarAllocation(scope));
    m_Declarations.push_back(declaration);
}

// EN gets the initial value TRUE, ENO gets none. Their origin DeclaredENENO makes
// RemoveSemanticallyGeneratedVariableDeclarations keep them.
void CVariableDeclarations::AddENandENO(CErrorLocationTextRange const& at)
{
    CTypeBase const* boolType = CBuiltInTypes::GetElementaryType(ET_BOOL);
    CLogicToken en("EN", at), eno("ENO", at);
    AddVariable(en,
                new CTypeAndInitialValue(new CTypeDerived(boolType, en), at,
                                         new CTypeElementaryInitialValue(CValue(true), at)),
                LogicKeyword_VAR_INPUT, m_Scope, DeclaredENENO, false);
    AddVariable(eno, new CTypeAndInitialValue(new CTypeDerived(boolType, eno), at, nullptr), LogicKeyword_VAR_OUTPUT,
                m_Scope, DeclaredENENO, false);
}

// Puts the variable into the name map at once, so it can be used without another SemanticCheck. No
// offset is assigned here: either the first AllocateStorage after the check still lies ahead, or
// the caller passes the variable to AllocateVariableStorage itself.
CVariable* CVariableDeclarations::AddVariableAndAllocateStorage(CLogicToken const& name, CTypeAndInitialValue* type,
                                                                int kind, VariableDeclaration origin)
{
    auto* declaration = new CVariableDeclaration(kind, QualifierNone, origin);
    declaration->SetType(type);
    VariableAllocation const allocation = declaration->GetVarAllocation(m_Scope);
    declaration->AddName(name, allocation);
    m_Declarations.push_back(declaration);
    // A variable that already has this name is kept and pointed at the new declaration, so
    // references to it stay valid.
    if (auto* existing = dynamic_cast<CVariable*>(FindNamedItem(name.Text()))) {
        existing->SetDeclaration(declaration);
        return existing;
    }
    auto* variable = new CVariable(name, std::string(), declaration, allocation, false);
    AddItemToNameMap(variable);
    return variable;
}

CVariable* CVariableDeclarations::AddTemporaryVariable(CTypeBase const* type, CErrorLocationTextRange const& where,
                                                       VariableDeclaration origin)
{
    char name[32];
    // Gives $TempVar_1, $TempVar_2 and so on. SemanticCheck does not restart the number, so a
    // later pass does not reuse the name of an earlier temporary. Nine characters, up to ten
    // digits and the terminator fit well within 32 bytes.
    std::snprintf(name, sizeof name, "$TempVar_%u", m_NextTemporaryNumber++);
    CLogicToken token(name, where);
    return AddVariableAndAllocateStorage(
        token, new CTypeAndInitialValue(new CTypeDerived(type, token), where, nullptr), LogicKeyword_VAR_TEMP, origin);
}

// Can be run repeatedly. Failures are collected in ok and do not end the pass, so one run reports
// problems from as many sections and declarations as possible.
bool CVariableDeclarations::SemanticCheck(CLogicSemanticContext& context)
{
    ClearReferencesTo(true);
    bool ok = true;
    // A misplaced section only makes the result false; its declarations are still checked below.
    // For example, VAR_INPUT in a code block is reported with the local scope message, and plain
    // VAR at global scope with the global one.
    for (VarBlockLocation const& block : m_Blocks) {
        int const kind = block.m_Keyword.Type();
        bool allowed = false;
        unsigned id = LC_MSG_LOCAL_SCOPE_SECTION;
        switch (m_Scope) {
        case ScopeGlobal:
            allowed = kind == LogicKeyword_VAR_GLOBAL || kind == LogicKeyword_VAR_EXTERNAL;
            id = LC_MSG_GLOBAL_SCOPE_SECTION;
            break;
        case ScopeCodeBlock:
            allowed = kind == LogicKeyword_VAR || kind == LogicKeyword_VAR_TEMP;
            break;
        default:
            allowed = kind == LogicKeyword_VAR || kind == LogicKeyword_VAR_INPUT || kind == LogicKeyword_VAR_OUTPUT ||
                      kind == LogicKeyword_VAR_IN_OUT || kind == LogicKeyword_VAR_EXTERNAL || kind == LogicKeyword_VAR_TEMP;
            break;
        }
        if (!allowed) {
            context.LogError(block.m_Keyword.Location(), g_LogicCompilerModule, id, block.m_Keyword.Text().c_str());
            ok = false;
        }
    }
    // Empties the name map into m_Previous, from which TakeVariable can claim variables again.
    // Emplace fails if an unclaimed variable of the same name is still there from an earlier pass,
    // which can happen after AddVariableAndAllocateStorage made a fresh one. The newer object then
    // goes to m_Retired, as do items that are not variables, so none of them is lost.
    for (CNamedItem* item : m_Items) {
        auto* variable = dynamic_cast<CVariable*>(item);
        if (variable != nullptr && m_Previous.emplace(variable->GetName(), variable).second)
            continue;
        m_Retired.push_back(item);
    }
    // The objects now belong to m_Previous or m_Retired, so only the pointers are dropped.
    m_Items.clear();
    ForgetNames();
    // Reused variables still carry offsets from the last layout; clearing the flag makes the next
    // AllocateStorage number them afresh.
    m_bStorageAllocated = false;
    m_LocalNext = 0;
    m_TempNext = 0;
    m_ArgumentCount = 0;
    // A declaration with a missing or faulty type adds no names. Names are entered before the
    // initial value is checked, so a bad initial value still leaves the variable known and spares
    // its uses from follow-on errors.
    for (CVariableDeclaration* declaration : m_Declarations) {
        if (declaration->GetType() == nullptr) {
            ok = false;
            continue;
        }
        if (!declaration->SemanticCheckType(context, m_Scope)) {
            ok = false;
            continue;
        }
        if (!declaration->CheckVariableNamesAndAddToNameMap(context, this))
            ok = false;
        if (!declaration->SemanticCheckInitialValue(context))
            ok = false;
    }
    return ok;
}

// Drops the declarations that were made during checking or compiling, such as temporaries, and
// keeps those with the three origins tested below. The storage counters are not wound back; that
// happens in SemanticCheck.
void CVariableDeclarations::RemoveSemanticallyGeneratedVariableDeclarations()
{
    for (auto it = m_Declarations.begin(); it != m_Declarations.end();) {
        VariableDeclaration const origin = (*it)->GetOrigin();
        if (origin == DeclaredInSource || origin == DeclaredENENO || origin == DeclaredReturnValue) {
            ++it;
            continue;
        }
        for (auto const& name : (*it)->GetNames()) {
            CNamedItem* item = FindNamedItem(name.m_Name.Text());
            // The name may by now belong to a variable that was pointed at another declaration.
            // Comparing the declaration keeps that variable in the map.
            if (auto* variable = dynamic_cast<CVariable*>(item); variable != nullptr && variable->GetDeclaration() == *it) {
                RemoveItemFromNameMap(variable);
                m_Retired.push_back(variable);
            }
        }
        // Retired rather than deleted, because variables in m_Retired may still point at this
        // declaration.
        m_RetiredDeclarations.push_back(*it);
        it = m_Declarations.erase(it);
    }
}

// Several sets can be laid out one after another by passing the same two counters along. With
// globalOffset 100 and globals of 4 and 2 bytes, the offsets are 100 and 104 and the counter
// leaves as 106. A repeated call ignores the values passed in and returns the same ends, 106
// again, without moving anything.
void CVariableDeclarations::AllocateStorage(unsigned int& globalOffset, unsigned int& constantOffset)
{
    if (!m_bStorageAllocated) {
        m_GlobalStart = m_GlobalNext = globalOffset;
        m_ConstantStart = m_ConstantNext = constantOffset;
        m_LocalNext = 0;
        m_TempNext = 0;
        m_ArgumentCount = 0;
        for (CNamedItem* item : m_Items)
            if (auto* variable = dynamic_cast<CVariable*>(item))
                AllocateVariableStorage(variable);
        m_bStorageAllocated = true;
    }
    globalOffset = m_GlobalNext;
    constantOffset = m_ConstantNext;
}

// Each memory area has its own counter, and variables are packed end to end with no padding added
// here. The size is returned even where no memory is taken, as for an external variable; a
// variable without a type counts as 0.
unsigned CVariableDeclarations::AllocateVariableStorage(CVariable* variable)
{
    CTypeAndInitialValue const* type = variable->GetTypeAndInitialValue();
    unsigned const size = type != nullptr ? type->GetSize() : 0;
    switch (variable->GetAllocation()) {
    case AllocGlobal: variable->SetOffset(m_GlobalNext); m_GlobalNext += size; break;
    case AllocGlobalConstant: variable->SetOffset(m_ConstantNext); m_ConstantNext += size; break;
    // Takes no room of its own; ResolveExternalReferences later ties it to the global variable.
    case AllocExternal: variable->SetOffset(0); break;
    case AllocLocal: variable->SetOffset(m_LocalNext); m_LocalNext += size; break;
    case AllocTemporary: variable->SetOffset(m_TempNext); m_TempNext += size; break;
    // The value stays in its argument slot. An input that must be cut to its declared length also
    // gets temporary memory of its full size, for use by the code from GenerateStackInputCutCode.
    case AllocStackValue: case AllocStackReference:
        variable->SetArgumentIndex(m_ArgumentCount++);
        if (variable->IsStackValueCutToDeclaredLength()) {
            variable->SetOffset(m_TempNext);
            m_TempNext += size;
        }
        break;
    // Needs both a place in local memory and a slot. Two such variables of 2 and 4 bytes, coming
    // first, get offsets 0 and 2 and slots 0 and 1.
    case AllocLocalArgument:
        variable->SetOffset(m_LocalNext);
        m_LocalNext += size;
        variable->SetArgumentIndex(m_ArgumentCount++);
        break;
    default: break;
    }
    return size;
}

// The starting offset is subtracted, so a set laid out from 100 to 106 reports 6. Before the first
// allocation the result is 0.
unsigned CVariableDeclarations::GetGlobalMemorySize(bool constant) const
{
    return constant ? m_ConstantNext - m_ConstantStart : m_GlobalNext - m_GlobalStart;
}

// Adds up the declarations instead of reading m_LocalNext, so it works before AllocateStorage. The
// size counts once per name: two names sharing a 4-byte type add 8.
unsigned CVariableDeclarations::GetLocalMemorySize() const
{
    unsigned size = 0;
    for (CVariableDeclaration const* declaration : m_Declarations) {
        if (declaration->GetType() == nullptr)
            continue;
        for (auto const& name : declaration->GetNames())
            if (name.m_Allocation == AllocLocal || name.m_Allocation == AllocLocalArgument)
                size += declaration->GetType()->GetSize();
    }
    return size;
}

// The offsets include the start value given to AllocateStorage, so memory must point at offset 0
// of the whole area, not at this set's first byte. With a start of 100, the first global is
// written at memory + 100. Bytes that belong to no matching variable are left as they were.
void CVariableDeclarations::GetInitialData(unsigned char* memory, VariableAllocation allocation) const
{
    for (CNamedItem const* item : m_Items) {
        auto const* variable = dynamic_cast<CVariable const*>(item);
        if (variable == nullptr || variable->GetAllocation() != allocation || variable->GetTypeAndInitialValue() == nullptr)
            continue;
        CTypeAndInitialValue const* type = variable->GetTypeAndInitialValue();
        type->GetInitialData(memory + variable->GetOffset(), type->GetSize());
    }
}

// Appends to out without clearing it, so results from several sets can be gathered in one list.
void CVariableDeclarations::GetVariablesWithAllocation(VariableAllocation allocation, std::list<CVariable*>& out) const
{
    for (CNamedItem* item : m_Items)
        if (auto* variable = dynamic_cast<CVariable*>(item); variable != nullptr && variable->GetAllocation() == allocation)
            out.push_back(variable);
}

// Arguments are added in declaration order, whereas slots are numbered in the order of m_Items.
// SemanticCheck fills the map by walking the same declarations, and changing either walk could
// break the match between an argument and its slot.
void CVariableDeclarations::GetFunctionDefinition(CTypeFunction* function)
{
    for (CVariableDeclaration const* declaration : m_Declarations) {
        if (declaration->GetType() == nullptr)
            continue;
        for (auto const& name : declaration->GetNames()) {
            if (name.m_Allocation != AllocStackValue && name.m_Allocation != AllocStackReference &&
                name.m_Allocation != AllocLocalArgument)
                continue;
            // Stays in force for a name in an argument slot whose section is neither input, output
            // nor in-out.
            CTypeFunction::ArgumentDirection direction = CTypeFunction::DirectionReturn;
            switch (declaration->GetKind()) {
            case LogicKeyword_VAR_INPUT: direction = CTypeFunction::DirectionInput; break;
            case LogicKeyword_VAR_OUTPUT: direction = CTypeFunction::DirectionOutput; break;
            case LogicKeyword_VAR_IN_OUT: direction = CTypeFunction::DirectionInOut; break;
            default: break;
            }
            function->AddFixedArgument(name.m_Name.Text(), declaration->GetType(), direction, false);
        }
    }
}

// Members are the names that live in local memory. Temporary and external variables are left out
// because they take no part in that memory.
void CVariableDeclarations::GetStructDefinition(CTypeStructBase* structure)
{
    for (CVariableDeclaration const* declaration : m_Declarations) {
        if (declaration->GetType() == nullptr)
            continue;
        for (auto const& name : declaration->GetNames())
            if (name.m_Allocation == AllocLocal || name.m_Allocation == AllocLocalArgument)
                structure->AddMember(name.m_Name.Text(), name.m_Name.Location(), declaration->GetType(),
                                     name.m_Comment, true);
    }
}

// Expects the members to have been added by GetStructDefinition. The end of the local area is
// returned as the size of the structure. If storage was allocated before, that layout is used
// unchanged.
unsigned CVariableDeclarations::SetStructLayout(CTypeStructBase* structure)
{
    unsigned global = 0, constant = 0;
    AllocateStorage(global, constant);
    for (CNamedItem const* item : m_Items)
        if (auto const* variable = dynamic_cast<CVariable const*>(item))
            structure->SetMemberOffset(variable->GetName(), variable->GetOffset());
    return m_LocalNext;
}

// At global scope a set may also hold VAR_EXTERNAL variables; these only refer to a global and are
// not published as one.
void CVariableDeclarations::BuildGlobalNamespace(CErrorLog& log, CGlobalNamespace& space)
{
    for (CNamedItem* item : m_Items) {
        auto* variable = dynamic_cast<CVariable*>(item);
        if (variable != nullptr && variable->GetDeclaration()->GetKind() == LogicKeyword_VAR_GLOBAL)
            space.AddNamedItem(log, variable);
    }
}

// Looks names up in the global namespace, so the sets that define the globals must have gone
// through BuildGlobalNamespace first. If the lookup yields no variable, the external one stays
// unresolved.
void CVariableDeclarations::ResolveExternalReferences(CErrorLog& log, CGlobalNamespace& space)
{
    for (CNamedItem* item : m_Items) {
        auto* variable = dynamic_cast<CVariable*>(item);
        if (variable == nullptr || variable->GetAllocation() != AllocExternal)
            continue;
        if (auto* global = dynamic_cast<CVariable*>(space.ResolveExternalNamedItem(log, variable)))
            variable->ResolveTo(*global);
    }
}

void CVariableDeclarations::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (CVariableDeclaration* declaration : m_Declarations)
        declaration->EnumerateDirectlyLocatedVariables(list);
}

// Copies inputs from their argument slots into local memory. For slot 1 and offset 4 the code
// loads slot 1, pushes it, loads local address 4 and stores the pushed value there. The value has
// to be pushed first because loading the address replaces it.
void CVariableDeclarations::GenerateStackToLocalStorageTransferCode(CVMInstructionList& list)
{
    for (CNamedItem* item : m_Items) {
        auto* variable = dynamic_cast<CVariable*>(item);
        if (variable == nullptr || variable->GetAllocation() != AllocLocalArgument ||
            variable->GetDeclaration()->GetKind() != LogicKeyword_VAR_INPUT)
            continue;
        CTypeBase const* type = variable->GetTypeAndInitialValue()->GetType();
        list.AddLoadStack(variable->GetArgumentIndex());
        list.AddPush();
        list.AddLoadAddress(PointerValue::Local, variable->GetOffset());
        // An edge input uses the edge operation, told whether to look for a rising edge, in place
        // of a plain store.
        if (auto const* edge = dynamic_cast<CTypeBoolEdge const*>(type->GetTargetType()))
            list.AddEdgeOperation(edge->IsRisingEdge());
        else
            list.AddPointerOperation(OP_PTR_ST, type->GetElementaryType(), type->GetSize());
    }
}

// Cuts the value and writes it back to the same slot, so code that reads the argument later sees
// the shortened one. AllocateStorage must have run, as it assigns the slot and the temporary
// memory.
void CVariableDeclarations::GenerateStackInputCutCode(CVMInstructionList& list)
{
    for (CNamedItem* item : m_Items) {
        auto* variable = dynamic_cast<CVariable*>(item);
        if (variable == nullptr || !variable->IsStackValueCutToDeclaredLength() ||
            variable->GetDeclaration()->GetKind() != LogicKeyword_VAR_INPUT)
            continue;
        list.AddLoadStack(variable->GetArgumentIndex());
        variable->GenerateCutToDeclaredLengthOpCodes(list);
        list.AddStoreStack(variable->GetArgumentIndex());
    }
}

// The counterpart of GenerateStackToLocalStorageTransferCode for outputs. The name in only is
// compared without case, and null selects every output.
void CVariableDeclarations::GenerateLocalStorageToStackTransferCode(CLogicModule const* module,
                                                                    CErrorLocationTextRange const& where,
                                                                    CVMInstructionList& list, char const* only)
{
    for (CNamedItem* item : m_Items) {
        auto* variable = dynamic_cast<CVariable*>(item);
        if (variable == nullptr || variable->GetAllocation() != AllocLocalArgument ||
            variable->GetDeclaration()->GetKind() != LogicKeyword_VAR_OUTPUT ||
            (only != nullptr && strcasecmp(variable->GetName().c_str(), only) != 0))
            continue;
        CTypeBase const* type = variable->GetTypeAndInitialValue()->GetType();
        list.StartOfDebugSection(module, where.GetEnd(), "Return VAR_OUTPUT '%s'", variable->GetName().c_str());
        list.AddLoadAddress(PointerValue::Local, variable->GetOffset());
        // A simple value is loaded from local memory before the push. For a composite type the
        // address itself is pushed, and the store gets the size to copy.
        if (type->GetElementaryType() != ET_COMPOSITE)
            list.AddPointerOperation(OP_PTR_LD, type->GetElementaryType(), type->GetSize());
        list.AddPush();
        // For an output the slot holds the address to write to, not a value, so it serves as the
        // target of the store.
        list.AddLoadStack(variable->GetArgumentIndex());
        list.AddPointerOperation(OP_PTR_ST, type->GetElementaryType(), type->GetSize());
        list.EndOfDebugSection(false);
    }
}

// Must use the same conditions as the filter in GenerateLocalStorageToStackTransferCode, or
// callers would skip a needed transfer or prepare one that emits nothing.
bool CVariableDeclarations::HasOutputsToTransfer() const
{
    for (CNamedItem const* item : m_Items) {
        auto const* variable = dynamic_cast<CVariable const*>(item);
        if (variable != nullptr && variable->GetAllocation() == AllocLocalArgument &&
            variable->GetDeclaration()->GetKind() == LogicKeyword_VAR_OUTPUT)
            return true;
    }
    return false;
}

// Searches the declarations instead of the name map, so it also finds names before SemanticCheck
// has run. The first match wins if a name is declared twice.
CVariableDeclaration* CVariableDeclarations::FindVariableDeclaration(std::string const& name) const
{
    for (CVariableDeclaration* declaration : m_Declarations)
        if (declaration->MatchesAnyName(name))
            return declaration;
    return nullptr;
}

// The range runs from the section keyword to END_VAR, with both of those lines included.
bool CVariableDeclarations::IsLineWithinVarDeclaration(int line) const
{
    for (VarBlockLocation const& block : m_Blocks) {
        CErrorLocationTextRange const range(block.m_Keyword.Location().GetStart(), block.m_End.Location().GetEnd());
        if (range.IsLineInLocation(line))
            return true;
    }
    return false;
}

// Prints from the name map under a single VAR heading, whatever section a variable came from.
// Names that the check did not accept are therefore absent.
void CVariableDeclarations::GetDeclaration(CTextOutput& out, bool) const
{
    if (m_Declarations.empty())
        return;
    out.PrintLine("VAR");
    out.AdjustIndent(1);
    for (auto const& entry : m_Map)
        entry.second->GetDeclaration(out);
    out.AdjustIndent(-1);
    out.PrintLine("END_VAR");
}
