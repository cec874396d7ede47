#pragma once

// Registered tag types for the registration tests of a plug-in: a type by
// name (throws when it is not registered, so a table row names what is
// missing), the checks of one row of a table of types and of a type's
// configuration layout and size, and a property's default as short text.
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

inline MetadataTagType const& ZVTestTagType(char const* name)
{
    MetadataTagType const* type = MetadataTagType::FindTagType(name);
    if (type == nullptr)
        throw std::runtime_error(std::string("no tag type ") + name);
    return *type;
}

// Checks a registered type against one row of a plug-in's table of types:
// its version, base type, driver (null: none), description, help link
// (null: none), flags, and the icon of its creatable (icon -1: the type is
// not creatable). True when the type is creatable, so that the test may go
// on to check its creatable.
inline bool ZVExpectTagType(MetadataTagType const& type, unsigned int version, MetadataTagType const& base,
                            CDriverType const* driver, unsigned int description, char const* help,
                            unsigned int flags, int icon)
{
    EXPECT_EQ(type.GetTargetVersion(), version);
    EXPECT_EQ(type.GetBaseClass(), &base);
    EXPECT_EQ(type.GetDriverType(), driver);
    EXPECT_EQ(type.GetDescriptionId(), description);
    if (help == nullptr)
        EXPECT_EQ(type.GetHelpLink(), nullptr);
    else
        EXPECT_STREQ(type.GetHelpLink(), help);
    EXPECT_EQ(type.GetFlags(), flags);
    if (icon < 0) {
        EXPECT_EQ(type.GetCreatable(), nullptr);
        return false;
    }
    if (type.GetCreatable() == nullptr) {
        ADD_FAILURE() << type.GetTypeName() << " is not creatable";
        return false;
    }
    EXPECT_EQ(static_cast<int>(type.GetCreatable()->GetIcon()), icon);
    return true;
}

// Checks that the configuration size a creatable type declares for a
// version is its layout's beyond the kit's base part, and that the fields
// of the plug-in's own module take ownBytes of it.
inline void ZVExpectOwnConfigurationSize(MetadataTagType const& type, unsigned int version, CZVModule const& module,
                                         unsigned int ownBytes)
{
    unsigned int configuration = 0;
    unsigned int data = 0;
    type.GetCreatable()->GetSizes(version, configuration, data);
    MetadataTagMemoryLayout const layout(version, type);
    EXPECT_EQ(configuration, layout.GetTotalSize() - layout.GetBaseSize());
    unsigned int own = 0;
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
        if (field.m_pModule == &module)
            own += field.m_Size;
    EXPECT_EQ(own, ownBytes);
}

// Checks a type's own part of its configuration at a version: each field
// (offset in the part, name) lies at start + offset, the layout ends at
// start + partSize, and the configuration size the type declares is the
// layout's beyond the base tag's part.
inline void ZVExpectConfigurationPart(MetadataTagType const& type, unsigned int version, unsigned int start,
                                      std::vector<std::pair<unsigned int, char const*>> const& fields,
                                      unsigned int partSize)
{
    MetadataTagMemoryLayout const layout(version, type);
    for (auto const& [offset, field] : fields) {
        MetadataTagMemoryLayout::Field const* found = layout.FindField(field);
        ASSERT_NE(found, nullptr) << field;
        EXPECT_EQ(found->m_Offset, start + offset) << field;
    }
    EXPECT_EQ(layout.GetTotalSize(), start + partSize);
    unsigned int configurationSize = 0;
    unsigned int dataSize = 0;
    type.GetCreatable()->GetSizes(version, configurationSize, dataSize);
    EXPECT_EQ(configurationSize, layout.GetTotalSize() - GetSizeOfTagBaseConfigStr(version));
}

// Strings as they are, TIME as "T#<ms>ms", BOOL as TRUE / FALSE, unsigned
// and signed integers in decimal, no default as ""; "?" for other types.
inline std::string ZVTestDefaultText(CValue const& value)
{
    switch (value.GetType()) {
    case ET_STRING:
    case ET_WSTRING: {
        std::string text;
        value.GetStringValue(text);
        return text;
    }
    case ET_TIME:
        return "T#" + std::to_string(value.GetLINT()) + "ms";
    case ET_BOOL:
        return value.GetBool() ? "TRUE" : "FALSE";
    case ET_USINT:
        return std::to_string(value.GetUSINT());
    case ET_UINT:
        return std::to_string(value.GetUINT());
    case ET_UDINT:
        return std::to_string(value.GetUDINT());
    case ET_DINT:
        return std::to_string(value.GetDINT());
    case ET_UNDEFINED:
        return "";
    default:
        return "?";
    }
}
