#pragma once

// The owner of the run-time tags: the tag database derives its tag manager
// from it. It holds the configuration lock, the run-time tags indexed by full
// name (without regard to case), the driver instances the tags were added
// to, and the settings the tags read: the root tag's configuration, the
// server locale, the data-format settings and the working folder.
//
// Callers hold the configuration lock: for writing around every change of
// the tags (add, delete, rename, settings), for reading around look-ups.
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "DriverKitExport.h"
#include "TagConfigChangeReason.h"
#include "ZVLocale.h"

#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CBaseTag;
class CDriverInstance;
class CDriverManager;
class COutputLog;
class DriverHostInformation;
class TagConfiguration;
struct TagDatabaseGlobalConfig;

class DRIVERKIT_API CDriverInstanceCollection {
public:
    // host may be null (no host information read); log may be null (tag
    // log lines are dropped). Neither is owned.
    CDriverInstanceCollection(CDriverManager& manager, DriverHostInformation const* host,
                              CDataFormatSettings const& formatSettings, int driverLogLevel, COutputLog* log);
    CDriverInstanceCollection(CDriverInstanceCollection const&) = delete;
    CDriverInstanceCollection& operator=(CDriverInstanceCollection const&) = delete;
    // Deletes the run-time tags still held.
    virtual ~CDriverInstanceCollection();

    CConfigurationLock& GetConfigurationLock() { return m_ConfigurationLock; }
    CDriverManager& GetDriverManager() const { return m_Manager; }
    DriverHostInformation const* GetHostInformation() const { return m_pHost; }
    int GetDriverLogLevel() const { return m_DriverLogLevel; }
    COutputLog* GetOutputLog() const { return m_pLog; }

    // Takes the factory's tag: gives it its configuration (the only time
    // for a new tag) and enters it under its full name. A tag held under
    // that name already is deleted first.
    void AddNewDriverTag(CDriverInstance* instance, CBaseTag* tag, TagConfigChangeReason reason,
                         TagConfiguration const& configuration);
    // The tag of that full name in any case, or null.
    CBaseTag* FindDriverTag(std::string const& fullName) const;
    // The instance the tag was added to (null for none or an unknown tag).
    CDriverInstance* GetDriverInstanceOfTag(CBaseTag const* tag) const;
    // Tells the tag (OnTagDelete), takes it out of the index and deletes it;
    // a tag the collection does not hold is left alone.
    void DeleteDriverTag(CBaseTag* tag);
    // Tells the tag its new full name (OnTagRename) and keeps the index in
    // step. False, nothing changed, for a tag the collection does not hold or
    // a name another tag holds.
    bool RenameDriverTag(CBaseTag* tag, std::string const& newFullName);
    // Every tag, ordered by full name.
    std::vector<CBaseTag*> GetDriverTags() const;
    // Deletes every tag (each told first).
    void DeleteAllDriverTags();

    // The root tag's settings; kept (not owned) while the root tag lives.
    virtual void SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config) { m_pTagDatabaseConfig = config; }
    TagDatabaseGlobalConfig const* GetTagDatabaseConfig() const { return m_pTagDatabaseConfig; }

    CZVLocale const& GetServerLocale() const { return m_ServerLocale; }
    void SetServerLocale(CZVLocale const& locale) { m_ServerLocale = locale; }
    CDataFormatSettings const& GetDataFormatSettings() const { return m_FormatSettings; }
    void SetDataFormatSettings(CDataFormatSettings const& settings) { m_FormatSettings = settings; }
    std::string const& GetWorkingFolder() const { return m_WorkingFolder; }
    void SetWorkingFolder(std::string const& folder) { m_WorkingFolder = folder; }

    // One line of a tag's log: into the output log when level is within
    // the driver log level.
    virtual void PrintTagLog(int level, std::string const& line);

private:
    struct CompareNoCase {
        bool operator()(std::string const& a, std::string const& b) const
        {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };
    struct Entry {
        std::unique_ptr<CBaseTag> m_pTag;
        CDriverInstance* m_pInstance;
    };
    using Index = std::map<std::string, Entry, CompareNoCase>;

    Index::iterator FindEntry(CBaseTag const* tag);
    Index::const_iterator FindEntry(CBaseTag const* tag) const;

    CDriverManager& m_Manager;
    DriverHostInformation const* m_pHost;
    CDataFormatSettings m_FormatSettings;
    int m_DriverLogLevel;
    COutputLog* m_pLog;
    CConfigurationLock m_ConfigurationLock;
    Index m_Tags;
    TagDatabaseGlobalConfig const* m_pTagDatabaseConfig = nullptr;
    CZVLocale m_ServerLocale;
    std::string m_WorkingFolder;
};
