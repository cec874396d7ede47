/*
 * Holds one completion candidate and translates the compiler's kinds of named items into the
 * category numbers and the flag that go with it.
 */
#include "CodeQueryNamedItem.h"

CCodeQueryNamedItem::CCodeQueryNamedItem(std::string const& name, std::string const& additionalText, int category)
    : m_Category(category), m_Name(name), m_AdditionalText(additionalText)
{
}

int CCodeQueryNamedItem::GetCategory(NamedItemType kind)
{
    switch (kind) {
    case NamedItemElementaryType: return 3;
    case NamedItemPointerType: return 4;
    case NamedItemEnumeratedType: return 5;
    case NamedItemStructureType: return 1;
    case NamedItemArrayType: return 2;
    case NamedItemGlobalVariable: return 12;
    case NamedItemLocalVariable: return 13;
    // Several kinds share a category here, so a category cannot be turned back into its kind.
    case NamedItemFunctionType:
    case NamedItemBuiltIn9:
    case NamedItemBuiltIn10:
    case NamedItemBuiltIn11: return 7;
    case NamedItemUserFunction:
    case NamedItemUserFunctionNoReturn: return 8;
    case NamedItemUserFunctionBlock: return 10;
    case NamedItemProgram: return 11;
    case NamedItemBuiltInFunctionBlockType: return 9;
    case NamedItemEnumeratedValue: return 6;
    // Kinds without a case get 15, the same category that a default-constructed item has.
    default: return 15;
    }
}

bool CCodeQueryNamedItem::IsFlaggedKind(NamedItemType kind)
{
    return kind == NamedItemGlobalVariable || kind == NamedItemProgram;
}
