// The database's side of the main/standby transfer. The main server's state
// manager asks for batches (the hierarchy, then configuration and data
// changes until none is left) and feeds the standby's replies back; the
// standby applies each batch to its own tree. Tags write and read their own
// records; this file frames them, walks the id index and settles the
// modified states.
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagVisitors.h"

#include "AlarmSequenceGenerator.h"
#include "BaseTagAlarm.h"
#include "BaseTagDataPoint.h"
#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "ConfigurationLock.h"
#include "DataStateFile.h"
#include "ErrorLog.h"
#include "HistoricDataIndex.h"
#include "OutputLog.h"
#include "MetadataTagType.h"
#include "ZVSecureWString.h"
#include "ZVRandomGenerator.h"
#include "ZVObjPropertyTypePassword.h"
#include "PasswordValue.h"
#include "PasswordMasterKey.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "StandbyTagPlaces.h"
#include "UserDefinedDataTable.h"

#include <exception>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Reads the next tag id of a batch or reply; false at the end marker.
bool ReadNextId(CBinaryInput& in, uint32_t& id)
{
    in >> id;
    return id != CDatabase::kStandbyEndMarker;
}

} // namespace

void CDatabase::MarkConfigurationForTransfer()
{
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    m_HierarchyState.SetModified();
    // A new session may be with another standby, or one restarted with
    // another key: what it says of the passwords is news again.
    m_PartnerPasswordsNotOpened = 0;
    DatabaseTagOperationStandyMarkForTransfer mark;
    ForEachDriverTag(mark, false);
}

namespace {

// Marks whole each tag the standby would place anew: an id it has not been
// sent, or one sent under another type or full name. The standby makes a
// tag of a name it does not hold with nothing but its type, so without this
// a renamed or moved tag would reach it without its properties, values and
// table rows.
class DatabaseTagOperationMarkReplacedForStandby : public DatabaseTagOperation {
public:
    DatabaseTagOperationMarkReplacedForStandby(std::map<int, std::string> const& sent,
                                               std::map<int, std::string>& placed)
        : m_Sent(sent), m_Placed(placed)
    {
    }
    void DoOperation(CDatabaseTag* tag, bool) override
    {
        std::string place = tag->GetMetadataTagType()->GetTypeName() + "\n" + tag->GetFullName();
        auto const found = m_Sent.find(tag->GetHostObjectId());
        if (found == m_Sent.end() || found->second != place) {
            tag->MainMarkForStandbyTransfer();
            if (UserDefinedDataTable* table = tag->GetUserDefinedDataTable())
                table->MainResetTransferState();
        }
        m_Placed.emplace(tag->GetHostObjectId(), std::move(place));
    }

private:
    std::map<int, std::string> const& m_Sent;
    std::map<int, std::string>& m_Placed;
};

} // namespace

void CDatabase::SaveDatabaseHierarchyForMerge(unsigned short version, CBinaryOutput& out)
{
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    std::map<int, std::string> placed;
    DatabaseTagOperationMarkReplacedForStandby mark(m_HierarchySent, placed);
    ForEachDriverTag(mark, false);
    m_HierarchySent = std::move(placed);
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    GetChildren(count, children);
    std::unique_ptr<CDatabaseTag*[]> const owned(children);
    out << static_cast<uint32_t>(count);
    for (unsigned int i = 0; i < count; ++i)
        children[i]->SaveTagHierarchy(version, out);
    m_HierarchyState.SetTransferStarted();
}

void CDatabase::SaveDatabaseHierarchyForMergeCompleted(bool ok)
{
    m_HierarchyState.SetTransferComplete(ok);
}

bool CDatabase::SaveConfigurationChanges(unsigned short version, int& cursor, BinaryOutputBuffer& buffer)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    buffer << static_cast<uint32_t>(kDatabaseVersion);
    bool wrote = false;
    for (auto it = m_TagIds.upper_bound(cursor); it != m_TagIds.end(); ++it) {
        if (it->second->MainSaveConfigChangesForStandbyTransfer(kDatabaseVersion, version, buffer))
            wrote = true;
        cursor = it->first;
        if (buffer.GetTotalDataSize() >= kStandbyBatchBytes)
            break;
    }
    buffer << kStandbyEndMarker;
    return wrote;
}

bool CDatabase::IsTagConfigurationOnStandby(int id)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* tag = FindTagById(id);
    return tag != nullptr && tag->IsConfigurationOnStandby();
}

bool CDatabase::SaveDataChanges(unsigned short version, int& cursor, BinaryOutputBuffer& buffer)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    bool wrote = false;
    for (auto it = m_TagIds.upper_bound(cursor); it != m_TagIds.end(); ++it) {
        if (it->second->MainSaveDataChangesForStandbyTransfer(version, buffer))
            wrote = true;
        cursor = it->first;
        if (buffer.GetTotalDataSize() >= kStandbyBatchBytes)
            break;
    }
    buffer << kStandbyEndMarker;
    m_TagManager.GetAlarmSequenceGenerator().SaveGeneratorState(buffer);
    return wrote;
}

void CDatabase::SaveConfigurationChangesCompleted(unsigned short, CBinaryInput& reply)
{
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    bool refused = false;
    try {
        uint32_t id = 0;
        while (ReadNextId(reply, id)) {
            bool applied = false;
            reply >> applied;
            refused = refused || !applied;
            if (CDatabaseTag* tag = FindTagById(static_cast<int>(id)))
                tag->MainCompleteStandbyConfigTransfer(applied);
        }
        if (!reply.IsEOF()) {
            uint32_t notOpened = 0;
            std::string first;
            reply >> notOpened >> first;
            ReportPasswordsTheStandbyCannotOpen(notOpened, first);
        }
    } catch (std::exception const& failure) {
        PrintLog("SaveConfigurationChangesCompleted() exception: %s", failure.what());
    }
    // Another pass follows for what the standby refused.
    if (refused)
        m_ConfigState.SetModified();
}

void CDatabase::ReportPasswordsTheStandbyCannotOpen(unsigned count, std::string const& first)
{
    // The standby would find out only once it takes over, when its drivers
    // cannot log on: said here, where the operator of the pair looks.
    if (count == m_PartnerPasswordsNotOpened)
        return;
    m_PartnerPasswordsNotOpened = count;
    if (count != 0)
        LogOrNull().PrintError("*** The standby server cannot decrypt %u password(s) sent to it (the first: '%s'): "
                               "its password key is not this server's. Stop both servers and copy this server's "
                               "Security/%s into the standby's Security folder",
                               count, first.c_str(), PasswordMasterKey::KeyFileName);
    else
        LogOrNull().Print("The standby server now decrypts every password sent to it");
}

void CDatabase::SaveDataChangesCompleted(unsigned short, CBinaryInput& reply)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    try {
        uint32_t id = 0;
        while (ReadNextId(reply, id)) {
            bool applied = false;
            reply >> applied;
            if (CDatabaseTag* tag = FindTagById(static_cast<int>(id)))
                tag->MainCompleteStandbyDataTransfer(applied);
        }
    } catch (std::exception const& failure) {
        PrintLog("SaveDataChangesCompleted() exception: %s", failure.what());
    }
}

bool CDatabase::MergeDatabaseHierarchy(unsigned short version, CBinaryInput& in)
{
    PrintLog("MergeDatabaseHierarchy()");
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    m_bMergeMatchesTagIds = m_bTagIdsFromMain;
    // Once the ids are the main's, a tag the main renamed or moved keeps its
    // configuration, values, rows, files and history here as it does there
    // (made anew, it would hold nothing but its type until the main's next
    // transfers, and a take-over before them would serve it so).
    std::unique_ptr<StandbyTagPlaces> places;
    if (m_bMergeMatchesTagIds)
        places = std::make_unique<StandbyTagPlaces>(*this, m_TagIds);
    // The main server's ids replace the standby's own: none of these may
    // keep an id the main server gives to another tag.
    ClearTagIds();
    m_AlarmManager.ClearTags();
    bool ok = true;
    try {
        MergeTagHierarchy(version, in, places.get());
    } catch (std::exception const& failure) {
        PrintLog("MergeDatabaseHierarchy() exception: %s", failure.what());
        ok = false;
    }
    if (places != nullptr && !ok) {
        places->DropSetAside();
        RebuildTagIdIndex();
    }
    places.reset();
    m_bTagIdsFromMain = ok;
    m_bMergeMatchesTagIds = false;
    // The standby's configuration is the main's from now on: saved as an
    // edit's would be.
    m_bConfigurationModified = true;
    // Whatever the merge kept: names (a merge that completed set them),
    // links, blocks and the alarm index follow the tree as it now is.
    if (!ok)
        UpdateParentFolder(std::string());
    LinkFoldersToTemplates(false);
    COutputLogNull discard;
    CErrorLog errors(&discard);
    DatabaseTagOperationCreateTagConfigurationAndData build(this, errors);
    ForEachDriverTag(build, false);
    return ok;
}

bool CDatabase::LoadConfigurationChanges(unsigned short version, CBinaryInput& in, CBinaryOutput& reply)
{
    PrintLog("LoadConfigurationChanges()");
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    bool ok = true;
    // Set while a record's id is in the reply without its result: a record
    // that breaks off is reported as not applied, so the reply stays whole.
    bool open = false;
    try {
        uint32_t senderVersion = 0;
        in >> senderVersion;
        uint32_t id = 0;
        while (ReadNextId(in, id)) {
            reply << id;
            open = true;
            bool applied = false;
            CDatabaseTag* tag = FindTagById(static_cast<int>(id));
            if (tag == nullptr) {
                CDatabaseTag::StandbyTransferSkipConfigChanges(version, in);
            } else {
                applied = tag->StandbyTransferLoadConfigChanges(senderVersion, version, in);
                // A data table's copy is known to the data-table source
                // under its tag's id, so that its updates find it.
                tag->SetupAndConfigureUserDefinedTable();
                if (senderVersion < kDatabaseVersion) {
                    DatabaseTagOperationChangeTagVersion change(this, std::string(), senderVersion, kDatabaseVersion);
                    tag->ForEachDriverTag(change, tag->IsTemplateTag());
                }
            }
            reply << applied;
            open = false;
        }
    } catch (std::exception const& failure) {
        PrintLog("Exception merging config changes: %s", failure.what());
        ok = false;
    }
    if (open)
        reply << false;
    reply << kStandbyEndMarker;
    m_bConfigurationModified = true;
    ReportPasswordsTheKeyCannotOpen();
    reply << static_cast<uint32_t>(m_PasswordsNotOpened) << m_FirstPasswordNotOpened;
    HandleChangeInHistoricDataIndex();
    return ok;
}

bool CDatabase::LoadDataChanges(unsigned short version, CBinaryInput& in, CBinaryOutput& reply)
{
    PrintLog("LoadDataChanges()");
    CConfigurationWriteLock lock(m_TagManager.GetConfigurationLock());
    bool ok = true;
    bool open = false;
    try {
        uint32_t id = 0;
        while (ReadNextId(in, id)) {
            reply << id;
            open = true;
            bool applied = false;
            if (CDatabaseTag* tag = FindTagById(static_cast<int>(id)))
                applied = tag->StandbyTransferLoadDataChanges(version, in);
            else
                CDatabaseTag::StandbyTransferSkipDataChanges(version, in);
            reply << applied;
            open = false;
        }
        m_TagManager.GetAlarmSequenceGenerator().LoadGeneratorState(in);
    } catch (std::exception const& failure) {
        PrintLog("LoadDataChanges() exception: %s", failure.what());
        ok = false;
    }
    if (open)
        reply << false;
    reply << kStandbyEndMarker;
    // Blocks applied before a malformed record count as well: they are newer
    // than anything the data file holds.
    m_bHoldsDataFromMain = true;
    return ok;
}

CDatabase::ReceivedDataBlocks CDatabase::TakeReceivedDataBlocks()
{
    struct Take : DatabaseTagOperation {
        ReceivedDataBlocks blocks;
        void DoOperation(CDatabaseTag* tag, bool inTemplate) override
        {
            if (!inTemplate && tag != tag->GetDatabase())
                blocks.emplace(tag->GetFullName(), tag->GetTagConfigurationAndData().GetData().GetData());
        }
    } take;
    ForEachDriverTag(take, false);
    return std::move(take.blocks);
}

void CDatabase::ReportPasswordsTheKeyCannotOpen()
{
    // The passwords come encrypted under the main server's key: a standby
    // whose key is another cannot open them, and its drivers would fail
    // only once it takes over. Said now, once for each count.
    struct Count : DatabaseTagOperation {
        PasswordMasterKey const* key;
        unsigned count = 0;
        std::string first;
        explicit Count(PasswordMasterKey const* k) : key(k) {}
        void DoOperation(CDatabaseTag* tag, bool) override
        {
            MetadataTagType const* type = tag->GetMetadataTagType();
            if (type == nullptr)
                return;
            for (CZVObjPropertyType const* property : type->GetProperties()) {
                if (dynamic_cast<CZVObjPropertyTypePassword const*>(property) == nullptr)
                    continue;
                std::string text;
                tag->GetPropertyValue(CDatabaseTag::kDatabaseVersion, property->GetName().c_str(), text);
                PasswordValue value;
                CZVSecureWString clear;
                bool const opened = key != nullptr && value.SetFromBase64String(text) &&
                                    value.GetPassword(*key, clear) == PasswordValue::PasswordOK;
                ZVRandomGenerator::ClearMemory(text.data(), static_cast<unsigned>(text.size()));
                if (text.empty() || opened)
                    continue;
                if (count++ == 0)
                    first = tag->GetFullName() + "." + property->GetName();
            }
        }
    } count(m_TagManager.GetPasswordMasterKey());
    ForEachDriverTag(count, false);
    m_FirstPasswordNotOpened = count.first;
    if (count.count == m_PasswordsNotOpened)
        return;
    m_PasswordsNotOpened = count.count;
    if (count.count != 0)
        LogOrNull().PrintError("*** %u password(s) sent by the main server (the first: '%s') cannot be decrypted with "
                               "this server's password key: stop both servers and copy the main server's "
                               "Security/%s into this server's Security folder",
                               count.count, count.first.c_str(), PasswordMasterKey::KeyFileName);
}

std::string CDatabase::GetReceivedDataFilePath() const
{
    return GetWorkingFilePath("ReceivedData.zvdat");
}

bool CDatabase::SaveReceivedData()
{
    if (m_State.load() != StateStopped || !m_bHoldsDataFromMain.load())
        return false;
    // The blocks as they are, not what a run-time tag would save of them:
    // the start that reads them gives them to the run-time tags as a
    // take-over does.
    ReceivedDataBlocks blocks;
    {
        CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
        blocks = TakeReceivedDataBlocks();
    }
    uint16_t const version = DataStateFile::TranslateProductVersionToDataStateVersion(kDatabaseVersion);
    std::string const path = GetReceivedDataFilePath();
    CDataStateFileWriter writer;
    bool saved = writer.Begin(CZVFilePath(path), version, static_cast<uint32_t>(blocks.size() + 2), LogOrNull());
    if (saved) {
        writer.WriteRecord("", AlarmSequenceGenerator::RecordTypeName, [&](CBinaryOutput& out) {
            m_TagManager.GetAlarmSequenceGenerator().SaveGeneratorState(out);
        });
        // The main server's generation with the blocks it came with.
        writer.WriteRecord("", CTagManager::ConfirmedGenerationRecordType,
                           [&](CBinaryOutput& out) { m_TagManager.SaveConfirmedGenerationRecord(out); });
        for (auto const& [name, block] : blocks)
            if (!writer.WriteRecord(name, ReceivedBlockRecordType, block.data(), static_cast<uint32_t>(block.size())))
                break;
        saved = writer.Commit(LogOrNull());
    }
    // The files hold the main's work as far as this save.
    if (saved)
        m_TagManager.StoreGenerationAsSaved();
    // A standby's failed save is reported as a main's is.
    NoteSaveOutcome(path, saved ? std::string() : std::string("not written (the log gives the reason)"));
    return saved;
}

CDatabase::ReceivedDataFile CDatabase::LoadReceivedDataFile(ReceivedDataBlocks& blocks)
{
    CZVFilePath const path(GetReceivedDataFilePath());
    if (!path.FileExists())
        return ReceivedDataFile::Missing;
    struct Sink : CDataStateRecordSink {
        CDatabase& database;
        ReceivedDataBlocks& blocks;
        Sink(CDatabase& d, ReceivedDataBlocks& b) : database(d), blocks(b) {}
        void LoadRecord(std::string const& fullName, std::string const& typeName, uint16_t,
                        CBinaryInput& in) override
        {
            if (fullName.empty() && typeName == AlarmSequenceGenerator::RecordTypeName) {
                database.m_TagManager.GetAlarmSequenceGenerator().LoadGeneratorState(in);
                return;
            }
            if (fullName.empty() && typeName == CTagManager::ConfirmedGenerationRecordType) {
                database.m_TagManager.LoadConfirmedGenerationRecord(in);
                return;
            }
            std::vector<uint8_t> block;
            uint8_t byte = 0;
            while (!in.IsEOF()) {
                in >> byte;
                block.push_back(byte);
            }
            blocks[fullName] = std::move(block);
        }
    } sink(*this, blocks);
    PrintLog("Data received from the main server while standby: \"%s\"", path.GetPath().c_str());
    if (CDataStateFileReader::Load(path, sink, LogOrNull()))
        return ReceivedDataFile::Loaded;
    blocks.clear();
    // A damaged file is set aside before the next data save would remove it.
    CZVFilePath file(path), kept;
    if (file.KeepAsCorrupt(kept))
        LogOrNull().PrintWarning("The file '%s' of data received as standby did not load; it is kept as '%s' and the "
                                 "tags start without saved values ('%s' is older than what it held and is not loaded)",
                                 file.GetPathCStr(), kept.GetPathCStr(), GetDataFilePath().c_str());
    else
        LogOrNull().PrintError("The file '%s' of data received as standby did not load and cannot be set aside; the "
                               "tags start without saved values",
                               file.GetPathCStr());
    return ReceivedDataFile::Damaged;
}

uint64_t CDatabase::LoadSavedConfirmedGeneration()
{
    if (m_State.load() != StateStopped || m_bHoldsDataFromMain.load())
        return m_TagManager.GetConfirmedGeneration();
    // The generation file is written as each change is confirmed; the
    // values files hold the generation of their last save, up to 30 s
    // older (a crash loses the values since, not the changes of the tree
    // and the tag files, which are on disk before they are answered).
    uint64_t stored = 0;
    uint64_t storedCommonPoint = 0;
    if (LoadStoredGeneration(stored, storedCommonPoint)) {
        m_TagManager.SetGenerationFromStore(stored, storedCommonPoint);
        return stored;
    }
    // Only the generation's record is read; the tags' records are skipped.
    struct Sink : CDataStateRecordSink {
        uint64_t generation = 0;
        uint64_t commonPoint = 0;
        void LoadRecord(std::string const& fullName, std::string const& typeName, uint16_t,
                        CBinaryInput& in) override
        {
            if (!fullName.empty() || typeName != CTagManager::ConfirmedGenerationRecordType)
                return;
            generation = static_cast<uint64_t>(in.ReadInt64());
            commonPoint = in.IsEOF() ? 0 : static_cast<uint64_t>(in.ReadInt64());
        }
    } sink;
    COutputLogNull quiet;
    CZVFilePath const received(GetReceivedDataFilePath());
    CZVFilePath const data(GetDataFilePath());
    CZVFilePath const& path = received.FileExists() ? received : data;
    if (!path.FileExists() || !CDataStateFileReader::Load(path, sink, quiet)) {
        sink.generation = 0;
        sink.commonPoint = 0;
    }
    m_TagManager.SetConfirmedGeneration(sink.generation);
    m_TagManager.SetCommonPoint(sink.commonPoint);
    return sink.generation;
}

bool CDatabase::HoldsTags()
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    return m_TagIds.size() > 1;
}

void CDatabase::RemoveReceivedDataFile()
{
    CZVFilePath path(GetReceivedDataFilePath());
    if (path.FileExists())
        path.EraseFile();
}

void CDatabase::LoadStateFromReceivedDataBlocks(ReceivedDataBlocks const& blocks)
{
    PrintLog("Data received from the main server kept: \"%s\" not loaded", GetDataFilePath().c_str());
    // Data points and alarm tags take their state from their blocks; other
    // run-time tags start as without a file.
    uint16_t const version = DataStateFile::TranslateProductVersionToDataStateVersion(kDatabaseVersion);
    BinaryOutputBuffer record(BinaryStringLength7Bit);
    unsigned int loaded = 0;
    unsigned int alarms = 0;
    for (auto const& [name, block] : blocks) {
        CBaseTag* const tag = m_TagManager.FindDriverTag(name);
        if (auto* const alarm = dynamic_cast<CBaseTagAlarm*>(tag)) {
            // The alarm's record with its acknowledgement and sequence
            // number: evaluating the source again would raise it anew.
            try {
                if (alarm->LoadTagStateFromDataBlock(version, block))
                    ++alarms;
            } catch (std::exception const& failure) {
                PrintLog("State of tag '%s' not taken from its block: %s", name.c_str(), failure.what());
            }
            continue;
        }
        auto* const point = dynamic_cast<CBaseTagDataPoint*>(tag);
        if (point == nullptr || block.size() != point->GetLocalCopy().size())
            continue;
        // The record a data point keeps in the data file is its block's size
        // and bytes: the tag's own load applies its rules (an initial value
        // on every start, blink colours).
        record.Clear();
        record << static_cast<unsigned int>(block.size());
        record.Write(block.data(), static_cast<unsigned int>(block.size()));
        std::unique_ptr<unsigned char[]> const bytes(record.ToByteArray());
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), record.GetTotalDataSize());
        try {
            point->LoadTagState(version, in);
            ++loaded;
        } catch (std::exception const& failure) {
            PrintLog("State of tag '%s' not taken from its block: %s", name.c_str(), failure.what());
        }
    }
    PrintLog("  %u data points and %u alarm tags took the main server's data", loaded, alarms);
}

bool CDatabase::LoadUserDataTableUpdates(unsigned short version, CBinaryInput& in, CBinaryOutput& reply)
{
    if (m_pDataTableSource == nullptr) {
        reply << kStandbyEndMarker;
        return false;
    }
    return m_pDataTableSource->StandbyProcessUpdate(m_pOutputLog, version, in, reply);
}
