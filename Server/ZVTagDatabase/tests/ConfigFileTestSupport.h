#pragma once

// A database over a driver manager that holds the Core driver and the fake
// plug-in, working in a folder of its own, with small helpers to build
// configuration streams by hand and to read files as bytes.
#include "TreeTestSupport.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DriverCore.h"
#include "DriverType.h"
#include "FakePlugin.h"
#include "MetadataTagType.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVTestTempDir.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes ReadFileBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A stream written by hand in the configuration file's string form.
struct StreamBuilder {
    BinaryOutputBuffer out{BinaryStringLength7Bit};

    StreamBuilder& U32(uint32_t v)
    {
        out << static_cast<unsigned int>(v);
        return *this;
    }
    StreamBuilder& Str(std::string const& s)
    {
        out << s;
        return *this;
    }
    StreamBuilder& Value(CValue const& v, unsigned short linkVersion = CDatabaseTag::kPropertyLinkVersion)
    {
        v.SaveValue(linkVersion, out);
        return *this;
    }
    // A properties record at version 378: no local overrides, the entries.
    StreamBuilder& Props(std::vector<std::pair<std::string, CValue>> const& entries = {},
                         std::vector<std::string> const& local = {})
    {
        U32(static_cast<uint32_t>(local.size()));
        for (std::string const& name : local)
            Str(name);
        for (auto const& [name, value] : entries)
            Str(name).Value(value);
        return Str("");
    }
    Bytes Get() const
    {
        std::unique_ptr<unsigned char[]> data(out.ToByteArray());
        return Bytes(data.get(), data.get() + out.GetTotalDataSize());
    }
};

struct ConfigFixture : TreeFixture {
    ZVTestTempDir folder;

    ConfigFixture()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        drivers.RegisterDriverType(const_cast<CDriverType*>(FakePluginGetDriverType()));
        db.SetTestWorkingFolder(folder.Path(), log);
    }

    std::string ConfigPath() const { return folder.File("Server.zvdbc"); }

    MetadataTagType const& Type(std::string const& name)
    {
        MetadataTagType const* type = drivers.FindCreatableTagType(name);
        EXPECT_NE(type, nullptr) << name;
        return *type;
    }

    // The stream SaveDatabaseConfig writes.
    Bytes Saved(CDatabase& database)
    {
        StreamBuilder stream;
        database.SaveDatabaseConfig(stream.out);
        return stream.Get();
    }

    // LoadDatabaseConfig over the bytes: true when it loaded.
    static bool Load(CDatabase& database, Bytes const& bytes)
    {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
        try {
            database.LoadDatabaseConfig(in);
        } catch (std::exception const&) {
            return false;
        }
        return true;
    }

    static void Set(CDatabaseTag& tag, char const* name, CValue const& value)
    {
        ASSERT_EQ(tag.SetConfigurationProperty(name, value), CZVObject::SetChanged) << name;
    }

    // A folder "All" with a tag of every creatable type (named after the
    // type, infix and a count) with values of its own, and a template folder
    // "Templates" with those a template may hold. The template is returned.
    CDatabaseTagFolder* AddEveryType(std::string const& infix, std::string const& textPrefix, double number)
    {
        CDatabaseTagFolder* all = Folder(db, "All");
        CDatabaseTagFolder* templates = Folder(db, "Templates");
        templates->SetTemplateStatus(true);
        int index = 0;
        for (MetadataTagType const* type : drivers.GetCreatableTagTypes()) {
            if (type->IsTypeOf(g_Folder))
                continue;
            std::string const name = type->GetTypeName() + infix + std::to_string(index++);
            CDatabaseTagDriver* tag = Tag(*all, *type, name);
            EXPECT_NE(tag, nullptr) << name;
            if (tag == nullptr)
                continue;
            SetOwnValues(*tag, textPrefix + name, number);
            if ((type->GetFlags() & MetadataTagType::FlagNotInTemplate) == 0)
                Tag(*templates, *type, name);
        }
        return templates;
    }

    // The first editable text that names no tag and the first editable
    // number of the tag, where it has them, take values of their own.
    static void SetOwnValues(CDatabaseTag& tag, std::string const& text, double number)
    {
        bool textSet = false;
        bool numberSet = false;
        for (auto const& field : tag.GetDynamicFields()) {
            CZVObjPropertyType const* propertyType = field->GetPropertyType();
            if (!propertyType->CanEdit() || propertyType->NoSave())
                continue;
            if (!textSet && propertyType->GetElementaryType() == ET_WSTRING &&
                dynamic_cast<CZVObjPropertyTypeRef const*>(propertyType) == nullptr) {
                textSet = tag.SetConfigurationProperty(field->GetName().c_str(), CValue(text)) == CZVObject::SetChanged;
            } else if (!numberSet && propertyType->GetElementaryType() == ET_LREAL) {
                numberSet =
                    tag.SetConfigurationProperty(field->GetName().c_str(), CValue(number)) == CZVObject::SetChanged;
            }
        }
    }
};
