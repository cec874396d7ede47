/*
 * Ties a type written by name to the named item behind it, so that the item's name and initial
 * value stay reachable. The base type is taken from the item once, at construction, so the item
 * must already have its type by then.
 */
#include "TypeDerivedFromNamedItem.h"

#include "BinaryOutput.h"
#include "LogicScopeStack.h"
#include "NamedItem.h"
#include "TypeAndInitialValue.h"

CTypeDerivedFromNamedItem::CTypeDerivedFromNamedItem(CNamedItem* item, CLogicToken const& name, bool flag,
                                                     CLogicScopeStack* scope)
    : CTypeDerived(item->GetTypeAndInitialValue()->GetType(), name), CNamedItemRef(item, name)
{
    if (scope != nullptr)
        scope->AddReference(item, this, flag);
    else
        item->AddReference(this, flag);
}

void CTypeDerivedFromNamedItem::GetAbbreviatedTypeName(std::string& name) const { name += m_pItem->GetName(); }

void CTypeDerivedFromNamedItem::GetInitialData(unsigned char* data, unsigned int size) const
{
    CTypeAndInitialValue const* named = m_pItem->GetTypeAndInitialValue();
    // The item's own initial value applies only while the item still has the type captured at
    // construction; otherwise the bytes come from that captured type.
    if (named != nullptr && named->GetType() == m_pBase)
        named->GetInitialData(data, size);
    else
        m_pBase->GetInitialData(data, size);
}

void CTypeDerivedFromNamedItem::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    // Non-composite types are written out in full by the base. A composite is written as its size,
    // the marker 'N' and its name, without its members.
    if (m_pBase->GetElementaryType() != ET_COMPOSITE) {
        m_pBase->SaveDebugInformation(out, version);
        return;
    }
    out << static_cast<unsigned char>(ET_COMPOSITE) << GetSize() << static_cast<unsigned char>('N')
        << m_pItem->GetName();
}
