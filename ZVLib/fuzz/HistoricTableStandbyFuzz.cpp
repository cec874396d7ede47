// libFuzzer target for the bodies a historic record table exchanges with its
// partner server: the standby's requests, the main's replies and the skip
// functions of both. The first byte picks the reader, the rest is the body.
// Hostile bodies may only be refused (false, or the documented exceptions of
// the skip functions); a crash, a hang, an exception that escapes or a main
// that changes state on a refused reply is a finding.
//
// Build with -DZV_BUILD_FUZZ=ON (clang) and run through CTest, or by hand:
//   build/ZVLib/HistoricTableStandbyFuzz -max_total_time=20 -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "HistoricTable.h"
#include "HistoricTableErrorSummary.h"
#include "OutputLog.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTimestamp.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

unsigned const kRecordSize = 16;

std::string g_Folder;

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(g_Folder, ec);
}

// One folder for the process, removed at exit; each input starts it empty.
std::string const& Folder()
{
    if (g_Folder.empty()) {
        char const* base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zvfuzz-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr)
            std::abort();
        g_Folder = templ;
        std::atexit(RemoveFolder);
    }
    return g_Folder;
}

class Table {
public:
    Table() : m_pTable(new CHistoricTable(ZVFileSystem::GetInstance(), kRecordSize, &m_Summary))
    {
        m_pTable->AddRef();
        m_pTable->InitialiseFromPath(CZVFilePath(Folder()));
    }
    ~Table()
    {
        m_pTable->DeleteAll();
        m_pTable->Release();
    }
    Table(Table const&) = delete;
    Table& operator=(Table const&) = delete;
    CHistoricTable* operator->() const { return m_pTable; }

private:
    HistoricTableErrorSummary m_Summary;
    CHistoricTable* m_pTable;
};

ZV_FUZZ_TARGET(HistoricTableStandbyFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t const selector = data[0];
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, data + 1, unsigned(size - 1));
    COutputLogNull log;
    switch (selector % 4) {
    case 0: {
        Table standby;
        BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
        unsigned added = 0;
        if (standby->StandbyProcessRequest(&log, 69, in, reply, added) && reply.GetTotalDataSize() == 0)
            std::abort();   // an applied request always has a reply
        break;
    }
    case 1: {
        // A main with a file, waiting for the reply to its query.
        Table main;
        CZVTimestamp t;
        t.SetDateAndHHMM(2024, 3, 5, 14, 7);
        unsigned char record[kRecordSize] = {};
        for (int i = 0; i < 8; ++i)
            record[i] = static_cast<unsigned char>(static_cast<unsigned long long>(t.GetValue()) >> (8 * i));
        main->WriteNewRecord(t.GetValue(), record);
        main->FlushRecords(nullptr);
        BinaryOutputBuffer query(BinaryStringLengthNotAllowed);
        if (!main->MainGetNextStandbyRequest(69, query))
            std::abort();
        bool applied = main->MainProcessStandbyReply(&log, 69, in);
        if (applied != main->IsStandbyTransferActive())
            std::abort();   // a refused reply leaves the state as it was
        break;
    }
    default: {
        Table table;
        try {
            if (selector % 4 == 2)
                table->StandbySkipRequest(69, in);
            else
                table->MainSkipStandbyReply(69, in);
        } catch (CBinaryInput::EOFException const&) {
        } catch (std::logic_error const&) {
        }
        break;
    }
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
