#include "ClientCachedFile.h"

#include <semaphore.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "TagFileTestSupport.h"
#include "ZVFileMutex.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zvtest::BytesOf;

// Records the size of every read.
class RecordingInput : public BinaryInputFromReadOnlyData {
public:
    explicit RecordingInput(std::string const& bytes)
        : BinaryInputFromReadOnlyData(BinaryStringLength7Bit, reinterpret_cast<unsigned char const*>(bytes.data()),
                                      static_cast<unsigned>(bytes.size()))
    {
    }
    void Read(void* buf, unsigned n) override
    {
        m_Reads.push_back(n);
        BinaryInputFromReadOnlyData::Read(buf, n);
    }
    std::vector<unsigned> m_Reads;
};

// Keeps what the subclass is handed after the header.
class MetadataCache : public CClientCachedFile {
public:
    using CClientCachedFile::CClientCachedFile;
    void OnUpdateCachedFileContent(CBinaryInput& in) override
    {
        ++m_Calls;
        m_Content.assign(in.GetLength() - in.Tell(), '\0');
        if (!m_Content.empty())
            in.Read(m_Content.data(), static_cast<unsigned>(m_Content.size()));
    }
    int m_Calls = 0;
    std::string m_Content;
};

// A cache file: u16 version, 8-byte timestamp, content.
std::string CacheFile(unsigned short version, long long timestamp, std::string const& content)
{
    std::string file;
    file += static_cast<char>(version & 0xFF);
    file += static_cast<char>(version >> 8);
    for (int i = 0; i < 8; ++i)
        file += static_cast<char>(static_cast<unsigned long long>(timestamp) >> (8 * i));
    return file + content;
}

// The named semaphores outlive the process; a test removes the ones it made.
class CacheFolder : public ZVTestTempDir {
public:
    ~CacheFolder() { ::sem_unlink(CZVFileMutex::GetSemaphoreName(File("Metadata.zvmet")).c_str()); }
    std::string Cache() const { return File("Metadata.zvmet"); }
};

} // namespace

TEST(CClientCachedFile, WithoutCacheFileTheRequestIsOneZeroByte)
{
    CacheFolder dir;
    MetadataCache cache{CZVFilePath(dir.Cache())};
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    ASSERT_TRUE(cache.LockFileAndSendDetailsToServer(out));
    EXPECT_EQ(BytesOf(out), std::string(1, '\0'));

    // A file too short for a header counts as no copy either.
    ZVTestWriteFile(dir.Cache(), "\x01\x00\x02");
    BinaryOutputBuffer again(BinaryStringLength7Bit);
    ASSERT_TRUE(cache.LockFileAndSendDetailsToServer(again));
    EXPECT_EQ(BytesOf(again), std::string(1, '\0'));
}

TEST(CClientCachedFile, RequestCarriesTheHeldCopy)
{
    CacheFolder dir;
    std::string const file = CacheFile(7, 0x0102030405060708LL, "content");
    ZVTestWriteFile(dir.Cache(), file);
    MetadataCache cache{CZVFilePath(dir.Cache())};
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    ASSERT_TRUE(cache.LockFileAndSendDetailsToServer(out));
    EXPECT_EQ(BytesOf(out), "\x01" + file.substr(0, 10));

    // No new content: the held copy is handed to the subclass.
    std::string const reply(1, '\0');
    RecordingInput in(reply);
    EXPECT_TRUE(cache.ReadServerResponseAndUpdateCachedFile(1, in));
    EXPECT_FALSE(cache.HasNewContent());
    EXPECT_EQ(cache.m_Calls, 1);
    EXPECT_EQ(cache.m_Content, "content");
    EXPECT_EQ(cache.GetCachedVersion(), 7);
}

// 3000 bytes of new content are copied in pieces of 1024, 1024 and 952, and
// the new header is read back.
TEST(CClientCachedFile, NewContentReplacesTheCopy)
{
    CacheFolder dir;
    ZVTestWriteFile(dir.Cache(), CacheFile(1, 1, "old"));
    MetadataCache cache{CZVFilePath(dir.Cache())};
    BinaryOutputBuffer request(BinaryStringLength7Bit);
    ASSERT_TRUE(cache.LockFileAndSendDetailsToServer(request));

    std::string const file = CacheFile(3, 133500000000000000LL, std::string(2990, 'm'));
    ASSERT_EQ(file.size(), 3000u);
    std::string const reply = "\x01" + file;
    RecordingInput in(reply);
    EXPECT_TRUE(cache.ReadServerResponseAndUpdateCachedFile(static_cast<unsigned>(reply.size()), in));
    EXPECT_EQ(in.m_Reads, (std::vector<unsigned>{1, 1024, 1024, 952}));
    EXPECT_TRUE(cache.HasNewContent());
    EXPECT_EQ(cache.GetCachedVersion(), 3);
    EXPECT_EQ(cache.GetCachedTimestamp().GetValue(), 133500000000000000LL);
    EXPECT_EQ(cache.m_Content, std::string(2990, 'm'));
    EXPECT_EQ(ZVTestReadFile(dir.Cache()), file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A reply cut short leaves the old cache file and no temporary file.
TEST(CClientCachedFile, CutReplyKeepsTheOldCopy)
{
    CacheFolder dir;
    std::string const old = CacheFile(1, 1, "old");
    ZVTestWriteFile(dir.Cache(), old);
    MetadataCache cache{CZVFilePath(dir.Cache())};
    BinaryOutputBuffer request(BinaryStringLength7Bit);
    ASSERT_TRUE(cache.LockFileAndSendDetailsToServer(request));
    std::string const reply = "\x01" + CacheFile(2, 2, std::string(3000, 'n')).substr(0, 2000);
    RecordingInput in(reply);
    EXPECT_THROW(cache.ReadServerResponseAndUpdateCachedFile(3011, in), CBinaryInput::EOFException);
    EXPECT_EQ(ZVTestReadFile(dir.Cache()), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    EXPECT_EQ(cache.m_Calls, 0);
}

TEST(CClientCachedFile, UnwritableCacheKeepsTheErrorText)
{
    CacheFolder dir;
    MetadataCache cache{CZVFilePath(dir.File("missing/Metadata.zvmet"))};
    std::string const reply = "\x01" + CacheFile(1, 1, "x");
    RecordingInput in(reply);
    EXPECT_FALSE(cache.ReadServerResponseAndUpdateCachedFile(static_cast<unsigned>(reply.size()), in));
    EXPECT_FALSE(cache.IsCachedCopyValid());
    EXPECT_EQ(cache.GetErrorText(), "No such file or directory");
    EXPECT_EQ(cache.m_Calls, 0);
}

// A write that fails half-way (the file-size limit of the process is hit)
// keeps the old cache file and leaves no temporary file. Run in a child
// process so that the limit stays there.
TEST(CClientCachedFile, FailedWriteKeepsTheOldCopy)
{
    CacheFolder dir;
    std::string const old = CacheFile(1, 1, "old");
    ZVTestWriteFile(dir.Cache(), old);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        MetadataCache cache{CZVFilePath(dir.Cache())};
        std::string const reply = "\x01" + CacheFile(2, 2, std::string(20000, 'n'));
        RecordingInput in(reply);
        bool const valid = cache.ReadServerResponseAndUpdateCachedFile(static_cast<unsigned>(reply.size()), in);
        ::_exit(!valid && cache.GetErrorText() == "File too large" && cache.m_Calls == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ZVTestReadFile(dir.Cache()), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace ZV_TEST_FILE_ID
