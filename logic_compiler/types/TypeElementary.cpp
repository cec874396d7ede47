/*
 * Implements the types that need no further definition: their sizes, names, debug records and the
 * rules for assigning between them. One object serves one type code, and nearly every answer is
 * looked up from that code. CanAssignFrom compares codes as numbers, so the order of the
 * ElementaryType values is part of its logic.
 */
#include "TypeElementary.h"

#include "BinaryOutput.h"
#include "Expr.h"
#include "LogicParseContextEx.h"
#include "TextOutput.h"
#include "TypeBoolEdge.h"
#include "TypeElementaryInitialValue.h"

bool CTypeElementary::SemanticCheckType(CLogicSemanticContext&) { return true; }

void CTypeElementary::GetDeclaration(CTextOutput& out, bool) const { out.Print("%s", NameOf(m_Type)); }

void CTypeElementary::GetAbbreviatedTypeName(std::string& name) const { name += NameOf(m_Type); }

unsigned CTypeElementary::GetSize() const { return SizeOf(m_Type); }

unsigned CTypeElementary::SizeOf(ElementaryType type)
{
    switch (type) {
    case ET_BOOL: case ET_SINT: case ET_USINT: case ET_BYTE: case ET_CHAR:
        return 1;
    case ET_INT: case ET_UINT: case ET_WORD: case ET_WCHAR:
        return 2;
    case ET_DINT: case ET_UDINT: case ET_DWORD: case ET_REAL: case ET_TIME_OF_DAY: case ET_DATE:
        return 4;
    case ET_LINT: case ET_ULINT: case ET_LWORD: case ET_LREAL: case ET_TIME: case ET_DATE_AND_TIME:
        return 8;
    default:
        return 0;
    }
}

char const* CTypeElementary::NameOf(ElementaryType type)
{
    // Indexed directly by the type code, so the entries must stay in the order of the enumeration
    // from ET_BOOL to ET_WSTRING.
    static char const* const names[] = {
        "???", "BOOL", "SINT", "USINT", "BYTE", "INT", "UINT", "WORD", "DINT", "UDINT", "DWORD", "LINT", "ULINT",
        "LWORD", "REAL", "LREAL", "TIME", "TIME_OF_DAY", "DATE", "DATE_AND_TIME", "STRING", "WSTRING"};
    if (type >= ET_BOOL && type <= ET_WSTRING)
        return names[type];
    if (type == ET_CHAR)
        return "CHAR";
    if (type == ET_WCHAR)
        return "WCHAR";
    if (type == ET_ANY_ELEMENTARY)
        return "ANY_ELEMENTARY";
    return "???";
}

CTypeInitialValueBase* CTypeElementary::ParseInitialValue(CLogicParseContextEx& context) const
{
    // The expression is stored unevaluated together with the target type; folding and conversion
    // wait for the semantic check.
    CExpr* expr = CExpr::ParseNewExpr(context);
    if (expr == nullptr) {
        context.SkipToBeforeLogicToken(';');
        return nullptr;
    }
    return new CTypeElementaryInitialValue(m_Type, expr);
}

bool CTypeElementary::IsSameType(CTypeBase const* other) const
{
    CTypeBase const* target = other != nullptr ? other->GetTargetType() : nullptr;
    auto const* elementary = dynamic_cast<CTypeElementary const*>(target);
    return elementary != nullptr && elementary->m_Type == m_Type;
}

int CTypeElementary::CanAssignFrom(CTypeBase const* source) const
{
    if (IsSameType(source))
        return TypeAssignable;
    // An edge reports ET_COMPOSITE as its elementary type, so it has to be recognised by a cast
    // before the numeric comparisons below.
    if (m_Type == ET_BOOL && dynamic_cast<CTypeBoolEdge const*>(source->GetTargetType()) != nullptr)
        return TypeAssignable;
    // Counting as in the table of NameOf, 7 is WORD, 10 is DWORD, 13 is LWORD, 14 is REAL and 15
    // is LREAL. Assigning a LINT (11) to an INT thus gives TypeAssignableWithLoss, and a STRING
    // (20) gives TypeNotAssignable.
    int const s = source->GetElementaryType();
    switch (m_Type) {
    case ET_SINT: case ET_USINT: case ET_BYTE: case ET_INT: case ET_UINT: case ET_WORD: case ET_DINT:
    case ET_UDINT: case ET_DWORD:
        return s <= 10 ? TypeAssignable : s <= 15 ? TypeAssignableWithLoss : TypeNotAssignable;
    case ET_LINT: case ET_ULINT: case ET_LWORD:
        return s <= 13 ? TypeAssignable : s <= 15 ? TypeAssignableWithLoss : TypeNotAssignable;
    case ET_REAL:
        // A REAL holds 16-bit integers exactly, so WORD (7) passes without loss while DINT (8) may
        // lose digits.
        return s <= 7 ? TypeAssignable : s <= 15 ? TypeAssignableWithLoss : TypeNotAssignable;
    case ET_LREAL:
        // An LREAL represents each 32-bit integer and each REAL exactly; the 64-bit integers are
        // refused outright.
        return s <= 10 || s == 14 ? TypeAssignable : TypeNotAssignable;
    case ET_TIME:
        return s == ET_TIME_OF_DAY ? TypeAssignable : TypeNotAssignable;
    case ET_DATE_AND_TIME:
        return s == ET_DATE ? TypeAssignable : TypeNotAssignable;
    case ET_CHAR: case ET_WCHAR:
        if (s <= 10 || s == ET_STRING || s == ET_WSTRING)
            return TypeAssignable;
        return s <= 15 ? TypeAssignableWithLoss : TypeNotAssignable;
    // A BOOL target ends up here: apart from BOOL itself and the edges accepted above, it takes
    // nothing.
    default:
        return TypeNotAssignable;
    }
}

void CTypeElementary::SaveDebugInformation(CBinaryOutput& out, unsigned short) const
{
    out << static_cast<unsigned char>(m_Type) << GetSize();
}
