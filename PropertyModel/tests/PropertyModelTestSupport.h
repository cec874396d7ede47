#pragma once

// Helpers shared by the property model's tests and by the type library they
// load: an object type that enters itself in its base type's derived types
// (as the driver kit's tag-type class does), and a small resource module.
#include "ZVModule.h"
#include "ZVObjectType.h"

namespace propertymodeltest {

// Enters itself in its base's derived types when it has a base.
class TestObjectType : public CZVObjectType {
public:
    TestObjectType(CZVModule const& module, char const* typeName, char const* helpLink, unsigned int version)
        : CZVObjectType(module, typeName, helpLink, version)
    {
    }
    TestObjectType(CZVModule const& module, char const* typeName, char const* helpLink, unsigned int version,
                   CZVObjectType& base)
        : CZVObjectType(module, typeName, helpLink, version, base)
    {
        AddToBaseClassDerivedTypes();
    }
};

// Message ids of the test module.
enum TestMessageId : unsigned {
    TestMsgProtocol = 1,
    TestMsgPort = 2,
    TestMsgLongText = 3,   // 300 characters
    TestMsgGroupGeneral = 10,
};

inline constexpr char g_LongText[] =
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789";

inline constexpr CZVModule::ResourceString g_TestStrings[] = {
    {TestMsgProtocol, "Protocol used on the link"},
    {TestMsgPort, "TCP port"},
    {TestMsgLongText, g_LongText},
    {TestMsgGroupGeneral, "General"},
};
inline constexpr CZVModule::ResourceLanguage g_TestLanguages[] = {
    {1033, 4, g_TestStrings, 0, nullptr, 0, nullptr},
};
inline constexpr CZVModule::ResourceData g_TestResourceData = {1, g_TestLanguages};

} // namespace propertymodeltest
