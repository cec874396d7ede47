// The SNMP data tags of old configurations: each names its agent and the
// OID of its object. They stay registered only so that such configurations
// load; their upgrade turns each into the Core driver's I/O data tag of its
// kind, with "SnmpAgent" as its "IODataSource" and "ObjectIdentifier" as its
// "IOItemName".
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "SnmpClientDriver.h"
#include "SnmpClientModule.h"
#include "SnmpClientTagAgent.h"
#include "TagUpgradeContext.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <string>

namespace {

constexpr unsigned int LegacyFlags = 512;
constexpr unsigned int ObjectIdentifierFlags = 33554449;

// The target type name is a template argument, so each instance is a plain function that can be
// registered as an upgrade callback without extra state.
template <char const* NewType>
void UpgradeLegacyTag(CTagUpgradeContext& context)
{
    // Without an object there is nothing to read or convert, so the tag type is left alone too.
    if (context.GetObject() == nullptr)
        return;
    std::string agent;
    std::string oid;
    // Both values are read under the old version before the type changes, because these property
    // names belong to the legacy type.
    context.GetObject()->GetPropertyValue(context.GetOldVersion(), "SnmpAgent", agent);
    context.GetObject()->GetPropertyValue(context.GetOldVersion(), "ObjectIdentifier", oid);
    // If the type change is refused, nothing is written, since the two new properties belong to
    // the new type.
    if (!context.ChangeTagType(NewType))
        return;
    // Messages from the two writes go to a local list and vanish on return. Neither result is
    // checked, so a failure of the first does not stop the second.
    COutputLogToRawList discarded;
    CErrorLog errors(&discarded);
    context.GetObject()->SetConfigurationProperty(context.GetNewVersion(), ErrorLocationNull(), "IODataSource",
                                                  CValue(agent.c_str(), ET_WSTRING), errors);
    context.GetObject()->SetConfigurationProperty(context.GetNewVersion(), ErrorLocationNull(), "IOItemName",
                                                  CValue(oid.c_str(), ET_WSTRING), errors);
}

// Bundles one legacy tag type with its two properties and its upgrade callback, so that a single
// static object declares them all.
struct LegacyType {
    LegacyType(char const* name, MetadataTagType& base, unsigned int displayId,
               MetadataTagTypeVersionChange::Callback upgrade)
        : m_Type(g_SnmpClientModule, name, 103, base, &SnmpClientDriver(), displayId, nullptr, LegacyFlags),
          m_Agent(m_Type, "SnmpAgent", 103, nullptr, SNMP_MSG_LEGACY_AGENT, 513, &MetadataSnmpClientTagAgent()),
          m_ObjectIdentifier(m_Type, "ObjectIdentifier", 103, nullptr, SNMP_MSG_LEGACY_OID, ObjectIdentifierFlags,
                             CValue("", ET_WSTRING)),
          m_Upgrade(m_Type, upgrade)
    {
    }

    // Must stay the first member: the others take it by reference in their constructors, and
    // members are initialized in declaration order.
    MetadataTagType m_Type;
    CZVObjPropertyTypeRef m_Agent;
    CZVObjPropertyType m_ObjectIdentifier;
    MetadataTagTypeVersionChange m_Upgrade;
};

// Named arrays are needed because a string literal cannot be a template argument.
constexpr char IODataTagDigital[] = "IODataTagDigital";
constexpr char IODataTagDword[] = "IODataTagDword";
constexpr char IODataTagString[] = "IODataTagString";

// Each legacy type keeps the base of its own kind and upgrades to the I/O tag of that kind, so
// digital stays digital.
LegacyType g_SnmpTagDigital("SnmpTagDigital", MetadataTagDigital(), SNMP_MSG_TAG_DIGITAL,
                            UpgradeLegacyTag<IODataTagDigital>);
LegacyType g_SnmpTagDword("SnmpTagDword", MetadataTagDword(), SNMP_MSG_TAG_DWORD, UpgradeLegacyTag<IODataTagDword>);
LegacyType g_SnmpTagString("SnmpTagString", MetadataTagString(), SNMP_MSG_TAG_STRING,
                           UpgradeLegacyTag<IODataTagString>);

} // namespace
