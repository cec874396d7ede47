/*
 * Exercises tag types, aliases, creatables and runtime data bindings, which register themselves
 * when built and withdraw when destroyed. Most tests build a private root and hang short-lived
 * types, properties and bindings on it, then query the tree by pointer, name or inherited
 * property. Declaration order matters throughout: a base or owner comes before whatever refers to
 * it, so that scope exit unwinds the registrations from the leaves up. The last test instead loads
 * a shared library and checks the types it adds to the process-wide tag base.
 */
#include "DriverKitModule.h"
#include "DriverType.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObject.h"
#include "ZVPropertyInt.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

// A root tag type of the test's own, so that types built and destroyed here
// never enter the process-wide tag base.
class TestRoot : public MetadataTagType {
public:
    explicit TestRoot(char const* name) : MetadataTagType(g_DriverKitModule, name, 100, 0, nullptr, 0) {}
};

// Joins the names with commas in the order of the vector, so one string comparison checks content
// and order together. An empty list gives an empty string.
std::string Names(std::vector<CZVObjPropertyType*> const& properties)
{
    std::string text;
    for (CZVObjPropertyType const* property : properties)
        text += (text.empty() ? "" : ",") + property->GetName();
    return text;
}

// Building a type enters it in its base's derived list, and building a property enters it in its
// type's list, so the order of these locals is the order the checks expect.
TEST(MetadataTagType, EntersItsBaseAndCarriesItsPropertiesInOrder)
{
    TestRoot root("DkTestRoot");
    MetadataTagType pump(g_DriverKitModule, "DkTestPump", 100, root, nullptr, 0, nullptr, 0x40);
    CZVObjPropertyType speed(pump, "Speed", 100, nullptr, 0, 0x1, CValue(10));
    CZVObjPropertyType label(pump, "Label", 100, nullptr, 0, 0x1, ET_WSTRING, 20);
    MetadataTagType dosingPump(g_DriverKitModule, "DkTestDosingPump", 100, pump, nullptr, 0, nullptr, 0);

    // The size is asserted first because indexing an empty list would be undefined; a failure ends
    // the test here.
    ASSERT_EQ(root.GetDerivedTypes().size(), 1u);
    EXPECT_EQ(root.GetDerivedTypes()[0], &pump);
    ASSERT_EQ(pump.GetDerivedTypes().size(), 1u);
    EXPECT_EQ(pump.GetDerivedTypes()[0], &dosingPump);
    EXPECT_EQ(Names(pump.GetProperties()), "Speed,Label");
    // The lookup on the derived type climbs to its base and returns the very property object
    // declared on pump, not a copy.
    EXPECT_EQ(dosingPump.FindProperty("Speed"), &speed);
    EXPECT_EQ(pump.GetFlags(), 0x40u);

    // The relation holds for a type and itself and across two levels (dosingPump, pump, root), but
    // not downwards. The last row shows that a tree under a private root is not part of the
    // process-wide base.
    struct Case {
        MetadataTagType const& type;
        CZVObjectType const& of;
        bool expected;
    } const cases[] = {
        {dosingPump, pump, true}, {dosingPump, root, true},  {dosingPump, dosingPump, true},
        {pump, dosingPump, false}, {root, pump, false},       {pump, MetadataTagBase(), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.type.IsTypeOf(c.of), c.expected) << c.type.GetTypeName() << " of " << c.of.GetTypeName();
}

// Lookup needs the whole name: a different case or a mere prefix such as "DkLookup" gives null.
TEST(MetadataTagType, LooksUpByNameThenAliasWithExactCase)
{
    TestRoot root("DkLookupRoot");
    MetadataTagType older(g_DriverKitModule, "DkLookupValve", 100, root, nullptr, 0, nullptr, 0);
    MetadataTagType newer(g_DriverKitModule, "DkLookupGate", 100, root, nullptr, 0, nullptr, 0);
    // The alias names another type: the name wins.
    MetadataTagTypeAlias aliasOfNewer(newer, "DkLookupValve");
    // No type has this name, so the lookup falls through to the alias and yields the type it
    // belongs to.
    MetadataTagTypeAlias oldName(newer, "DkLookupSluice");

    struct Case {
        char const* name;
        MetadataTagType const* expected;
    } const cases[] = {
        {"DkLookupValve", &older},  {"DkLookupGate", &newer}, {"DkLookupSluice", &newer},
        {"dklookupgate", nullptr},  {"DKLOOKUPSLUICE", nullptr}, {"DkLookup", nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(MetadataTagType::FindTagType(c.name), c.expected) << c.name;
}

TEST(MetadataTagType, RegistrationsLeaveTheirOwnersWhenDestroyed)
{
    TestRoot root("DkLifetimeRoot");
    // Held on the heap so the test can destroy it at a chosen moment: after the binding that
    // refers to it, and while its root still exists.
    auto data = std::make_unique<MetadataTagType>(g_DriverKitModule, "DkLifetimeData", 100, root, nullptr, 0,
                                                  nullptr, 0);
    {
        MetadataTagType type(g_DriverKitModule, "DkLifetimeTag", 100, root, nullptr, 0, nullptr, 0);
        MetadataTagTypeAlias alias(type, "DkLifetimeOld");
        // The first callback reports sizes and the second builds a tag. The test asks for sizes
        // alone, so the second can return null.
        MetadataTagTypeCreatable creatable(
            type, static_cast<TagIcon>(3),
            [](unsigned int, unsigned int& configuration, unsigned int& dataSize) {
                configuration = 12;
                dataSize = 4;
            },
            [](TagCreationContext&) -> CBaseTag* { return nullptr; });
        CMetadataTagRuntimeDataType binding(type, *data);

        EXPECT_EQ(type.GetCreatable(), &creatable);
        EXPECT_EQ(type.GetRuntimeDataType(false), data.get());
        // Both start at zero, so 12 and 4 can come only from the callback.
        unsigned int configuration = 0;
        unsigned int dataSize = 0;
        creatable.GetSizes(100, configuration, dataSize);
        EXPECT_EQ(configuration, 12u);
        EXPECT_EQ(dataSize, 4u);
        EXPECT_EQ(MetadataTagType::FindTagType("DkLifetimeOld"), &type);
    }
    // The inner scope has destroyed the binding, creatable, alias and type in that order, so
    // neither the type's name nor its alias may resolve any more.
    EXPECT_EQ(MetadataTagType::FindTagType("DkLifetimeTag"), nullptr);
    EXPECT_EQ(MetadataTagType::FindTagType("DkLifetimeOld"), nullptr);
    data.reset();
    EXPECT_EQ(MetadataTagType::FindTagType("DkLifetimeData"), nullptr);
}

// With false a type answers for its own binding only; with true the search climbs through its
// bases. The binding sits on base, so derived finds it only when climbing, and root, above base,
// finds nothing.
TEST(MetadataTagType, RuntimeDataTypeIsInheritedOnlyWhenAsked)
{
    TestRoot root("DkDataRoot");
    MetadataTagType data(g_DriverKitModule, "DkDataBlock", 100, root, nullptr, 0, nullptr, 0);
    MetadataTagType base(g_DriverKitModule, "DkDataBase", 100, root, nullptr, 0, nullptr, 0);
    MetadataTagType derived(g_DriverKitModule, "DkDataDerived", 100, base, nullptr, 0, nullptr, 0);
    CMetadataTagRuntimeDataType binding(base, data);

    EXPECT_EQ(derived.GetRuntimeDataType(false), nullptr);
    EXPECT_EQ(derived.GetRuntimeDataType(true), &data);
    EXPECT_EQ(root.GetRuntimeDataType(true), nullptr);
}

// A configured register block: its word count is a property value.
class ConfiguredBlock : public CZVObject {
public:
    ConfiguredBlock(MetadataTagType const& type, CZVObjPropertyType const& wordCount, int count)
        : CZVObject(&type), m_WordCount(this, &wordCount, count)
    {
    }
    // Returns the type handed to the constructor, so the object's type is chosen at run time by
    // each test rather than fixed by the class.
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }

private:
    CZVPropertyInt m_WordCount;
};

// The count callback handed to the bindings. It reads the property by name, so it needs no
// knowledge of the object's class, and count starts at zero in case the read leaves it unset.
unsigned int WordCountOf(CZVObject const& object)
{
    unsigned int count = 0;
    object.GetPropertyValue(CZVObject::CurrentVersion, "WordCount", count);
    return count;
}

// Given a name pattern, an element type and a count callback, the binding creates and owns a new
// data type derived from baseData instead of pointing at baseData itself.
TEST(MetadataTagType, AVariableRuntimeDataTypeIsBuiltOnTheBaseAndCountsFromTheTag)
{
    TestRoot root("DkArrayRoot");
    MetadataTagType baseData(g_DriverKitModule, "DkArrayBaseData", 100, root, nullptr, 0, nullptr, 0);
    MetadataTagType block(g_DriverKitModule, "DkArrayBlock", 100, root, nullptr, 0, nullptr, 0);
    CZVObjPropertyType wordCount(block, "WordCount", 100, nullptr, 0, 0x1, CValue(0));
    MetadataTagType derivedBlock(g_DriverKitModule, "DkArrayDerivedBlock", 100, block, nullptr, 0, nullptr, 0);
    {
        CMetadataTagRuntimeDataType binding(block, baseData, "DkArray%04uWordsData", "pWords", ET_WORD, WordCountOf);
        MetadataTagType const* data = block.GetRuntimeDataType(false);
        ASSERT_NE(data, nullptr);
        EXPECT_NE(data, &baseData);
        EXPECT_TRUE(data->IsTypeOf(baseData));
        EXPECT_EQ(derivedBlock.GetRuntimeDataType(true), data);
        // The type is registered under the raw pattern, with its conversion not filled in.
        EXPECT_EQ(MetadataTagType::FindTagType("DkArray%04uWordsData"), data);
        EXPECT_FALSE(data->IsFixedSize());
        EXPECT_TRUE(baseData.IsFixedSize());
        ASSERT_EQ(data->GetVariableArray(), &binding);
        EXPECT_EQ(binding.GetMemberName(), "pWords");
        EXPECT_EQ(binding.GetElementType(), ET_WORD);

        // The array size is computed per object through the callback. The same object gives 0 for
        // baseData, which has no array, whatever its WordCount.
        for (int count : {0, 3, 125}) {
            ConfiguredBlock configured(block, wordCount, count);
            EXPECT_EQ(data->GetVariableArraySize(configured), static_cast<unsigned int>(count));
            EXPECT_EQ(baseData.GetVariableArraySize(configured), 0u);
        }
    }
    // The owned data type goes with the binding.
    EXPECT_EQ(block.GetRuntimeDataType(false), nullptr);
    EXPECT_EQ(MetadataTagType::FindTagType("DkArray%04uWordsData"), nullptr);
}

TEST(MetadataTagType, TheDataTypeNameCarriesTheElementCount)
{
    TestRoot root("DkArrayNameRoot");
    MetadataTagType block(g_DriverKitModule, "DkArrayNameBlock", 100, root, nullptr, 0, nullptr, 0);
    // The width is a minimum, not a limit: %04u turns 10 into 0010 but leaves 12345 whole, and %3u
    // pads 7 with two spaces. In the last row %s and %d are copied as they stand, %% becomes one
    // percent sign, %u becomes 9 and the lone trailing percent sign stays.
    struct Case {
        char const* pattern;
        unsigned int count;
        char const* expected;
    } const cases[] = {
        {"TagRegisterBlock%04uWordsData", 10, "TagRegisterBlock0010WordsData"},
        {"TagRegisterBlock%04uWordsData", 12345, "TagRegisterBlock12345WordsData"},
        {"Words%u", 0, "Words0"},
        {"W%3u", 7, "W  7"},
        // Only one unsigned conversion is filled; nothing else is read as one.
        {"%u-%u", 5, "5-%u"},
        {"%s%d%%%u%", 9, "%s%d%9%"},
    };
    for (Case const& c : cases) {
        // Each pass builds its own binding on the same block; it is destroyed at the end of the
        // pass, before the next one attaches.
        CMetadataTagRuntimeDataType binding(block, root, c.pattern, "pWords", ET_WORD, WordCountOf);
        EXPECT_EQ(binding.GetDataTypeName(c.count), c.expected) << c.pattern;
    }
}

TEST(MetadataTagBase, DescriptivePropertiesAreNotSaved)
{
    EXPECT_EQ(Names(MetadataTagBase().GetProperties()), "Name,Driver,TypeName,TypeLabel,ParentFolder");
    for (CZVObjPropertyType const* property : MetadataTagBase().GetProperties()) {
        EXPECT_TRUE(property->NoSave()) << property->GetName();
        EXPECT_EQ(property->GetGroup(), &g_PropGroupIdentity) << property->GetName();
    }
}

// The test-type library stays loaded in the shard's process, and other cases
// may have loaded it first: the checks count and look up only its own types.
TEST(MetadataTagType, ASecondLibraryRegistersItsTypesAfterTheKit)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_NODELETE
    // keeps the library mapped even after a dlclose, so the addresses of its registered types stay
    // valid for the rest of the process.
    void* handle = dlopen(ZV_DRIVER_KIT_TEST_TYPES_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle, nullptr) << dlerror();

    MetadataTagType const* device = MetadataTagType::FindTagType("KitTestDevice");
    MetadataTagType const* modem = MetadataTagType::FindTagType("KitTestModem");
    ASSERT_NE(device, nullptr);
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(MetadataTagType::FindTagType("KitTestOldModem"), modem);
    EXPECT_TRUE(modem->IsTypeOf(*device));
    EXPECT_TRUE(modem->IsTypeOf(MetadataTagBase()));
    // The list holds the type's own properties; the inherited Port is reached through
    // FindProperty, which returns the device's object.
    EXPECT_EQ(Names(modem->GetProperties()), "Phone");
    EXPECT_EQ(modem->FindProperty("Port"), device->FindProperty("Port"));

    // Counting this one pointer, rather than checking the list's size, keeps the test independent
    // of other types under the base, and still proves that the device was entered once.
    auto const& derived = MetadataTagBase().GetDerivedTypes();
    EXPECT_EQ(std::count(derived.begin(), derived.end(), device), 1);
    ASSERT_NE(device->GetDriverType(), nullptr);
    EXPECT_EQ(device->GetDriverType()->GetDriverName(), "KitTest");

    // The module built after the types is the one they name.
    CZVLocale const locale;
    EXPECT_EQ(modem->GetDisplayName(locale), "Test modem");
    EXPECT_EQ(&device->GetDriverType()->GetModule(), &modem->GetModule());

    ASSERT_NE(modem->GetCreatable(), nullptr);
    EXPECT_EQ(device->GetCreatable(), nullptr);
    // The configuration size changes exactly at version 200: 199 still gives 8.
    struct Sizes {
        unsigned int version, configuration;
    } const sizes[] = {{100, 8}, {199, 8}, {200, 16}};
    for (Sizes const& s : sizes) {
        // The start values differ from the expected results, 0 against 8 or 16 and 1 against 0, so
        // a callback that writes nothing is noticed.
        unsigned int configuration = 0;
        unsigned int data = 1;
        modem->GetCreatable()->GetSizes(s.version, configuration, data);
        EXPECT_EQ(configuration, s.configuration) << s.version;
        EXPECT_EQ(data, 0u);
    }
}

} // namespace ZV_TEST_FILE_ID
