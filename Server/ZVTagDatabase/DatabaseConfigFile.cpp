// The configuration file "Server.zvdbc": the version, the root's properties
// and the tag records of the whole tree. It has no header or checksum, so a
// save goes through a temporary file that is committed only when every byte
// was written, and a load that fails leaves the bare root behind.
#include "Database.h"

#include "BinaryInputFile.h"
#include "BinaryOutputFile.h"
#include "ConfigurationLock.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "TagDatabaseModule.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVObjPropertyType.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Forwards every write and remembers the first one that failed: the
// stream's operators drop the answer of each write.
class CheckedOutput : public CBinaryOutput {
public:
    explicit CheckedOutput(CBinaryOutput& target) : CBinaryOutput(target.GetStringLengthMode()), m_Target(target) {}

    bool Write(void const* data, unsigned n) override
    {
        if (!m_bFailed && !m_Target.Write(data, n))
            m_bFailed = true;
        return !m_bFailed;
    }
    bool Failed() const { return m_bFailed; }

private:
    CBinaryOutput& m_Target;
    bool m_bFailed = false;
};

std::string ErrorText(CZVError const& error)
{
    char text[256] = {};
    error.GetLastErrorString(text, sizeof text);
    return text;
}

} // namespace

std::string CDatabase::GetConfigurationFilePath() const
{
    return GetWorkingFilePath("Server.zvdbc");
}

bool CDatabase::SaveDatabaseConfiguration()
{
    PrintLog("Saving database instance...");
    CZVFilePath const path(GetConfigurationFilePath());
    CBinaryOutputFile file(m_pFileSystem, BinaryStringLength7Bit);
    auto const failed = [&] {
        std::string reason = ErrorText(file);
        if (reason.empty())
            reason = "not written";
        LogOrNull().PrintError("Could not write file: %s", path.GetPath().c_str());
        LogOrNull().PrintError("*** %s", reason.c_str());
        NoteSaveOutcome(path.GetPath(), reason);
    };
    if (!file.OpenTransacted(path)) {
        failed();
        return false;
    }
    m_bConfigurationModified = false;
    CheckedOutput out(file);
    SaveDatabaseConfig(out);
    if (out.Failed()) {
        failed();
    } else if (file.CloseAndCommitTransactedFile(&LogOrNull())) {
        NoteSaveOutcome(path.GetPath(), std::string());
        return true;
    } else {
        failed();
    }
    // Nothing half-written is ever committed: the old file stays, the
    // temporary one goes and the next save tries again.
    file.CloseFile();
    CZVFilePath temporary(path);
    temporary.AppendName("Temp");
    temporary.EraseFile();
    m_bConfigurationModified = true;
    return false;
}

void CDatabase::SaveDatabaseConfig(CBinaryOutput& out)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    unsigned int const version = m_ConfigurationVersion;
    out << version;
    SaveProperties(version, out);
    SaveContents(version, out);
}

void CDatabase::ClearConfiguration()
{
    m_AlarmManager.ClearTags();
    DeleteAllChildren();
    // The data tables of the tags dropped leave SQL with them.
    m_pDataTableSource->ProcessTagDatabaseShutdown();
    ClearTagIds();
    m_LastTagId = 0;
    COutputLogNull discard;
    CErrorLog errors(&discard);
    for (auto const& field : GetDynamicFields())
        field->SetPropertyValue(field->GetPropertyType()->GetDefaultValue(), errors);
    LookupLinkedFolder();
    ClearLocalProperties();
    m_ConfigurationVersion = kDatabaseVersion;
}

void CDatabase::LoadDatabaseConfig(CBinaryInput& in)
{
    ClearConfiguration();
    m_MissingTagTypes.clear();
    try {
        unsigned int version = 0;
        in >> version;
        // The file has no header: a version this server does not read means
        // the bytes are no configuration at all (reading on at such a version
        // can even "succeed" with an empty tree).
        if (version < kOldestTextVersion || version > kDatabaseVersion)
            throw std::runtime_error("Invalid configuration version " + std::to_string(version));
        m_ConfigurationVersion = version;
        LoadProperties(version, in);
        LoadContents(version, in);
        UpdateParentFolder(std::string());
        LinkFoldersToTemplates(false);
        BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
        BuildLoadedTagsBelow(*this);
    } catch (...) {
        ClearConfiguration();
        throw;
    }
}

void CDatabase::BuildLoadedTagsBelow(CDatabaseTagFolder& folder)
{
    folder.ForEachChild([this](CDatabaseTag& tag) {
        try {
            tag.BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
        } catch (std::exception const&) {
            tag.GetTagConfigurationAndData().AllocateData(nullptr, 0);
        }
        if (!tag.IsTemplateTag())
            m_AlarmManager.AddNewTag(&tag);
        if (tag.IsFolder())
            BuildLoadedTagsBelow(static_cast<CDatabaseTagFolder&>(tag));
    });
}

unsigned int CDatabase::LoadConfigurationFromBinaryFile(CZVFilePath const& path)
{
    m_ConfigurationReadError.clear();
    m_MissingTagTypes.clear();
    CBinaryInputFile in(BinaryStringLength7Bit);
    // A file that is there but cannot be read is no missing file: the
    // caller must not start without it (and later save over it).
    auto const unreadable = [&] {
        m_ConfigurationReadError = ErrorText(in);
        m_State = StateFileUnreadable;
        LogOrNull().PrintError("...configuration file cannot be read: %s", m_ConfigurationReadError.c_str());
        return LoadUnreadable;
    };
    if (!in.OpenBinaryFile(path)) {
        if (in.GetLastError() != ENOENT)
            return unreadable();
        m_State = StateFileNotFound;
        PrintLog("...configuration file not found");
        return LoadNotFound;
    }
    try {
        LoadDatabaseConfig(in);
    } catch (std::exception const&) {
        // A read that failed (not one past the end) is an I/O error.
        if (in.GetLastError() != 0)
            return unreadable();
        m_State = StateFileNotValid;
        PrintLog("...configuration file exists, but was not in the correct format.");
        LogSimpleEvent(kEventSeverity, kEventCategory, g_TagDatabaseModule, 924, path.GetPath().c_str());
        return LoadNotValid;
    }
    if (!m_MissingTagTypes.empty())
        return RefuseLoadForMissingTagTypes();
    PrintLog("...configuration loaded.");
    return LoadLoaded;
}

unsigned int CDatabase::RefuseLoadForMissingTagTypes()
{
    std::string types;
    for (std::string const& type : m_MissingTagTypes)
        types += (types.empty() ? "" : ", ") + type;
    m_State = StateTagTypesMissing;
    LogOrNull().PrintError("...configuration holds tags of types no loaded driver plug-in registers: %s", types.c_str());
    return LoadTagTypesMissing;
}

bool CDatabase::InitialiseDatabaseInstance(char const* description, CZVFilePath const& file, bool autoUpgrade)
{
    PrintLog("Initialise database from '%s'...", description != nullptr ? description : "");
    PrintLog("Load configuration");
    PrintLog("    Configuration File = '%s'", file.GetPath().c_str());
    PrintLog("    AutoUpgrade = %s", autoUpgrade ? "True" : "False");
    // The load replaces the tree under the run-time tags.
    if (m_State.load() == StateRunning) {
        PrintLog("***** Request to load a configuration while running");
        return false;
    }
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    if (m_HistoricDataStore.GetFolder().GetPath() != m_Parameters.m_HistoricDataFolder)
        m_HistoricDataStore.InitialiseHistoricDataStore(CZVFilePath(m_Parameters.m_HistoricDataFolder));
    unsigned int result = 0;
    if (file.IsFileOfType("zvdbc")) {
        result = LoadConfigurationFromBinaryFile(file);
    } else {
        result = LoadConfigurationFromTextFile(file);
    }
    if (result != 2)
        return false;
    // The loaded tree's history and tag types make the SQL catalog.
    HandleChangeInHistoricDataIndex();
    SetupSqlDataSourceList();
    m_StartTime = CZVTimestamp::UTCNow();
    m_State = StateStopped;
    LogSimpleEvent(kEventSeverity, kEventCategory, g_TagDatabaseModule, 925);
    return true;
}

void CDatabase::CleanDirectory(CZVFilePath const& folder)
{
    PrintLog("CleanDirectory '%s'...", folder.GetPath().c_str());
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.GetPath().c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string const name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (std::string const& name : names) {
        CZVFilePath entry(folder);
        entry.AppendFileName(name);
        std::string const& path = entry.GetPath();
        // lstat: a link is an entry of its own, never the folder it names.
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            if (name[0] == '.')
                continue;
            CleanDirectory(entry);
            if (rmdir(path.c_str()) == 0)
                PrintLog("Deleted: %s", path.c_str());
            else
                PrintLog("*** EraseDirectory( '%s' ) failed", path.c_str());
            continue;
        }
        if (unlink(path.c_str()) == 0) {
            PrintLog("Deleted: %s", path.c_str());
        } else {
            char text[80] = {};
            strncpy(text, std::strerror(errno), sizeof text - 1);
            PrintLog("*** EraseFile( '%s' ) failed", path.c_str());
            PrintLog("*** %s", text);
        }
    }
}
