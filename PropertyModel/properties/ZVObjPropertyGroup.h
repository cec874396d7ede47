#pragma once

// A group of properties in the configuration editor: its name (a message of
// the registering library's module), its display order and how the editor
// shows it. A static object of the registering library, read only after load.
#include "PropertyModelExport.h"

class CZVModule;

class PROPERTY_MODEL_API CZVObjPropertyGroup {
public:
    // Flag bits.
    static constexpr int ShowCollapsed = 0x1;   // the group starts collapsed
    static constexpr int OrderById = 0x2;       // properties ordered by id, not by name

    // The module is held by address and must outlive the group.
    CZVObjPropertyGroup(CZVModule const& module, unsigned int nameId, int order, int flags)
        : m_Module(module), m_NameId(nameId), m_Order(order), m_Flags(flags)
    {
    }
    CZVObjPropertyGroup(CZVObjPropertyGroup const&) = delete;
    CZVObjPropertyGroup& operator=(CZVObjPropertyGroup const&) = delete;

    CZVModule const& GetResourceModule() const { return m_Module; }
    unsigned int GetGroupNameResourceId() const { return m_NameId; }
    int GetOrder() const { return m_Order; }
    int GetFlags() const { return m_Flags; }
    bool GetShowExpanded() const { return (m_Flags & ShowCollapsed) == 0; }
    bool GetOrderById() const { return (m_Flags & OrderById) != 0; }

private:
    CZVModule const& m_Module;
    unsigned int m_NameId;
    int m_Order;
    int m_Flags;
};
