// Loads a library that registers its metadata through static objects, as a
// driver plug-in does, and checks that the lists and look-ups are exactly as
// it declared them. The library stays loaded for the rest of the process
// (libraries that register metadata are never unloaded), so these cases may
// run after one another in any order and only look at its own types.
#include "typelibrary/TestTypeLibrary.h"

#include "OutputLog.h"
#include "PropertyMetadata.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Loaded once per process and never unloaded.
PropertyModelTestTypeFunction TypeFunction()
{
    // The lambda runs once, on the first call, and its result is kept even when it is null, so a
    // failed load is not retried and later calls of Type throw. RTLD_NOW makes an unresolved
    // function fail here and not at its first call. RTLD_LOCAL keeps the library's symbols out of
    // the global scope, which is why dlsym is given the handle.
    static PropertyModelTestTypeFunction const function = [] {
        void* handle = dlopen(ZV_PROPERTY_MODEL_TEST_TYPES_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // Not a fatal check: those return without a value, which a lambda returning a pointer
        // cannot do. The null is passed on instead.
        EXPECT_NE(handle, nullptr) << dlerror();
        return handle == nullptr ? nullptr
                                 : reinterpret_cast<PropertyModelTestTypeFunction>(
                                       dlsym(handle, PROPERTY_MODEL_TEST_TYPE_FUNCTION));
    }();
    return function;
}

// Returns a reference, so it cannot report a missing type with a fatal assertion. It throws, and
// the test framework turns the exception into a failure of the calling test.
CZVObjectType const& Type(char const* name)
{
    PropertyModelTestTypeFunction const function = TypeFunction();
    if (function == nullptr)
        throw std::runtime_error("the test type library did not load");
    CZVObjectType const* type = function(name);
    if (type == nullptr)
        throw std::runtime_error(std::string("no registered type ") + name);
    return *type;
}

// Covers the properties a type declares itself. Inherited ones are not in GetProperties, so
// TestTcpDevice gives just "Host"; FindProperty is what searches the base types.
std::vector<std::string> PropertyNames(CZVObjectType const& type)
{
    std::vector<std::string> names;
    for (CZVObjPropertyType const* property : type.GetProperties())
        names.push_back(property->GetName());
    return names;
}

} // namespace

TEST(RegisteredTypeLibrary, TypesAndPropertiesAreListedInDeclarationOrder)
{
    struct Row {
        char const* type;
        char const* base;   // null: a root type
        std::vector<std::string> properties;
    } const rows[] = {
        {"TestChannel", nullptr, {}},
        {"TestDevice", nullptr, {"Channel", "Name", "Port"}},
        {"TestSerialDevice", "TestDevice", {"Baud", "Port"}},
        {"TestTcpDevice", "TestDevice", {"Host"}},
        {"TestModemDevice", "TestSerialDevice", {"Phone"}},
    };
    for (Row const& row : rows) {
        CZVObjectType const& type = Type(row.type);
        SCOPED_TRACE(row.type);
        EXPECT_EQ(type.GetTypeName(), row.type);
        EXPECT_EQ(PropertyNames(type), row.properties);
        // Compared by address below: the base has to be the very object that Type returns for that
        // name, not an equal copy.
        CZVObjectType const* const base = row.base != nullptr ? &Type(row.base) : nullptr;
        EXPECT_EQ(type.GetBaseClass(), base);
        for (CZVObjPropertyType const* property : type.GetProperties()) {
            // A property points back to the type that declares it, so the "Port" of
            // TestSerialDevice must not name TestDevice.
            EXPECT_EQ(&property->GetObjectType(), &type);
            COutputLogToRawList log;
            EXPECT_TRUE(property->ValidatePropertyType(log)) << property->GetName();
        }
    }
    EXPECT_STREQ(Type("TestDevice").GetHelpLink(), "/drivers/test/device");
    // The two calls stand on either side of the type's upper limit: 377 is still supported, 378 no
    // longer.
    EXPECT_TRUE(Type("TestTcpDevice").IsSupportedOnVersion(377));
    EXPECT_FALSE(Type("TestTcpDevice").IsSupportedOnVersion(378));
}

TEST(RegisteredTypeLibrary, LookupsFollowTheDeclaredHierarchy)
{
    CZVObjectType const& device = Type("TestDevice");
    CZVObjectType const& serial = Type("TestSerialDevice");
    CZVObjectType const& modem = Type("TestModemDevice");
    CZVObjectType const& tcp = Type("TestTcpDevice");

    // The derived type's "Port" hides the base's; other names come from the base.
    EXPECT_EQ(modem.FindProperty("Port"), serial.GetProperties()[1]);
    // The indexes follow the declaration order checked above: "Channel" is 0, "Name" 1 and "Port"
    // 2 in TestDevice, while "Port" is 1 in TestSerialDevice, after "Baud".
    EXPECT_EQ(tcp.FindProperty("Port"), device.GetProperties()[2]);
    EXPECT_EQ(modem.FindProperty("Channel"), device.GetProperties()[0]);
    // "Host" belongs to a sibling branch, which the search up the base types does not reach. The
    // next line shows that names are case-sensitive.
    EXPECT_EQ(modem.FindProperty("Host"), nullptr);
    EXPECT_EQ(modem.FindProperty("port"), nullptr);

    std::list<CZVObjectType const*> leaves;
    device.QueryMostDerivedObjectTypes(leaves);
    // TestSerialDevice is left out because TestModemDevice derives from it. The comparison also
    // fixes the order: the serial branch comes before the TCP one.
    EXPECT_EQ(leaves, (std::list<CZVObjectType const*>{&modem, &tcp}));

    std::list<CZVObjectType::ObjectReference> references;
    Type("TestChannel").QueryReferencesToThisObjectType(references);
    // One reference, although the derived devices inherit "Channel" too: it is reported for the
    // type that declares the property.
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(references.front().m_pObjectType, &device);
    EXPECT_EQ(references.front().m_pReferringField->GetName(), "Channel");
}

TEST(RegisteredTypeLibrary, TextsComeFromTheRegisteringLibrarysModule)
{
    CZVObjectType const& serial = Type("TestSerialDevice");
    CZVObjPropertyType const* port = serial.FindProperty("Port");
    ASSERT_NE(port, nullptr);
    char buffer[256];
    EXPECT_STREQ(port->GetDescString(CZVLocale(), buffer), "Serial port device");

    std::unique_ptr<CPropertyMetadata> const metadata = port->GetPropertyMetadata(CZVLocale(), 378, nullptr);
    EXPECT_EQ(metadata->GetDescription(), "Serial port device");
    // Start from the undefined value, so that a call that leaves the outputs alone cannot pass.
    ElementaryType field = ET_UNDEFINED;
    ElementaryType element = ET_UNDEFINED;
    unsigned int size = 0;
    port->GetFieldTypeInformation(field, element, size);
    EXPECT_EQ(field, ET_POINTER);
    EXPECT_EQ(element, ET_STRING);

    // Found through the derived type but declared in TestDevice, so this also covers metadata of
    // an inherited property.
    CZVObjPropertyType const* channel = serial.FindProperty("Channel");
    ASSERT_NE(channel, nullptr);
    std::unique_ptr<CPropertyMetadata> const reference = channel->GetPropertyMetadata(CZVLocale(), 378, nullptr);
    EXPECT_EQ(reference->GetFieldType(), PropertyFieldReference);
    EXPECT_EQ(reference->GetTagReferenceFilter().GetTagTypeName(), "TestChannel");
    EXPECT_EQ(reference->GetDescription(), "Channel the device is on");
    ASSERT_NE(port->GetGroup(), nullptr);
    EXPECT_EQ(port->GetGroup()->GetGroupNameResourceId(), unsigned(TestTypeMsgGroupConnection));
}

}  // namespace ZV_TEST_FILE_ID
