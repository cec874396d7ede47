#pragma once

// A database over an empty driver manager, and tags put into it the way the
// configuration loader puts them: built detached, named, typed, inserted.
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverManager.h"
#include "FolderTag.h"
#include "LinkedTagChanges.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

struct TreeFixture : ::testing::Test {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString log;
    CDatabase db{drivers, nullptr, formats, parameters, &log};
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges changes;

    CDatabaseTagFolder* Folder(CDatabaseTagFolder& parent, std::string const& name)
    {
        auto folder = std::make_unique<CDatabaseTagFolder>(&db, nullptr);
        folder->SetName(name);
        folder->PopulateDynamicFieldList(&g_Folder);
        return Insert(parent, std::move(folder));
    }

    CDatabaseTagDriver* Tag(CDatabaseTagFolder& parent, MetadataTagType const& type, std::string const& name)
    {
        auto tag = std::make_unique<CDatabaseTagDriver>(&type, &db, nullptr);
        tag->SetName(name);
        tag->SetObjectType(&type);
        return Insert(parent, std::move(tag));
    }

    // Null when the folder refuses the tag.
    template <typename T> T* Insert(CDatabaseTagFolder& parent, std::unique_ptr<T> tag)
    {
        if (!parent.InsertTag(tag.get()))
            return nullptr;
        tag->UpdateParentFolder(parent.GetFullName());
        return tag.release();
    }
};
