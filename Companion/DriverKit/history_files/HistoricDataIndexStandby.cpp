// The standby's copy of the history index: the main sends its index whole
// whenever it changed, then lets each table replicate its files through the
// table's own request/reply exchange, one table per request.
#include "HistoricDataIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "HistoricDataTable.h"
#include "OutputLog.h"
#include "PrefixedLog.h"
#include "ZVLockedRootFolder.h"
#include "ZVScopedLock.h"

namespace {

// The first byte of a request and of its reply, so either side knows whether index or table data
// follows before it reads on.
constexpr uint8_t IndexRequest = 1;
constexpr uint8_t TableRequest = 2;

// A table reference taken under the index's critical section and used
// after it.
struct TableRef {
    uint32_t m_Id = 0;
    CHistoricDataTable* m_pTable = nullptr;
};

void ReleaseAll(std::vector<TableRef>& tables)
{
    for (TableRef& ref : tables)
        ref.m_pTable->Release();
    tables.clear();
}

// Copies the buffered bytes as they are, with no length in front: the receiving table reads on
// from the same stream.
void AppendBuffer(BinaryOutputBuffer const& buffer, CBinaryOutput& out)
{
    std::unique_ptr<unsigned char[]> bytes(buffer.ToByteArray());
    out.Write(bytes.get(), buffer.GetTotalDataSize());
}

} // namespace

bool CHistoricDataIndex::MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out, bool indexMayGo)
{
    std::vector<TableRef> tables;
    {
        CZVScopedLock lock(m_CS);
        // One request at a time: nothing more goes out until a matching reply or
        // MainResetTransferState clears this state.
        if (m_StandbyInFlight != StandbyRequest::None)
            return false;
        if (!m_bStandbyHasIndex || m_nStandbyIndexChangeNumber != m_ChangeNumber) {
            if (!indexMayGo)
                return false;
            out << IndexRequest;
            SaveIndex(out, m_NextId, GetIndexEntries());
            m_StandbyInFlight = StandbyRequest::Index;
            // Remembers the number that was sent, because the index may change before the reply.
            // Sent at 7 and changed to 8 meanwhile, the reply confirms 7, and the next call sees 7
            // against 8 and sends the index again.
            m_nStandbyIndexSentNumber = m_ChangeNumber;
            return true;
        }
        // The tables after the cursor, then those up to it.
        auto const first = m_Attributes.upper_bound(m_nStandbyCursor);
        // With tables 1, 2 and 5 and the cursor at 2, the two calls below collect 5, then 1 and 2.
        // Each table gets a reference, so it outlives the lock even if its tag is removed.
        auto take = [&](auto from, auto to) {
            for (auto it = from; it != to; ++it)
                if (it->second.m_pTable != nullptr) {
                    it->second.m_pTable->AddRef();
                    tables.push_back({it->first, it->second.m_pTable});
                }
        };
        take(first, m_Attributes.end());
        take(m_Attributes.begin(), first);
    }
    // The tables take their own locks: none is asked under the index's.
    for (TableRef const& ref : tables) {
        // A buffer of its own, so that a table with nothing to send leaves no header in out. It
        // takes over out's string length mode because its bytes end up in that stream.
        BinaryOutputBuffer request(out.GetStringLengthMode());
        if (!ref.m_pTable->MainGetNextStandbyRequest(version, request))
            continue;
        out << TableRequest << ref.m_Id;
        AppendBuffer(request, out);
        CZVScopedLock lock(m_CS);
        m_StandbyInFlight = StandbyRequest::Table;
        m_nStandbyInFlightId = ref.m_Id;
        m_nStandbyCursor = ref.m_Id;
        ReleaseAll(tables);
        return true;
    }
    ReleaseAll(tables);
    return false;
}

// Checks the reply against the request in flight under the lock, then hands the rest of the stream
// to the table outside it.
bool CHistoricDataIndex::MainProcessStandbyReply(unsigned short version, CBinaryInput& in)
{
    CHistoricDataTable* table = nullptr;
    bool known = false;
    try {
        uint8_t kind = 0;
        in >> kind;
        CZVScopedLock lock(m_CS);
        StandbyRequest const inFlight = m_StandbyInFlight;
        if (kind == IndexRequest) {
            if (inFlight != StandbyRequest::Index)
                throw std::runtime_error("an index reply without an index request");
            m_StandbyInFlight = StandbyRequest::None;
            m_bStandbyHasIndex = true;
            m_nStandbyIndexChangeNumber = m_nStandbyIndexSentNumber;
            return true;
        }
        if (kind != TableRequest)
            throw std::runtime_error("unknown reply");
        uint32_t id = 0;
        uint8_t knownByte = 0;
        in >> id >> knownByte;
        // Checked before the state is cleared: a reply for another table leaves the real request
        // outstanding.
        if (inFlight != StandbyRequest::Table || id != m_nStandbyInFlightId)
            throw std::runtime_error("a reply for another table");
        // Cleared before the table reads its part, so a table reply that turns out malformed does
        // not hold up the next request.
        m_StandbyInFlight = StandbyRequest::None;
        known = knownByte != 0;
        // The standby lacks the table: its index goes again first.
        if (!known)
            m_bStandbyHasIndex = false;
        auto const found = m_Attributes.find(id);
        if (found != m_Attributes.end() && found->second.m_pTable != nullptr) {
            table = found->second.m_pTable;
            // Keeps the table alive once the lock ends with the try block.
            table->AddRef();
        }
    } catch (std::exception const& e) {
        Log("MainProcessStandbyReply() exception: %s", e.what());
        return false;
    }
    // A table removed meanwhile has nobody to tell.
    if (table == nullptr)
        return true;
    bool ok = true;
    if (known)
        ok = table->MainProcessStandbyReply(m_pLog, version, in);
    else
        table->MainResetTransferState();
    table->Release();
    return ok;
}

void CHistoricDataIndex::MainResetTransferState()
{
    Log("Reset Transfer State");
    std::vector<TableRef> tables;
    {
        CZVScopedLock lock(m_CS);
        m_StandbyInFlight = StandbyRequest::None;
        m_bStandbyHasIndex = false;
        // Ids start at 1, so a cursor of 0 makes the next round begin with the lowest id.
        m_nStandbyCursor = 0;
        for (auto& [id, a] : m_Attributes)
            if (a.m_pTable != nullptr) {
                a.m_pTable->AddRef();
                tables.push_back({id, a.m_pTable});
            }
    }
    for (TableRef const& ref : tables)
        ref.m_pTable->MainResetTransferState();
    ReleaseAll(tables);
}

void CHistoricDataIndex::EmptyTableFolder(uint32_t id)
{
    CZVFilePath const folder = GetHistoricTablePath(id);
    if (!ZVLockedRootFolder::MayWrite(folder.GetPathCStr()))
        return;
    int const dir = open(folder.GetPathCStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (dir < 0)
        return;
    std::vector<std::string> names;
    // closedir also closes the descriptor given to fdopendir; the duplicate keeps dir open for the
    // unlinkat calls. The names are gathered first, so that no file is removed while the folder is
    // being read.
    if (DIR* entries = fdopendir(dup(dir))) {
        while (dirent* entry = readdir(entries))
            names.emplace_back(entry->d_name);
        closedir(entries);
    }
    // Relative to the folder opened without following a link: a link put in
    // place of the folder leads nowhere. Sub-folders (and "." and "..")
    // refuse the unlink and stay.
    for (std::string const& name : names)
        unlinkat(dir, name.c_str(), 0);
    close(dir);
}

void CHistoricDataIndex::StandbyApplyIndex(uint32_t nextId, std::vector<IndexEntry> const& entries)
{
    std::set<uint32_t> kept;
    for (IndexEntry const& entry : entries) {
        kept.insert(entry.m_Id);
        auto found = m_Attributes.find(entry.m_Id);
        // A table's record size follows its type, so a changed type cannot go on in the old table:
        // LREAL records take 11 + 8 = 19 bytes, INT records 11 + 2 = 13. An entry whose table
        // could not be opened earlier is made anew here too, which tries the opening again.
        if (found != m_Attributes.end() &&
            (found->second.m_Type != entry.m_Type || found->second.m_pTable == nullptr)) {
            if (found->second.m_pTable != nullptr)
                found->second.m_pTable->Release();
            m_Attributes.erase(found);
            found = m_Attributes.end();
        }
        if (found == m_Attributes.end()) {
            // Whatever an earlier history left under this id is not the
            // main's: the table's copy starts from nothing.
            EmptyTableFolder(entry.m_Id);
            HistoricTagAttributes attributes;
            attributes.m_Type = entry.m_Type;
            // May be null; the entry stays all the same, and requests for this table are answered
            // as unknown.
            attributes.m_pTable = OpenTable(entry.m_Id, entry.m_Type);
            found = m_Attributes.emplace(entry.m_Id, std::move(attributes)).first;
        }
        HistoricTagAttributes& a = found->second;
        a.m_Source = entry.m_Name;
        a.m_SampleCount = entry.m_SampleCount;
        a.m_Scale = entry.m_Scale;
        a.m_ValueExpression = entry.m_ValueExpression;
    }
    // Ids the main did not send lose the index's table reference and their entry; their folders
    // are not touched here.
    for (auto it = m_Attributes.begin(); it != m_Attributes.end();) {
        if (kept.count(it->first) != 0) {
            ++it;
            continue;
        }
        if (it->second.m_pTable != nullptr)
            it->second.m_pTable->Release();
        it = m_Attributes.erase(it);
    }
    // Rebuilt whole, because names may have moved between ids: if A was 1 and B was 2 and they are
    // now swapped, both keys must change together.
    m_Names.clear();
    for (IndexEntry const& entry : entries)
        m_Names[entry.m_Name] = entry.m_Id;
    // Never lowered, so that ids already given out here are not used again: 20 here and 15 from
    // the main leaves 20.
    m_NextId = std::max(m_NextId, nextId);
    ++m_ChangeNumber;
    SaveIndexFile();
}

bool CHistoricDataIndex::StandbyProcessUpdate(unsigned short version, CBinaryInput& in, CBinaryOutput& out,
                                              unsigned& records)
{
    ChangeNotice notice(*this);
    records = 0;
    CHistoricDataTable* table = nullptr;
    try {
        uint8_t kind = 0;
        in >> kind;
        if (kind == IndexRequest) {
            // Read whole (and checked) before anything of it is applied.
            uint32_t nextId = 0;
            std::vector<IndexEntry> entries;
            LoadIndex(in, nextId, entries);
            // Every type is checked before the lock is taken, so one entry without a record size
            // rejects the whole index and changes nothing.
            for (IndexEntry const& entry : entries)
                if (GetHistoricRecordSize(entry.m_Type) == 0)
                    throw std::runtime_error("a type history cannot store");
            CZVScopedLock lock(m_CS);
            StandbyApplyIndex(nextId, entries);
            out << IndexRequest;
            return true;
        }
        if (kind != TableRequest)
            throw std::runtime_error("unknown request");
        uint32_t id = 0;
        in >> id;
        {
            CZVScopedLock lock(m_CS);
            auto const found = m_Attributes.find(id);
            if (found != m_Attributes.end() && found->second.m_pTable != nullptr) {
                table = found->second.m_pTable;
                table->AddRef();
            }
        }
        if (table == nullptr) {
            // An unknown table is a valid answer, not a failure: the 0 makes the main send its
            // index again and start that table over.
            out << TableRequest << id << uint8_t(0);
            return true;
        }
        // Held back until the table accepts the request, so a malformed one leaves out without a
        // partial reply.
        BinaryOutputBuffer reply(out.GetStringLengthMode());
        bool const ok = table->StandbyProcessRequest(m_pLog, version, in, reply, records);
        table->Release();
        // Cleared so that the handler below does not release the same reference again when the
        // next check throws.
        table = nullptr;
        if (!ok)
            throw std::runtime_error("malformed table request");
        out << TableRequest << id << uint8_t(1);
        AppendBuffer(reply, out);
        return true;
    } catch (std::exception const& e) {
        // Still set only when an exception came while the reference was held, such as from the
        // table's own processing.
        if (table != nullptr)
            table->Release();
        Log("StandbyProcessUpdate() exception: %s", e.what());
        return false;
    }
}
