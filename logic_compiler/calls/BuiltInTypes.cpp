#include "BuiltInTypes.h"

#include <list>
#include <mutex>

#include "NamedItemMap.h"
#include "Type.h"
#include "TypeAndInitialValue.h"
#include "TypeElementary.h"
#include "TypeGeneric.h"
#include "ValueType.h"

namespace {

struct BuiltInTypeTable {
    CNamedItemMap m_BuiltInTypes;
    std::list<CTypeAndInitialValue*> m_Types;
    std::once_flag m_Filled;

    ~BuiltInTypeTable() { Clear(); }
    void Clear()
    {
        m_BuiltInTypes.ClearNamedItemMap();
        for (CTypeAndInitialValue* type : m_Types)
            delete type;
        m_Types.clear();
    }
};

BuiltInTypeTable& Table()
{
    static BuiltInTypeTable table;
    return table;
}

} // namespace

CNamedItemMap* CBuiltInTypes::GetBuiltInTypes()
{
    BuiltInTypeTable& table = Table();
    std::call_once(table.m_Filled, [] {
        AddElementaryTypes();
        AddGenericTypes();
    });
    if (table.m_BuiltInTypes.IsNameMapEmpty()) {
        // Refilled after a static clean-up.
        AddElementaryTypes();
        AddGenericTypes();
    }
    return &table.m_BuiltInTypes;
}

void CBuiltInTypes::AddElementaryTypes()
{
    for (unsigned i = 0; i < CValueType::m_TypeInformationCount; ++i) {
        auto const& row = CValueType::m_TypeInformation[i];
        AddBuiltInType(row.m_pName, row.m_Type, NamedItemElementaryType);
    }
}

void CBuiltInTypes::AddGenericTypes() { AddBuiltInType("ANY_ELEMENTARY", ET_ANY_ELEMENTARY, NamedItemGenericType); }

void CBuiltInTypes::AddBuiltInType(char const* name, ElementaryType type, NamedItemType kind)
{
    CTypeBase* base = kind == NamedItemGenericType ? static_cast<CTypeBase*>(new CTypeGeneric(type))
                                                   : static_cast<CTypeBase*>(new CTypeElementary(type));
    auto* pair = new CTypeAndInitialValue(base, CErrorLocationTextRange(), nullptr);
    Table().m_Types.push_back(pair);
    auto* item = new CType(name, CErrorLocationTextRange(), pair, kind, 300);
    if (!Table().m_BuiltInTypes.AddItemToNameMap(item))
        delete item;
}

CTypeAndInitialValue* CBuiltInTypes::GetElementaryTypeAndInitialValue(ElementaryType type)
{
    bool const known = (type >= ET_BOOL && type <= ET_WSTRING) || type == ET_CHAR || type == ET_WCHAR;
    if (!known)
        return nullptr;
    CNamedItem* item = GetBuiltInTypes()->FindNamedItem(CValueType::GetTypeName(type, false));
    return item != nullptr ? item->GetTypeAndInitialValue() : nullptr;
}

CTypeBase* CBuiltInTypes::GetElementaryType(ElementaryType type)
{
    CTypeAndInitialValue* pair = GetElementaryTypeAndInitialValue(type);
    return pair != nullptr ? pair->GetType() : nullptr;
}

void CBuiltInTypes::StaticCleanup() { Table().Clear(); }
