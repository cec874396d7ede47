/*
 * Takes a source module through the compile: parsing fills lists of declaration blocks and program
 * units, the semantic check works on them, and the linking steps walk the same lists to build name
 * tables, lay out storage, resolve externals and emit code. A block sits in m_Declarations, which
 * keeps source order and owns it, and again in the list for its kind, which just points to it.
 * ParseModule and SemanticCheck undo their scope changes before they return.
 */
#include "LogicModule.h"

#include "BinaryOutput.h"
#include "CodeGenerateOptions.h"
#include "CompileArena.h"
#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "LogicModuleMap.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "ProgramUnit.h"
#include "TextOutput.h"
#include "TypeDeclarations.h"
#include "VariableDeclarations.h"

CLogicModule::CLogicModule(CLogicModuleMap* map, int moduleNumber) : m_pModuleMap(map), m_ModuleNumber(moduleNumber) {}

CLogicModule::~CLogicModule() { Clear(); }

void CLogicModule::Clear()
{
    // Blocks are deleted through this list alone; the two lists by kind hold the same pointers,
    // and deleting through them too would free a block twice.
    for (ModuleTypesAndVars* block : m_Declarations)
        delete block;
    m_Declarations.clear();
    m_TypeBlocks.clear();
    m_VariableBlocks.clear();
    for (CProgramUnit* unit : m_Units)
        delete unit;
    m_Units.clear();
}

bool CLogicModule::ParseModule(CLogicParseContextEx& context)
{
    // Stays false on the early return below, so a module counts as parsed only after its end was
    // reached.
    m_bParsed = false;
    CLogicScopeStack& scope = context.ScopeStack();
    // Takes the module's blocks out of the scope again; both ways out of the loop need it.
    // Variable blocks go in the reverse of the order they were added.
    auto popTypes = [&] {
        CNamedItemMap::RemoveFromScopeStack(m_TypeBlocks, scope);
        for (auto it = m_VariableBlocks.rbegin(); it != m_VariableBlocks.rend(); ++it)
            context.RemoveVariablesInParse(*it);
    };
    CLogicToken token;
    context.GetToken(token);
    for (;;) {
        int const type = token.Type();
        if (type == ParseTokenEOF) {
            popTypes();
            m_bParsed = context.GetErrorCount() == 0;
            // Errors that the parse recovered from still count, so a module read to its end can
            // fail.
            return m_bParsed;
        }
        if (type == LogicKeyword_TYPE) {
            auto* types = new CTypeDeclarations;
            // The block enters the scope before its contents are parsed, and stays there for the
            // declarations that follow it.
            types->AddToScopeStack(scope);
            types->ParseDataTypeDeclaration(context, token);
            m_Declarations.push_back(types);
            m_TypeBlocks.push_back(types);
        } else if (token.IsVarDeclarationToken()) {
            auto* vars = new CVariableDeclarations(ScopeGlobal);
            context.AddVariablesInParse(vars);
            vars->ParseVariableDeclaration(context, token);
            m_Declarations.push_back(vars);
            m_VariableBlocks.push_back(vars);
        } else if (type == LogicKeyword_PROGRAM || type == LogicKeyword_FUNCTION || type == LogicKeyword_FUNCTION_BLOCK) {
            auto* unit = new CProgramUnit(this, token);
            if (unit->Parse(context)) {
                AddProgramUnit(context, unit);
            } else {
                delete unit;
                // The failed unit is dropped whole and the parse resumes after its end keyword, so
                // that errors in later units are found in the same run.
                context.SkipToToken(3, LogicKeyword_END_PROGRAM, LogicKeyword_END_FUNCTION,
                                    LogicKeyword_END_FUNCTION_BLOCK);
            }
        } else {
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_INVALID_DECLARATION);
            popTypes();
            return false;
        }
        // Relies on the branches above having used up their declaration's last token: the token
        // read here must begin the next declaration.
        context.GetToken(token);
    }
}

void CLogicModule::AddProgramUnit(CLogicParseContextEx& context, CProgramUnit* unit)
{
    // From here on the module owns the unit, and Clear deletes it.
    m_Units.push_back(unit);
    unit->BuildProgramUnitTypeDefinition(context.ScopeStack(), context);
}

CTypeDeclarations* CLogicModule::GetOrAddTypeDeclarations(CLogicScopeStack& scope)
{
    // An existing block is taken to be in scope already; a new one is pushed here and listed like
    // a parsed one, so that popping and Clear cover it too.
    if (!m_TypeBlocks.empty())
        return m_TypeBlocks.back();
    auto* types = new CTypeDeclarations;
    m_Declarations.push_back(types);
    m_TypeBlocks.push_back(types);
    types->AddToScopeStack(scope);
    return types;
}

CLogicModule* CLogicModule::UseModule(std::string const& name, CErrorLocationTextRange const& where, CErrorLog& log)
{
    if (m_pModuleMap == nullptr)
        return nullptr;
    CLogicModule* module = m_pModuleMap->UseModule(name, where, log);
    // Only a module that the map could supply is recorded; a name without source leaves no entry
    // in the use list.
    if (module != nullptr)
        m_Uses.AddUseModule(name, where, module);
    return module;
}

void CLogicModule::PushModuleIntoScope(CLogicScopeStack& scope) const
{
    // Used modules go in first, so the module's own declarations lie above them;
    // PopModuleFromScope takes them off in the opposite order.
    m_Uses.AddToScopeStack(scope);
    PushTypesAndVarsIntoScope(scope);
}

void CLogicModule::PopModuleFromScope(CLogicScopeStack& scope) const
{
    PopTypesAndVarsFromScope(scope);
    m_Uses.RemoveFromScopeStack(scope);
}

void CLogicModule::PushTypesAndVarsIntoScope(CLogicScopeStack& scope) const
{
    for (ModuleTypesAndVars* block : m_Declarations)
        block->AddToScopeStack(scope);
}

void CLogicModule::PopTypesAndVarsFromScope(CLogicScopeStack& scope) const
{
    CNamedItemMap::RemoveFromScopeStack(m_Declarations, scope);
}

void CLogicModule::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (CVariableDeclarations* vars : m_VariableBlocks)
        vars->EnumerateDirectlyLocatedVariables(list);
    for (CProgramUnit* unit : m_Units)
        unit->EnumerateDirectlyLocatedVariables(list);
}

bool CLogicModule::SemanticCheck(CLogicSemanticContext& context)
{
    // What the check adds to the tree (the items' reference lists, generated
    // declarations) goes on the map's arena, as the parse's nodes do.
    CCompileArenaScope arenaScope(m_pModuleMap != nullptr ? m_pModuleMap->GetCompileArena() : CCompileArena::Current());
    // The units' AllocateStorage below needs a global block to work with, so a module without any
    // gets an empty one.
    if (m_VariableBlocks.empty()) {
        auto* vars = new CVariableDeclarations(ScopeGlobal);
        m_Declarations.push_back(vars);
        m_VariableBlocks.push_back(vars);
    }
    CVariableDeclarations* instanceBlock = m_VariableBlocks.back();
    PushModuleIntoScope(context);
    m_bSemanticResult = true;
    // The check can run twice on the same tree (see the second pass in CLogicModuleMap::Compile),
    // so declarations generated by the previous run are removed first.
    for (CVariableDeclarations* vars : m_VariableBlocks)
        vars->RemoveSemanticallyGeneratedVariableDeclarations();
    // A failure doesn't end the loop: the remaining blocks are still checked and their errors
    // logged.
    for (ModuleTypesAndVars* block : m_Declarations)
        if (!block->SemanticCheck(context))
            m_bSemanticResult = false;
    // The checks have made the enumeration values of the declared types and
    // variables: push the blocks again so that their values are in scope.
    PopTypesAndVarsFromScope(context);
    PushTypesAndVarsIntoScope(context);
    for (CProgramUnit* unit : m_Units)
        if (!unit->SemanticCheck(context))
            m_bSemanticResult = false;
    for (CProgramUnit* unit : m_Units)
        unit->AllocateStorage(instanceBlock);
    PopModuleFromScope(context);
    return m_bSemanticResult;
}

bool CLogicModule::ReportUseModuleWarnings(std::list<CLogicModule*>& visiting, CErrorLog& log)
{
    bool const own = m_bParsed && m_bSemanticResult;
    // The used modules are asked first; with own on the left, && would skip their warnings
    // whenever this module had failed.
    return m_Uses.ReportUseModuleWarnings(visiting, log) && own;
}

void CLogicModule::BuildGlobalNamespaceForTypes(CErrorLog& log, CGlobalNamespace& space)
{
    for (CTypeDeclarations* types : m_TypeBlocks)
        types->BuildGlobalNamespace(log, space);
}

void CLogicModule::BuildGlobalNamespaceForVars(CErrorLog& log, CGlobalNamespace& space)
{
    for (CVariableDeclarations* vars : m_VariableBlocks)
        vars->BuildGlobalNamespace(log, space);
}

void CLogicModule::AllocateStorageForVariables(unsigned int& dataOffset, unsigned int& constantOffset)
{
    // Both offsets run on from block to block, and a caller that passes the same pair to the next
    // module places its variables behind these.
    for (CVariableDeclarations* vars : m_VariableBlocks)
        vars->AllocateStorage(dataOffset, constantOffset);
}

unsigned CLogicModule::GetGlobalMemorySize(bool constants) const
{
    unsigned size = 0;
    for (CVariableDeclarations const* vars : m_VariableBlocks)
        size += vars->GetGlobalMemorySize(constants);
    return size;
}

void CLogicModule::GetInitialData(unsigned char* memory, bool constants) const
{
    // Every block gets the same start address, so each has to place its values by the offsets it
    // was given in AllocateStorageForVariables.
    for (CVariableDeclarations const* vars : m_VariableBlocks)
        vars->GetInitialData(memory, constants ? AllocGlobalConstant : AllocGlobal);
}

void CLogicModule::ResolveExternalReferences(CErrorLog& log, CGlobalNamespace& space)
{
    // The namespace must already hold the variables of all modules, or an external whose global
    // comes from a later module is logged as unresolved.
    for (CVariableDeclarations* vars : m_VariableBlocks)
        vars->ResolveExternalReferences(log, space);
    for (CProgramUnit* unit : m_Units)
        unit->GetVars()->ResolveExternalReferences(log, space);
}

void CLogicModule::GenerateOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    // Programs are entry points and are generated even when nothing refers to them. An
    // unreferenced FUNCTION is left out only if m_OmitUnreferencedUnits is set.
    for (CProgramUnit const* unit : m_Units)
        if (unit->GetType() == LogicKeyword_PROGRAM || unit->IsReferenced() || !options.m_OmitUnreferencedUnits)
            unit->GenerateOpCodes(options, list);
}

unsigned CLogicModule::GetProgramCount() const
{
    unsigned count = 0;
    for (CProgramUnit const* unit : m_Units)
        if (unit->GetType() == LogicKeyword_PROGRAM)
            ++count;
    return count;
}

void CLogicModule::SaveProgramEntryPoints(CBinaryOutput& out) const
{
    for (CProgramUnit const* unit : m_Units)
        if (unit->GetType() == LogicKeyword_PROGRAM)
            unit->SaveProgramEntryPoint(out);
}

void CLogicModule::GetDeclaration(CTextOutput& out) const
{
    for (ModuleTypesAndVars const* block : m_Declarations)
        block->GetDeclaration(out, false);
    // Separators go between units only: three units get two.
    bool first = true;
    for (CProgramUnit const* unit : m_Units) {
        if (!first)
            out.PrintLine();
        unit->GetDeclaration(out);
        first = false;
    }
}
