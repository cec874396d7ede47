/*
 * Checks that a queue of files waiting for transfer comes back from its tag file. Each test fills
 * the "PendingWrites" tag file in a temporary folder, through the queue or with bytes written
 * directly, and lets those objects go. Restart then loads the same folder with a new collection
 * and a new queue, so what it returns came from disk.
 */
#include "FileTransferQueue.h"
#include "DriverKitModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFilesFolder.h"
#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A tag type with the persisted "PendingWrites" file.
struct QueueType {
    MetadataTagType type{g_DriverKitModule, "DkQueueTestType", 100, MetadataTagBase(), nullptr, 0, nullptr, 0};
    CMetadataTagFile pending{type, "PendingWrites", 2, 370, 0x10, 0};
};

QueueType& Type()
{
    // Made on first use and shared by the tests, so each collection refers to the same type object
    // for the whole run.
    static QueueType type;
    return type;
}

struct FileTransferQueueFiles : ::testing::Test {
    ZVTestTempDir dir;
    TagFilesFolder folder{CZVFilePath(dir.Path())};
    COutputLogToRawList log;

    // The names of a queue loaded as at a restart.
    std::vector<std::string> Restart()
    {
        TagFileCollection files(&folder, "Plant.Outstation", Type().type, nullptr);
        EXPECT_TRUE(files.LoadPersistedTagFiles(log));
        FileTransferQueue queue(&files);
        // The collection's files must be loaded before this call, since the queue takes its
        // entries from them.
        queue.InitialiseTransferQueue(log);
        std::vector<std::string> names;
        // Each entry becomes its name, its byte count and a plus sign when the activate flag is
        // set: three bytes with the flag give "config.xml:3+".
        for (FileTransferQueue::PendingFile const& file : queue.GetFiles())
            names.push_back(file.m_Name + ":" + std::to_string(file.m_Data.size()) + (file.m_bActivate ? "+" : ""));
        return names;
    }
};

TEST_F(FileTransferQueueFiles, QueueSurvivesARestart)
{
    {
        TagFileCollection files(&folder, "Plant.Outstation", Type().type, nullptr);
        FileTransferQueue queue(&files);
        queue.AddFile("config.xml", {1, 2, 3}, true);
        uint32_t const gone = queue.AddFile("old.bin", {9}, false);
        queue.AddFile("table.csv", std::vector<uint8_t>(1000, 7), false);
        EXPECT_TRUE(queue.RemoveFile(gone));
    }
    EXPECT_EQ(Restart(), (std::vector<std::string>{"config.xml:3+", "table.csv:1000"}));
    {
        TagFileCollection files(&folder, "Plant.Outstation", Type().type, nullptr);
        files.LoadPersistedTagFiles(log);
        FileTransferQueue queue(&files);
        queue.InitialiseTransferQueue(log);
        queue.ClearAllFiles();
    }
    EXPECT_TRUE(Restart().empty());
}

// A tag file cut inside an entry gives the entries before the cut and a log
// line for the rest; one cut inside the header gives none.
TEST_F(FileTransferQueueFiles, CutFileLoadsTheEntriesBeforeTheCut)
{
    std::vector<uint8_t> const whole =
        FileTransferQueue::Encode({{1, "a.bin", {1, 2}, false}, {2, "b.bin", {3, 4, 5, 6}, true}});
    // The first two lengths end inside the second entry, so a.bin still loads; six bytes end
    // inside the header.
    for (size_t cut : {whole.size() - 1, whole.size() - 9, size_t{6}}) {
        {
            TagFileCollection files(&folder, "Plant.Outstation", Type().type, nullptr);
            TagFileContent content;
            content.SetNewContent(whole.data(), static_cast<unsigned int>(cut));
            files.FindCreateTagFile("PendingWrites", 370)->UpdateContentMove(std::move(content));
        }
        // Emptied for each cut, so the text found below belongs to this load.
        log.Clear();
        std::vector<std::string> const loaded = Restart();
        EXPECT_EQ(loaded, cut > 8 ? std::vector<std::string>{"a.bin:2"} : std::vector<std::string>{}) << cut;
        std::string text;
        log.GetConsolidatedOutputLogText(text);
        EXPECT_NE(text.find("cut short"), std::string::npos) << cut << ": " << text;
    }
}

} // namespace ZV_TEST_FILE_ID
