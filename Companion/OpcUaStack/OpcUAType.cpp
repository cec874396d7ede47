/*
 * Walks a structure's field descriptor table to load, save, print or read its members, so the
 * order of that table is also the order of the binary encoding.
 */
#include "OpcUAType.h"

int OpcUAType::TypeMetadata::FindTypeMemberIndex(std::string_view name) const
{
    for (size_t i = 0; i < m_Info.m_Fields.size(); ++i)
        if (name == m_Info.m_Fields[i].m_Name)
            return static_cast<int>(i);
    return -1;
}

bool OpcUAType::GetValue(int member, OpcUAVariant& value) const
{
    OpcUATypeInfo const& info = GetTypeInfo();
    // Tested before the range check. FindTypeMemberIndex also returns -1 for an unknown name, so a
    // caller must check that result first or it gets the whole structure instead of false.
    if (member == -1) {
        value.SetExtensionObject(OpcUAExtensionObject(*this));
        return true;
    }
    if (member < 0 || static_cast<size_t>(member) >= info.m_Fields.size())
        return false;
    info.m_Fields[member].m_ToVariant(*this, value);
    return true;
}

void OpcUAType::LoadUAItem(CBinaryInput& in)
{
    for (OpcUAFieldDescriptor const& field : GetTypeInfo().m_Fields)
        field.m_Load(*this, in);
}

void OpcUAType::SaveUAItem(CBinaryOutput& out) const
{
    for (OpcUAFieldDescriptor const& field : GetTypeInfo().m_Fields)
        field.m_Save(*this, out);
}

void OpcUAType::PrintUAItem(CTextOutput& out) const
{
    for (OpcUAFieldDescriptor const& field : GetTypeInfo().m_Fields) {
        out.Print(field.m_PrintsBlock ? "%s:" : "%s: ", field.m_Name);
        field.m_Print(*this, out);
    }
}
