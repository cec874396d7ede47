/*
 * Checks how object types find properties, list the references to them, collect their leaf types
 * and load texts, and how a property group reads its flags. Each test builds its own small
 * hierarchy from local objects, and constructing a property type with an object type is what
 * enters it there. Base types and reference targets therefore have to be declared before whatever
 * names them. Expected results are mostly compared by address or in list order, so the order of
 * the declarations is part of several tests.
 */
#include "ZVObjectType.h"

#include "PropertyModelTestSupport.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace propertymodeltest;

namespace {

// All types and groups here share this module, and two tests compare its address with what the
// getters return.
CZVModule const g_Module(&g_TestResourceData);

// Keeps the order of the list, so comparing the result also checks the order in which types were
// collected.
std::vector<std::string> Names(std::list<CZVObjectType const*> const& types)
{
    std::vector<std::string> names;
    for (CZVObjectType const* type : types)
        names.push_back(type->GetTypeName());
    return names;
}

} // namespace

TEST(CZVObjectType, FindPropertyIsExactCaseWalksTheBaseChainAndIgnoresVersions)
{
    TestObjectType device(g_Module, "Device", "/drivers/test/device", 100);
    CZVObjPropertyType deviceName(device, "Name", 100, nullptr, 1, 0, ET_WSTRING);
    CZVObjPropertyType devicePort(device, "Port", 100, nullptr, 2, 0, ET_UINT);
    TestObjectType modem(g_Module, "Modem", nullptr, 100, device);
    // Exists only on old versions: still found, versions are not considered.
    CZVObjPropertyType modemPort(modem, "Port", (200u << 16) | 100u, nullptr, 2, 0, ET_DINT);
    // Differs from the base's "Name" only in case. Looking up "Name" on the modem has to pass over
    // this one and go on to the device.
    CZVObjPropertyType modemName(modem, "name", 100, nullptr, 1, 0, ET_STRING);

    // A null expected pointer means that the whole chain was searched without a match. The search
    // goes only from derived to base: the device does not find the modem's "name".
    struct Row {
        CZVObjectType const* type;
        char const* name;
        CZVObjPropertyType const* expected;
    } const rows[] = {
        {&modem, "Port", &modemPort},       // the derived type's own first
        {&device, "Port", &devicePort},
        {&modem, "Name", &deviceName},      // from the base
        {&modem, "name", &modemName},
        {&device, "name", nullptr},         // case matters
        {&modem, "PORT", nullptr},
        {&device, "Phone", nullptr},
        {&modem, "", nullptr},
    };
    for (Row const& row : rows)
        EXPECT_EQ(row.type->FindProperty(row.name), row.expected)
            << row.type->GetTypeName() << "." << row.name;

    // The type's own list, in construction order.
    ASSERT_EQ(modem.GetProperties().size(), 2u);
    // The size assertion before this ends the test if the list is short, so the two index accesses
    // stay in range.
    EXPECT_EQ(modem.GetProperties()[0], &modemPort);
    EXPECT_EQ(modem.GetProperties()[1], &modemName);
    EXPECT_EQ(modem.GetBaseClass(), &device);
    EXPECT_EQ(device.GetBaseClass(), nullptr);
    EXPECT_STREQ(device.GetHelpLink(), "/drivers/test/device");
    EXPECT_EQ(&modem.GetModule(), &g_Module);
}

TEST(CZVObjectType, ReferencesListFieldsWithoutFeatureFlagsMostDerivedFirst)
{
    // SerialChannel derives from Channel, so a field that points to a Channel can also refer to a
    // SerialChannel. That is why a query on the derived type includes the base's references.
    TestObjectType channel(g_Module, "Channel", nullptr, 100);
    TestObjectType serial(g_Module, "SerialChannel", nullptr, 100, channel);
    TestObjectType device(g_Module, "Device", nullptr, 100);
    TestObjectType pump(g_Module, "Pump", nullptr, 100);

    CZVObjPropertyTypeRef toChannel(device, "Channel", 100, nullptr, 1, 0x1, &channel);
    CZVObjPropertyTypeRef toSerial(device, "Serial", 100, nullptr, 1, 0x1, &serial);
    // Neither this field nor the next shows up in the results: this one carries a feature flag,
    // and byName names its target by text instead of by address.
    CZVObjPropertyTypeRef withFeatures(device, "Featured", 100, nullptr, 1, 0x1, &channel, 0x4u);
    CZVObjPropertyTypeRef byName(device, "ByName", 100, nullptr, 1, 0x1, "Channel");
    CZVObjPropertyTypeRef pumpLine(pump, "Line", 100, nullptr, 1, 0x1, &serial);

    std::list<CZVObjectType::ObjectReference> references;
    serial.QueryReferencesToThisObjectType(references);
    // Fields that aim at SerialChannel itself come first, in the order they were constructed,
    // followed by the one that aims at its base Channel.
    struct Expected {
        CZVObjectType const* owner;
        CZVObjPropertyTypeRef const* field;
    } const expected[] = {{&device, &toSerial}, {&pump, &pumpLine}, {&device, &toChannel}};
    ASSERT_EQ(references.size(), std::size(expected));
    auto it = references.begin();
    for (Expected const& e : expected) {
        EXPECT_EQ(it->m_pObjectType, e.owner);
        EXPECT_EQ(it->m_pReferringField, e.field) << it->m_pReferringField->GetName();
        ++it;
    }

    // Appends to what the list holds.
    channel.QueryReferencesToThisObjectType(references);
    // Three entries were there and the query on Channel adds one. Fields that require a
    // SerialChannel are left out, since a plain Channel does not satisfy them.
    ASSERT_EQ(references.size(), 4u);
    EXPECT_EQ(references.back().m_pReferringField, &toChannel);

    std::list<CZVObjectType::ObjectReference> none;
    // No field refers to Device; owning reference fields does not count.
    device.QueryReferencesToThisObjectType(none);
    EXPECT_TRUE(none.empty());
}

TEST(CZVObjectType, MostDerivedTypesAreTheLeavesInListOrder)
{
    // The tree is Root with A, B and C, where A has A1 and A2, and B has B1. Since C is a leaf
    // directly below the root, a level-by-level walk would give C first; the expected order needs
    // each branch finished before the next.
    TestObjectType root(g_Module, "Root", nullptr, 100);
    TestObjectType a(g_Module, "A", nullptr, 100, root);
    TestObjectType b(g_Module, "B", nullptr, 100, root);
    TestObjectType a1(g_Module, "A1", nullptr, 100, a);
    TestObjectType a2(g_Module, "A2", nullptr, 100, a);
    TestObjectType b1(g_Module, "B1", nullptr, 100, b);
    TestObjectType c(g_Module, "C", nullptr, 100, root);

    // A type without derived types is its own only leaf, as the rows for A2 and C show.
    struct Row {
        CZVObjectType const* type;
        std::vector<std::string> leaves;
    } const rows[] = {
        {&root, {"A1", "A2", "B1", "C"}},
        {&a, {"A1", "A2"}},
        {&b, {"B1"}},
        {&a2, {"A2"}},
        {&c, {"C"}},
    };
    for (Row const& row : rows) {
        std::list<CZVObjectType const*> leaves;
        row.type->QueryMostDerivedObjectTypes(leaves);
        EXPECT_EQ(Names(leaves), row.leaves) << row.type->GetTypeName();
    }
}

// The plain constructor sets the link to the base but not the one back from the base. The leaf
// search follows the derived types, so the base still counts as a leaf. Tests that need the
// downward links use TestObjectType.
TEST(CZVObjectType, TheConstructorAloneDoesNotEnterADerivedType)
{
    CZVObjectType base(g_Module, "Base", nullptr, 100);
    CZVObjectType derived(g_Module, "Derived", nullptr, 100, base);
    EXPECT_EQ(derived.GetBaseClass(), &base);
    EXPECT_TRUE(base.GetDerivedTypes().empty());
    std::list<CZVObjectType const*> leaves;
    base.QueryMostDerivedObjectTypes(leaves);
    EXPECT_EQ(Names(leaves), std::vector<std::string>{"Base"});
}

TEST(CZVObjectType, LoadResourceStringGivesTheLengthInTheBuffer)
{
    CZVObjectType type(g_Module, "T", nullptr, 100);
    // Holds 31 characters and the terminator, which is where the 31 for the long text comes from.
    char buffer[32];
    EXPECT_EQ(type.LoadResourceString(CZVLocale(), TestMsgPort, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "TCP port");
    // Cut to the buffer: the length is what the buffer holds.
    EXPECT_EQ(type.LoadResourceString(CZVLocale(), TestMsgLongText, buffer, sizeof buffer), 31);
    EXPECT_EQ(std::strlen(buffer), 31u);
    // Puts a known text in the buffer, to show that an unknown id gives 0 and leaves the contents
    // alone.
    std::strcpy(buffer, "kept");
    EXPECT_EQ(type.LoadResourceString(CZVLocale(), 99, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "kept");
    // A size of 0 leaves no room even for the terminator, so the result is 0 although the text
    // exists.
    EXPECT_EQ(type.LoadResourceString(CZVLocale(), TestMsgPort, buffer, 0), 0);
}

TEST(CZVObjPropertyGroup, FlagBits)
{
    // Bit 1 turns off showing expanded and bit 2 turns on ordering by id, independently of each
    // other: 3 sets both. The row with 4 shows that another bit affects neither.
    struct Row {
        int flags;
        bool showExpanded;
        bool orderById;
    } const rows[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, false, true}, {4, true, false}};
    for (Row const& row : rows) {
        CZVObjPropertyGroup const group(g_Module, TestMsgGroupGeneral, 7, row.flags);
        EXPECT_EQ(group.GetShowExpanded(), row.showExpanded) << row.flags;
        EXPECT_EQ(group.GetOrderById(), row.orderById) << row.flags;
        EXPECT_EQ(group.GetOrder(), 7);
        EXPECT_EQ(group.GetGroupNameResourceId(), unsigned(TestMsgGroupGeneral));
        EXPECT_EQ(&group.GetResourceModule(), &g_Module);
    }
}

}  // namespace ZV_TEST_FILE_ID
