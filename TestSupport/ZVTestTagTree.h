#pragma once

// Folders and tags put into a tag database the way the configuration loader
// puts them: built detached, named, typed, inserted; a tag then gets its
// configuration and data block. For benchmarks and fuzz targets that build
// their tree without a test fixture.
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverManager.h"
#include "FolderTag.h"

#include <initializer_list>
#include <memory>
#include <string>

// Null when the parent refuses the name.
inline CDatabaseTagFolder* AddTestFolder(CDatabase& database, CDatabaseTagFolder& parent, std::string const& name)
{
    auto folder = std::make_unique<CDatabaseTagFolder>(&database, nullptr);
    folder->SetName(name);
    folder->PopulateDynamicFieldList(&g_Folder);
    if (!parent.InsertTag(folder.get()))
        return nullptr;
    folder->UpdateParentFolder(parent.GetFullName());
    return folder.release();
}

inline CDatabaseTagDriver* AddTestTag(CDatabase& database, CDatabaseTagFolder& parent, MetadataTagType const& type,
                                      std::string const& name)
{
    auto tag = std::make_unique<CDatabaseTagDriver>(&type, &database, nullptr);
    tag->SetName(name);
    tag->SetObjectType(&type);
    if (!parent.InsertTag(tag.get()))
        return nullptr;
    tag->UpdateParentFolder(parent.GetFullName());
    tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, database.GetMemoryLayoutCache());
    return tag.release();
}

// The small tree fuzz targets resolve paths over: a folder "Area" with a tag
// of each named creatable type, named after its type. False when a type is
// not registered or a name is refused.
inline bool AddTestAreaOfTypes(CDatabase& database, CDriverManager const& drivers,
                               std::initializer_list<char const*> typeNames)
{
    CDatabaseTagFolder* area = AddTestFolder(database, database, "Area");
    if (area == nullptr)
        return false;
    for (char const* typeName : typeNames) {
        MetadataTagType const* type = drivers.FindCreatableTagType(typeName);
        if (type == nullptr || AddTestTag(database, *area, *type, typeName) == nullptr)
            return false;
    }
    return true;
}
