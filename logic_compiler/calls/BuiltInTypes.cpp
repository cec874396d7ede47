#include "BuiltInTypes.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <list>
#include <mutex>

#include "CompileArena.h"
#include "NamedItemMap.h"
#include "Type.h"
#include "TypeAndInitialValue.h"
#include "TypeElementary.h"
#include "TypeGeneric.h"
#include "ValueType.h"

namespace {

// Filled under the lock on first use and after a static clean-up; once
// published through m_pFilled it is only read, by any number of compiling
// threads at once. Its items record no references (the map is shared).
struct BuiltInTypeTable {
    // Elementary codes run from 1 to ET_WCHAR.
    static constexpr unsigned kCodes = ET_WCHAR + 1;

    CNamedItemMap m_BuiltInTypes;
    std::list<CTypeAndInitialValue*> m_Types;
    // The pair of each elementary code, as the name look-up finds it; filled
    // with the map, so that the many look-ups by code search no names.
    CTypeAndInitialValue* m_ByCode[kCodes] = {};
    std::mutex m_Lock;
    std::atomic<CNamedItemMap*> m_pFilled{nullptr};

    BuiltInTypeTable() { m_BuiltInTypes.MarkShared(); }
    ~BuiltInTypeTable() { Clear(); }
    void Clear()
    {
        std::lock_guard<std::mutex> const hold(m_Lock);
        m_pFilled.store(nullptr, std::memory_order_release);
        m_BuiltInTypes.ClearNamedItemMap();
        std::fill(std::begin(m_ByCode), std::end(m_ByCode), nullptr);
        for (CTypeAndInitialValue* type : m_Types)
            delete type;
        m_Types.clear();
    }
};

// The codes that have a built-in pair.
bool IsTableElementaryCode(ElementaryType type)
{
    return (type >= ET_BOOL && type <= ET_WSTRING) || type == ET_CHAR || type == ET_WCHAR;
}

BuiltInTypeTable& Table()
{
    static BuiltInTypeTable table;
    return table;
}

} // namespace

CNamedItemMap* CBuiltInTypes::GetBuiltInTypes()
{
    BuiltInTypeTable& table = Table();
    if (CNamedItemMap* filled = table.m_pFilled.load(std::memory_order_acquire))
        return filled;
    std::lock_guard<std::mutex> const hold(table.m_Lock);
    // The table outlives every compile: its items come from the heap, not
    // from the arena of the compile that happens to fill it.
    CCompileArenaScope const heap(nullptr);
    if (table.m_BuiltInTypes.IsNameMapEmpty()) {
        AddElementaryTypes();
        AddGenericTypes();
        for (unsigned code = 0; code < BuiltInTypeTable::kCodes; ++code) {
            auto const type = static_cast<ElementaryType>(code);
            if (!IsTableElementaryCode(type))
                continue;
            CNamedItem* item = table.m_BuiltInTypes.FindNamedItem(CValueType::GetTypeName(type, false));
            table.m_ByCode[code] = item != nullptr ? item->GetTypeAndInitialValue() : nullptr;
        }
    }
    table.m_pFilled.store(&table.m_BuiltInTypes, std::memory_order_release);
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
    if (!IsTableElementaryCode(type))
        return nullptr;
    GetBuiltInTypes();
    return Table().m_ByCode[type];
}

CTypeBase* CBuiltInTypes::GetElementaryType(ElementaryType type)
{
    CTypeAndInitialValue* pair = GetElementaryTypeAndInitialValue(type);
    return pair != nullptr ? pair->GetType() : nullptr;
}

void CBuiltInTypes::StaticCleanup() { Table().Clear(); }
