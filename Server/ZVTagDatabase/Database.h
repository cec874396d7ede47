#pragma once

// The tag database object as the tree sees it: the root folder of the tag
// tree (type "TagDB", full name empty, object id 0), the index of tags by
// object id, the layouts of configuration and data blocks, the modified
// states every tag's states chain up to, the tag manager, the alarm index
// with the clients' alarm/event subscriptions and the root's tag files.
#include "ZVTagDatabaseExport.h"

#include "AlarmManager.h"
#include "DatabaseTagFolder.h"
#include "ModifiedState.h"
#include "TagConfiguration.h"
#include "TagFilesFolder.h"
#include "TagManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CDataFormatSettings;
class CDriverManager;
class COutputLog;
class DriverHostInformation;

struct DatabaseParameters {
    int64_t m_SqlCommandLimit = 26214400;
    std::string m_WorkingFolder;
    std::string m_HistoricDataFolder;
    std::string m_DriverLogFolder;
    unsigned int m_DriverLogLevel = 8;
};

// What the root folder is built over: made before it.
class TAG_DATABASE_API CDatabaseParts {
protected:
    CDatabaseParts(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formats,
                   DatabaseParameters const& parameters, COutputLog* log);

    CDriverManager& m_DriverManager;
    DatabaseParameters m_Parameters;
    COutputLog* m_pOutputLog;
    MetadataTagMemoryLayoutCache m_MemoryLayoutCache;
    // In the working folder. Always the same object: the tags' file
    // collections hold its address.
    TagFilesFolder m_TagFilesFolder;
    ModifiedState m_HierarchyState;
    ModifiedState m_ConfigState;
    CTagManager m_TagManager;
};

class TAG_DATABASE_API CDatabase : private CDatabaseParts, public CDatabaseTagFolder {
public:
    // host and log may be null; none of the references is owned.
    CDatabase(CDriverManager& manager, DriverHostInformation const* host, CDataFormatSettings const& formats,
              DatabaseParameters const& parameters, COutputLog* log);
    // Deletes the run-time tags before the tree.
    ~CDatabase() override;

    MetadataTagType const* GetMetadataTagType() const override;
    TagIcon GetTagIcon() const override;

    // Tag ids: the next id for the tag, entered in the index; an id the tag
    // held here before leaves the index.
    void AllocateObjectId(CDatabaseTag* tag);
    // The given id (a standby takes its main server's); an id already in
    // the index keeps its earlier tag. Later ids are allocated above it.
    void SetObjectId(int id, CDatabaseTag* tag);
    void RemoveTagId(int id);
    CDatabaseTag* FindTagById(int id) const;
    // The tag of a full name in any case ("" is the root), or null.
    CDatabaseTag* FindTagByFullName(std::string const& fullName);

    // Moves the database to another working folder: its parameters, the
    // driver instances' working folder and the tag-files folder inside it.
    void SetWorkingFolder(std::string const& folder);

    // Where the tag's file of that extension lives, from the tag-files
    // folder's name mapping only: each name component in a file-name-safe
    // form, so that no name ("/", "..") leads outside the folder. False while
    // the database has no working folder and for a file the folder refuses
    // (a folder on the way that is a link or not a folder, an extension too
    // long).
    bool GetTagFilePath(std::string const& fullName, std::string const& extension, std::string& path) const;

    unsigned int GetVersion() const { return kDatabaseVersion; }
    CTagManager& GetTagManager() { return m_TagManager; }
    AlarmManager& GetAlarmManager() { return m_AlarmManager; }
    CDriverManager& GetDriverManager() const { return m_DriverManager; }
    COutputLog* GetOutputLog() const { return m_pOutputLog; }
    DatabaseParameters const& GetParameters() const { return m_Parameters; }
    MetadataTagMemoryLayoutCache& GetMemoryLayoutCache() { return m_MemoryLayoutCache; }
    ModifiedState& GetDatabaseHierarchyState() { return m_HierarchyState; }
    ModifiedState& GetDatabaseConfigState() { return m_ConfigState; }
    bool IsConfigurationModifiedAndNotSaved() const { return m_bConfigurationModified; }
    void SetConfigurationModifiedButNotSaved(bool modified) { m_bConfigurationModified = modified; }
    TagFilesFolder* GetTagFilesFolder() { return &m_TagFilesFolder; }
    TagFilesFolder const* GetTagFilesFolder() const { return &m_TagFilesFolder; }

private:
    int m_LastTagId = 0;
    std::map<int, CDatabaseTag*> m_TagIds;
    bool m_bConfigurationModified = false;
    AlarmManager m_AlarmManager;
};
