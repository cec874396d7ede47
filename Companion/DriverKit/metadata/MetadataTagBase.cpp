/*
 * Defines the root tag type, the shared property groups and the root's descriptive properties. The
 * root lives in a local static, and the first property initialiser below, or an earlier caller
 * elsewhere, builds it. Since it is complete before any of these properties is, it is also
 * destroyed after them.
 */
#include "MetadataTagBase.h"

#include "DriverKitModule.h"
#include "MetadataTagSqlColumns.h"
#include "MetadataTagType.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"

// The groups stand above the properties that point to them, so within this file they are
// constructed first.
CZVObjPropertyGroup g_PropGroupData(g_DriverKitModule, DK_MSG_GROUP_DATA, 1, 0);
CZVObjPropertyGroup g_PropGroupProperties(g_DriverKitModule, DK_MSG_GROUP_PROPERTIES, 2, 0);
CZVObjPropertyGroup g_PropGroupIdentity(g_DriverKitModule, DK_MSG_GROUP_IDENTITY, 0, 0);
CZVObjPropertyGroup g_PropGroupAlarmConfig(g_DriverKitModule, DK_MSG_GROUP_ALARM_CONFIG, 3, 0);
CZVObjPropertyGroup g_PropGroupHistoricStore(g_DriverKitModule, DK_MSG_GROUP_HISTORIC_STORE, 4, 0);
CZVObjPropertyGroup g_PropGroupSecurity(g_DriverKitModule, DK_MSG_GROUP_SECURITY, 5, 0);

namespace {

// The root type with the presentation columns every tag's SQL table has.
class TagBaseType : public MetadataTagType {
public:
    TagBaseType() : MetadataTagType(g_DriverKitModule, "TagCore", 100, DK_MSG_TAG_BASE, nullptr, 0)
    {
        // Registered in the constructor body, when the MetadataTagType part that the columns
        // attach to is complete.
        m_Columns = MetadataTagSqlColumns::Register(*this, MetadataTagSqlColumns::TagCore());
    }
    ~TagBaseType() override
    {
        // Removes the columns last to first, because a vector does not promise that order when it
        // destroys its elements. The base part still exists here.
        while (!m_Columns.empty())
            m_Columns.pop_back();
    }

private:
    std::vector<std::unique_ptr<CMetadataTagFunction>> m_Columns;
};

constexpr unsigned int DescriptiveFlags = CZVObjPropertyType::FlagNoSave | CZVObjPropertyType::FlagNotDynamicField;

} // namespace

MetadataTagType& MetadataTagBase()
{
    static TagBaseType base;
    return base;
}

// Definition order is registration order for these five properties, so moving one changes the
// order in which the root lists them.
CZVObjPropertyType g_TagBase_Name(MetadataTagBase(), "Name", 100, &g_PropGroupIdentity, DK_MSG_TAG_NAME,
                                  DescriptiveFlags, ET_WSTRING, 64);
CZVObjPropertyType g_TagBase_Driver(MetadataTagBase(), "Driver", 100, &g_PropGroupIdentity, DK_MSG_TAG_DRIVER,
                                    DescriptiveFlags, ET_WSTRING, 64);
CZVObjPropertyType g_TagBase_TypeName(MetadataTagBase(), "TypeName", 100, &g_PropGroupIdentity,
                                      DK_MSG_TAG_TYPE_NAME, DescriptiveFlags, ET_WSTRING, 64);
CZVObjPropertyType g_TagBase_TypeLabel(MetadataTagBase(), "TypeLabel", 100, &g_PropGroupIdentity,
                                       DK_MSG_TAG_TYPE_LABEL, DescriptiveFlags, ET_WSTRING, 64);
CZVObjPropertyType g_TagBase_ParentFolder(MetadataTagBase(), "ParentFolder", 100, &g_PropGroupIdentity,
                                          DK_MSG_TAG_PARENT_FOLDER, DescriptiveFlags, ET_WSTRING, 255);
