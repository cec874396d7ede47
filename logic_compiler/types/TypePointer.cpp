/*
 * Builds pointer types from source text, resolves their targets and decides which pointers may be
 * assigned to each other. A target is either parsed at once or, when its name is not known yet,
 * kept as a name that the semantic check looks up. Until then the target is null, which is also
 * the lasting state of the shared untyped pointer, so the methods test for it before use. Size and
 * initial bytes do not depend on the target.
 */
#include "TypePointer.h"

#include <cstring>

#include "BinaryOutput.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "TextOutput.h"
#include "TypeDeclarations.h"
#include "TypeDerived.h"
#include "TypeDerivedFromNamedItem.h"
#include "TypePointerInitialValue.h"

namespace {

// Lives as long as the library is loaded.
CTypePointer const g_GenericPointer;

// The pointer a type stands for, looking through named types: a pointer type
// declared by name and the address of a pointer variable are pointers too.
CTypePointer const* AsPointer(CTypeBase const* type)
{
    return type != nullptr ? dynamic_cast<CTypePointer const*>(type->GetTargetType()) : nullptr;
}

} // namespace

CTypePointer const* CTypePointer::GetGenericPointer() { return &g_GenericPointer; }

CTypePointer::CTypePointer(CLogicToken const& keyword, CTypeDerived* target, bool constant)
    : m_Keyword(keyword), m_pTarget(target), m_Constant(constant)
{
}

// The target belongs to the pointer, whether it was parsed, resolved by the check or handed over
// in the constructor.
CTypePointer::~CTypePointer() { delete m_pTarget; }

CTypePointer* CTypePointer::Parse(CLogicParseContextEx& context, CLogicToken const& keyword)
{
    auto* pointer = new CTypePointer(keyword);
    CLogicToken token;
    // REF_TO already contains the "TO" and takes no CONSTANT, so for that keyword reading goes
    // straight to the target.
    if (keyword.Type() == LogicKeyword_POINTER) {
        context.GetToken(token);
        if (token.Type() != LogicKeyword_TO) {
            context.LogUnexpectedTokenError(token, "TO");
            // Both branches leave the statement's end unread, so the caller can carry on from
            // there after the null result.
            if (token.Type() == ';' || token.Type() == ParseTokenEOF)
                context.ReplaceToken(std::move(token));
            else
                context.SkipToBeforeLogicToken(';');
            delete pointer;
            return nullptr;
        }
        context.GetToken(token);
        if (token.Type() == LogicKeyword_CONSTANT)
            pointer->m_Constant = true;
        else
            context.ReplaceToken(std::move(token));
    }
    context.GetToken(token);
    // Only an unknown plain identifier is postponed. This lets a structure hold a pointer to
    // itself or to a type declared further down.
    if (token.Type() == ParseTokenIdentifier && context.ScopeStack().FindNamedItem(token.Text()) == nullptr) {
        // Declared later in the module (or never: the check tells).
        pointer->m_TargetName = token;
        return pointer;
    }
    // The token was read only to look ahead; the type parser needs it as its first token.
    context.ReplaceToken(std::move(token));
    pointer->m_pTarget = CTypeDeclarations::ParseTypeDeclaration(context);
    if (pointer->m_pTarget == nullptr) {
        delete pointer;
        return nullptr;
    }
    return pointer;
}

bool CTypePointer::SemanticCheckType(CLogicSemanticContext& context)
{
    // The name token tells a postponed target from the untyped pointer, which has neither target
    // nor name and passes the check. Once the target is set, later checks skip the lookup and keep
    // the same target object.
    if (m_pTarget == nullptr && m_TargetName.Type() != 0) {
        CNamedItem* item = context.FindNamedItem(m_TargetName.Text());
        if (item == nullptr || !item->IsType()) {
            context.LogError(m_TargetName.Location(), g_LogicCompilerModule, LC_MSG_INVALID_TYPE_NAME,
                             m_TargetName.Text().c_str());
            return false;
        }
        m_pTarget = new CTypeDerivedFromNamedItem(item, m_TargetName, true, &context);
    }
    return m_pTarget == nullptr || m_pTarget->SemanticCheckType(context);
}

bool CTypePointer::SemanticCheckInitialValue(CLogicSemanticContext& context)
{
    return m_pTarget == nullptr || m_pTarget->SemanticCheckInitialValue(context);
}

int CTypePointer::AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const
{
    // The result counts the scopes pushed, so a pointer without a target reports 0.
    return m_pTarget == nullptr ? 0 : m_pTarget->AddEnumeratedValuesToScopeStack(stack);
}

void CTypePointer::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (IsReference())
        out.Print("Ref_To ");
    else
        out.Print(m_Constant ? "Pointer To Constant " : "Pointer To ");
    // A target written by name stays a name: a structure may point to itself.
    if (m_pTarget != nullptr)
        m_pTarget->GetDeclaration(out, expand && dynamic_cast<CTypeDerivedFromNamedItem const*>(m_pTarget) == nullptr);
    else
        out.Print("<undefined type>");
}

void CTypePointer::GetAbbreviatedTypeName(std::string& name) const
{
    if (IsReference())
        name += "REF_TO ";
    else
        name += m_Constant ? "POINTER TO CONSTANT " : "POINTER TO ";
    if (m_pTarget != nullptr)
        m_pTarget->GetAbbreviatedTypeName(name);
    else
        name += "<undefined type>";
}

CTypeInitialValueBase* CTypePointer::ParseInitialValue(CLogicParseContextEx& context) const
{
    auto* initial = new CTypePointerInitialValue(this);
    if (!initial->Parse(context)) {
        delete initial;
        // Skipping stops in front of the semicolon, which is left for the caller.
        context.SkipToBeforeLogicToken(';');
        return nullptr;
    }
    return initial;
}

void CTypePointer::GetInitialData(unsigned char* data, unsigned int size) const
{
    // A pointer without an initial value starts as all zero bytes. The smaller of the two sizes is
    // used, so a short buffer is not overrun and bytes beyond the pointer's 8 are left alone.
    std::memset(data, 0, size < GetSize() ? size : GetSize());
}

int CTypePointer::CanAssignFrom(CTypeBase const* source) const
{
    CTypePointer const* from = AsPointer(source);
    if (from == nullptr)
        return TypeNotAssignable;
    if (from == this)
        return TypeAssignable;
    // Constness may be added but not dropped: a Pointer To Constant cannot go into a plain Pointer
    // To, or its target could then be written. This comes before the target tests, so it also
    // holds for pointers without a target.
    if (from->m_Constant && !m_Constant)
        return TypeNotAssignable;
    // An untyped source such as NULL fits every pointer type.
    if (from->m_pTarget == nullptr)
        return TypeAssignable;
    // The reverse does not hold: an untyped pointer takes only untyped pointers, because the two
    // tests above have already dealt with those.
    if (m_pTarget == nullptr)
        return TypeNotAssignable;
    int const targets = m_pTarget->CanAssignFrom(from->m_pTarget);
    if (targets == TypeNotAssignable)
        return targets;
    // A value written through this pointer must fit in what the source points
    // to, or it overwrites whatever follows. A target of no size (a generic
    // one) is not measured.
    unsigned const sourceSize = from->m_pTarget->GetSize();
    // Take a pointer to STRING[80] given the address of a STRING[20]. The strings themselves are
    // assignable in that direction, but the targets take 82 and 22 bytes, so the pointer is
    // refused.
    return sourceSize != 0 && m_pTarget->GetSize() > sourceSize ? TypeNotAssignable : targets;
}

bool CTypePointer::IsSameType(CTypeBase const* other) const
{
    CTypePointer const* from = AsPointer(other);
    if (from == nullptr)
        return false;
    if (from == this)
        return true;
    // The answer depends on the direction, as in CanAssignFrom: a constant pointer counts as the
    // same when asked about a plain one, but not the other way round. Likewise an untyped pointer
    // passes as the argument, yet matches only another untyped one when it is the object asked.
    if (from->m_Constant && !m_Constant)
        return false;
    if (from->m_pTarget == nullptr)
        return true;
    if (m_pTarget == nullptr)
        return false;
    return m_pTarget->IsSameType(from->m_pTarget);
}

void CTypePointer::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    out << static_cast<unsigned char>(ET_POINTER) << GetSize() << static_cast<unsigned char>('P')
        << static_cast<unsigned char>(m_Constant ? 1 : 0);
    // The target's record follows directly, so a pointer to a pointer nests. Without a target the
    // base class writes a record in its place.
    if (m_pTarget != nullptr)
        m_pTarget->SaveDebugInformation(out, version);
    else
        CTypeBase::SaveDebugInformation(out, version);
}
