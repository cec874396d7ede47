/*
 * Runs the front half of a compile over a set of named modules: it fetches their sources from the
 * locator, parses them, has the host look up the directly located variables, and checks the
 * semantics. A module named in a use clause is parsed on demand, in the middle of parsing its
 * user, and m_ParseOrder records the order in which parses finish. A failed phase ends the compile
 * before the next one. The map also owns the arena from which the trees are cut.
 */
#include "LogicModuleMap.h"

#include <cassert>

#include "BuiltInStandardFunctions.h"
#include "CompileArena.h"
#include "BuiltInTypes.h"
#include "DirectlyLocatedReferenceList.h"
#include "LogicCompilerModule.h"
#include "LogicModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemMap.h"
#include "SFCFunctionBlocks.h"
#include "SourceCodeLocator.h"
#include "TextInput.h"
#include "VMInstructionList.h"

CLogicModuleMap::CLogicModuleMap(SourceCodeLocator const* locator, COutputLog* log)
    : CErrorLog(log), m_pLocator(locator), m_pOutputLog(log), m_pArena(CCompileArena::Create())
{
    m_BaseScope.SetSharedReferences(&m_SharedReferences);
    m_BaseScope.AddBuiltInTypes();
}

CLogicModuleMap::~CLogicModuleMap()
{
    // This releases the old arena and creates a new one, which the Release below then lets go.
    ClearModuleMap();
    m_pArena->Release();
    if (m_pLinkArena != nullptr)
        m_pLinkArena->Release();
}

// The returned reference must survive later insertions: m_ParseStack holds pointers to entries
// while parsing adds more modules. owned decides whether ClearModuleMap deletes the module.
CLogicModuleMap::Module& CLogicModuleMap::NewModuleEntry(std::string const& name, CLogicModule* module, bool owned)
{
    auto inserted = m_Modules.emplace(name, Module());
    assert(inserted.second && "a module name was added twice");
    Module& entry = inserted.first->second;
    entry.m_pModule = module;
    entry.m_bOwned = owned;
    return entry;
}

CLogicModule* CLogicModuleMap::AddModule(std::string const& name)
{
    auto* module = new CLogicModule(this, ++m_LastModuleNumber);
    NewModuleEntry(name, module, true);
    return module;
}

void CLogicModuleMap::AddPreParsedModule(std::string const& name, CLogicModule* module)
{
    module->SetModuleId(++m_LastModuleNumber);
    Module& entry = NewModuleEntry(name, module, false);
    // Both flags are set so that neither Compile nor UseModule asks the locator for a source.
    entry.m_bParsed = true;
    entry.m_bParseSucceeded = true;
}

CLogicModule* CLogicModuleMap::FindModule(std::string const& name) const
{
    auto found = m_Modules.find(name);
    return found == m_Modules.end() ? nullptr : found->second.m_pModule;
}

bool CLogicModuleMap::PreParseModule(CLogicParseContextEx& context, CLogicModule* module)
{
    // Each parse starts from the built-in names alone; nothing from a module parsed before is
    // visible unless it is used.
    context.ScopeStack() = m_BaseScope;
    bool const result = module->ParseModule(context);
    // Carries the counts over to the map, whose error count decides the result of Compile.
    PropagateErrorAndWarningCount(context);
    return result;
}

bool CLogicModuleMap::ParseEntry(Module& entry, CTextInput* text)
{
    CLogicModule* module = entry.m_pModule;
    {
        // The inner block destroys the context, which was given the text, before the text is
        // deleted.
        CLogicParseContextEx context(this, &module->GetCommentList(), &module->GetUseModuleList(), text, m_pOutputLog);
        entry.m_bParseSucceeded = PreParseModule(context, module);
    }
    // Appended after the parse, so a used module comes before its user: if A uses B, the order is
    // B, A.
    m_ParseOrder.push_back(module);
    delete text;
    return true;
}

CLogicModule* CLogicModuleMap::UseModule(std::string const& name, CErrorLocationTextRange const& where, CErrorLog& log)
{
    auto found = m_Modules.find(name);
    // A name not seen before gets an entry and an empty module at once, even if its source then
    // can't be found.
    Module* entry = found != m_Modules.end() ? &found->second
                                             : &NewModuleEntry(name, new CLogicModule(this, ++m_LastModuleNumber), true);
    if (entry->m_bParsed)
        return entry->m_pModule;
    for (Module const* parsing : m_ParseStack) {
        if (parsing == entry) {
            log.LogError(where, g_LogicCompilerModule, LC_MSG_USE_RECURSIVE, name.c_str());
            break;
        }
    }
    m_ParseStack.push_back(entry);
    // Set before the source is fetched: a missing module is reported once and later uses get its
    // empty module. It also ends the descent when modules use each other.
    entry->m_bParsed = true;
    CTextInput* text = m_pLocator != nullptr ? m_pLocator->GetTextInputForModule(name) : nullptr;
    if (text == nullptr) {
        m_ParseStack.pop_back();
        log.LogError(where, g_LogicCompilerModule, LC_MSG_USE_MODULE_NOT_FOUND, name.c_str());
        return nullptr;
    }
    ParseEntry(*entry, text);
    m_ParseStack.pop_back();
    return entry->m_pModule;
}

void CLogicModuleMap::ClearModuleMap()
{
    m_Expressions.clear();
    m_CodeBlocks.clear();
    // Pre-parsed modules belong to their callers and are only forgotten here.
    for (auto& entry : m_Modules)
        if (entry.second.m_bOwned)
            delete entry.second.m_pModule;
    m_Modules.clear();
    // These tables hold plain pointers to items of the modules just deleted, so they must be
    // emptied as well.
    m_GlobalTypes.Clear();
    m_GlobalVariables.Clear();
    delete m_pInstructions;
    m_pInstructions = nullptr;
    CloseInputFiles();
    // The trees are gone (or belong to their callers, who hold the old arena
    // until they free them): the next parse starts on fresh chunks.
    m_pArena->Release();
    m_pArena = CCompileArena::Create();
}

void CLogicModuleMap::AddAllModulesToScopeStack(CLogicScopeStack& stack)
{
    // Replaces whatever the caller's stack held before.
    stack = m_BaseScope;
    for (auto& entry : m_Modules)
        entry.second.m_pModule->PushModuleIntoScope(stack);
}

void CLogicModuleMap::CloseInputFiles()
{
    // The references this compile made to the shared built-in types and
    // standard functions live in the map's own record (the shared items keep
    // none, as other compiles use them at the same time); none may outlive
    // the compile.
    m_SharedReferences.Clear();
}

bool CLogicModuleMap::ReportModuleUseWarnings(CErrorLog& log)
{
    bool healthy = true;
    for (auto& entry : m_Modules) {
        // Every module gets a fresh path that begins with itself, and a failure doesn't stop the
        // loop, so the warnings of all modules are logged.
        std::list<CLogicModule*> visiting{entry.second.m_pModule};
        if (!entry.second.m_pModule->ReportUseModuleWarnings(visiting, log))
            healthy = false;
    }
    return healthy;
}

bool CLogicModuleMap::Compile(std::string const& hostTagName, CDirectlyLocatedVariables* host, bool secondPass)
{
    ResetCounts();
    for (auto& item : m_Modules) {
        Module& entry = item.second;
        // Pre-parsed, or already parsed on demand by a module earlier in this loop.
        if (entry.m_bParsed)
            continue;
        m_ParseStack.push_back(&entry);
        CTextInput* text = m_pLocator != nullptr ? m_pLocator->GetTextInputForModule(item.first) : nullptr;
        if (text != nullptr) {
            ParseEntry(entry, text);
            entry.m_bParsed = true;
        }
        m_ParseStack.pop_back();
    }
    bool parsed = true;
    // Checked after the loop, so that one run logs the syntax errors of every module.
    for (auto const& item : m_Modules)
        if (!item.second.m_bParseSucceeded)
            parsed = false;
    if (!parsed) {
        ReportModuleUseWarnings(*this);
        return false;
    }

    // References are collected from all modules first, so the host is asked in a single lookup.
    CDirectlyLocatedReferenceList references;
    for (auto& item : m_Modules)
        item.second.m_pModule->EnumerateDirectlyLocatedVariables(references);
    if (!references.LookupDirectlyLocatedVariables(hostTagName, host, *this))
        return false;

    CLogicSemanticContext context(m_pOutputLog);
    context.ScopeStack() = m_BaseScope;
    bool semantic = true;
    // In this order the modules that a module uses have normally been checked before it.
    for (CLogicModule* module : m_ParseOrder)
        if (!module->SemanticCheck(context))
            semantic = false;
    if (!ReportModuleUseWarnings(context))
        semantic = false;
    // The second pass runs only after a first one without errors or warnings; otherwise the same
    // messages would be logged again.
    if (semantic && context.GetWarningCount() == 0 && secondPass) {
        for (CLogicModule* module : m_ParseOrder)
            if (!module->SemanticCheck(context))
                semantic = false;
    }
    PropagateErrorAndWarningCount(context);
    // The error count also covers what was logged outside the semantic check, such as during the
    // lookup.
    return semantic && GetErrorCount() == 0;
}

// Frees what all maps share, so it must run after the last map is gone: their base scopes contain
// the built-in types.
void logic_compilerStaticCleanup()
{
    // The chart control blocks' members refer to the built-in types.
    g_SFCFunctionBlocks.Clear();
    g_StandardFunctions.Clear();
    CBuiltInTypes::StaticCleanup();
    CCompileArena::ReleaseCachedChunks();
}
