// Error summaries of file-system errors and lost historic records.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FileSystemErrorSummary.h"
#include "HistoricTableErrorSummary.h"
#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Summary(FileSystemErrorSummary const& summary)
{
    CTextOutputString out;
    summary.GetFileSystemErrorSummary(out);
    return out.GetString();
}

std::string Summary(HistoricTableErrorSummary const& summary)
{
    CTextOutputString out;
    summary.GetHistoricTableErrorSummary(out);
    return out.GetString();
}

TEST(FileSystemErrorSummary, PrintsCountedErrorsInNumberOrder)
{
    struct Case {
        std::vector<int> errors;
        char const* expected;
    } const cases[] = {
        {{}, ""},
        {{5}, "Error 5"},
        {{28, 13, 13}, "Access Denied (2), Disk Full"},
        {{2, 27, 1, 30}, "Access Denied, No File/Directory, File too Big, Access Denied"},
        {{-4, 28, 28, 28}, "Error -4, Disk Full (3)"},
    };
    for (auto const& c : cases) {
        FileSystemErrorSummary summary;
        for (int e : c.errors)
            summary.AddFileSystemError(e);
        EXPECT_EQ(Summary(summary), c.expected);
        EXPECT_EQ(summary.HasFileSystemErrors(), !c.errors.empty()) << c.expected;
    }
}

TEST(FileSystemErrorSummary, ErrorTextFitsTheBuffer)
{
    char small[8];
    int n = FileSystemErrorSummary::GetErrorTypeText(28, small, sizeof small);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(small, "Disk Fu");
}

TEST(FileSystemErrorSummary, CountsFromManyThreads)
{
    FileSystemErrorSummary summary;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                summary.AddFileSystemError(28);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Summary(summary), "Disk Full (4000)");
}

TEST(HistoricTableErrorSummary, AddsLostRecords)
{
    struct Case {
        std::vector<int> errors;
        unsigned lost;
        char const* expected;
        bool hasError;
    } const cases[] = {
        {{}, 0, "", false},
        {{}, 3, "Lost Records (3)", true},
        {{13, 13}, 0, "Access Denied (2)", true},
        {{28}, 7, "Disk Full, Lost Records (7)", true},
    };
    for (auto const& c : cases) {
        HistoricTableErrorSummary summary;
        for (int e : c.errors)
            summary.AddFileSystemError(e);
        if (c.lost != 0)
            summary.AddRecordLostCount(c.lost);
        EXPECT_EQ(Summary(summary), c.expected);
        EXPECT_EQ(summary.HasError(), c.hasError) << c.expected;
        EXPECT_EQ(summary.GetRecordLostCount(), c.lost);
    }
}

}  // namespace

}  // namespace ZV_TEST_FILE_ID
