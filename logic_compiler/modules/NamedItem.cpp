/*
 * Gives every named item its default behaviour and keeps the list of references that resolved to
 * it. The code-generation defaults allow nothing: an item has no capabilities, is read-only and
 * emits no code until a subclass overrides them. Checks add references with a flag, KeepReference
 * takes the flag off, and ClearReferencesToThisItem(true) then drops just those still flagged.
 * Descriptive queries go through the item's type and allow for an item without one.
 */
#include "NamedItem.h"

#include "BinaryOutput.h"
#include "CodeQueryNamedItems.h"
#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "NamedItemRef.h"
#include "OutputLog.h"
#include "ParseToken.h"
#include "SourceLocation.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"

CNamedItem::CNamedItem(std::string const& name, unsigned int minimumBuild, CErrorLocationTextRange const& location,
                       CTypeAndInitialValue* type, NamedItemType kind)
    : m_Name(name), m_MinimumBuild(minimumBuild), m_Location(location), m_pType(type), m_Kind(kind)
{
}

// Neither the type nor the recorded references are deleted here; the item only points at them.
CNamedItem::~CNamedItem() = default;

bool CNamedItem::GetConstantValue(CErrorLog&, CNamedItemRef const*, CValue&) const { return false; }
bool CNamedItem::GetConstantAddress(CNamedItemRef const*, PointerValue&) const { return false; }
bool CNamedItem::IsReadonly() const { return true; }
unsigned CNamedItem::GetCodeGenerationCapabilities() const { return 0; }
void CNamedItem::GenerateReferenceOpCodes(CCodeGenerateOptions const&, CVMInstructionList&, CNamedItemRef const*) const {}
void CNamedItem::GenerateGetValueOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList&,
                                         CNamedItemRef const*) const
{
}
void CNamedItem::GenerateSetValueOpCodes(CCodeGenerateOptions const&, CVMInstructionList&, CNamedItemRef const*) const {}
void CNamedItem::GenerateCallOpCodes(CCodeGenerateOptions const&, CVMInstructionList&, CNamedItemRef const*) const {}

void CNamedItem::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    if (m_pType != nullptr && m_pType->GetType() != nullptr)
        m_pType->GetType()->SaveDebugInformation(out, version);
}

void CNamedItem::AddToCodeQueryInformation(CCodeQueryNamedItems& query) const
{
    std::string text;
    if (m_pType != nullptr && m_pType->GetType() != nullptr)
        m_pType->GetType()->GetAutoCompleteString(text);
    // An item without a declaration location is still added, with a default-constructed source
    // location.
    CSourceLocation where;
    if (!m_Location.IsNull())
        where.Init(m_Location);
    query.AddNamedItem(m_Name, text, where, m_Kind);
}

bool CNamedItem::GetHelpPath(std::string& path) const
{
    if (m_pType == nullptr || m_pType->GetType() == nullptr)
        return false;
    // Help is looked up on the target of the item's type, not on the type itself; with no target
    // there is no help page.
    CTypeBase const* target = m_pType->GetType()->GetTargetType();
    return target != nullptr && target->GetHelpPath(path);
}

bool CNamedItem::IsType() const
{
    // Kinds 0 to 4 count as types, as do 14 and 16. NamedItemGenericType (5) does not, so
    // reordering the enumeration would change the answer.
    return (m_Kind >= NamedItemElementaryType && m_Kind <= NamedItemArrayType) || m_Kind == NamedItemUserFunctionBlock ||
           m_Kind == NamedItemBuiltInFunctionBlockType;
}

bool CNamedItem::IsVariable() const { return m_Kind == NamedItemGlobalVariable || m_Kind == NamedItemLocalVariable; }

// Covers kinds 8 to 13. A function block (14) or a program (15) is not callable by this test,
// though a subclass may still report CapabilityCall.
bool CNamedItem::IsCallable() const { return m_Kind >= NamedItemFunctionType && m_Kind <= NamedItemUserFunctionNoReturn; }

bool CNamedItem::IsEnumeratedValue() const { return m_Kind == NamedItemEnumeratedValue; }

void CNamedItem::WarnUsageIfDeprecated(std::string const& useText, CErrorLocationTextRange const& useLocation,
                                       CErrorLog& log) const
{
    if (!m_Deprecated.empty())
        log.LogWarning(useLocation, g_LogicCompilerModule, LC_MSG_DEPRECATED, useText.c_str(),
                       m_Deprecated.c_str());
}

void CNamedItem::ClearReferencesToThisItem(bool flaggedOnly)
{
    if (!flaggedOnly) {
        m_References.clear();
        return;
    }
    // The second member is the flag, so unflagged references stay in their order.
    std::erase_if(m_References, [](std::pair<CNamedItemRef*, bool> const& r) { return r.second; });
}

// Clears the flag on every entry of this reference, so that ClearReferencesToThisItem(true) passes
// over it. An unknown reference changes nothing.
void CNamedItem::KeepReference(CNamedItemRef const* ref)
{
    for (auto& r : m_References)
        if (r.first == ref)
            r.second = false;
}

void CNamedItem::RemoveReference(CNamedItemRef const* ref)
{
    // Compares by address and removes every entry of the reference, whatever its flag. This has to
    // happen before the reference is freed, because PrintReferenceLocations follows the stored
    // pointers.
    std::erase_if(m_References, [ref](std::pair<CNamedItemRef*, bool> const& r) { return r.first == ref; });
}

void CNamedItem::GetReferencesTo(COutputLog& log) const { PrintReferenceLocations(m_References, log); }

void CNamedItem::PrintReferenceLocations(ReferenceList const& references, COutputLog& log)
{
    for (auto const& r : references) {
        if (r.first == nullptr || r.first->GetLocation().IsNull())
            continue;
        char buffer[513];
        buffer[0] = 0;
        unsigned length = r.first->GetLocation().PrintLocation(buffer, sizeof buffer);
        // Keeps the length within the buffer less its terminator: a returned 600 becomes 512.
        if (length > 512)
            length = 512;
        log.AppendMessage(COutputLog::LogTypeInformation, 0, buffer, length);
    }
}

// Returns the number the type reports, or 0 without a type. CNamedItemMap::AddToScopeStack sums
// these to know how many scopes to pop later.
int CNamedItem::AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack)
{
    if (m_pType == nullptr || m_pType->GetType() == nullptr)
        return 0;
    return m_pType->GetType()->AddEnumeratedValuesToScopeStack(stack);
}

void CNamedItem::GetDeclaration(CTextOutput& out) const
{
    out.Print("%s : ", m_Name.c_str());
    if (m_pType != nullptr)
        m_pType->GetDeclaration(out, false);
    out.PrintLine(";");
}
