#include <gtest/gtest.h>

#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ZVFileMutex.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Removes the system semaphore of a path when the test ends.
struct SemaphoreCleanup {
    std::string name;
    ~SemaphoreCleanup() { ::sem_unlink(name.c_str()); }
};

// Waits up to 30 seconds for flag (a busy machine may take long to run the
// thread that sets it).
bool WaitFor(std::atomic<bool> const& flag)
{
    for (int i = 0; i < 3000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag.load();
}

// WaitFor(flag) on a thread blocked in the semaphore name; when the flag did
// not come, posts the semaphore once so that the thread can end and be joined.
bool WaitForOrRelease(std::atomic<bool> const& flag, std::string const& name)
{
    bool const came = WaitFor(flag);
    if (!flag.load()) {
        sem_t* s = ::sem_open(name.c_str(), 0);
        ::sem_post(s);
        ::sem_close(s);
    }
    return came;
}

} // namespace

TEST(CZVFileMutex, SemaphoreNameIsTheFnv1aHashOfThePath)
{
    struct Case {
        char const* path;
        char const* name;
    };
    Case const cases[] = {
        {"", "/zvsm811c9dc5"},
        {"a", "/zvsme40c292c"},
        {"foobar", "/zvsmbf9cf968"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CZVFileMutex::GetSemaphoreName(c.path), c.name) << c.path;
}

TEST(CZVFileMutex, SemaphoreIsPrivateToTheUser)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("cache.dat");
    SemaphoreCleanup cleanup{CZVFileMutex::GetSemaphoreName(path)};
    CZVFileMutex mutex;
    ASSERT_TRUE(mutex.OpenFileMutex(path));
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm/sem." + cleanup.name.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CZVFileMutex, ExcludesASecondHolderUntilUnlocked)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("cache.dat");
    SemaphoreCleanup cleanup{CZVFileMutex::GetSemaphoreName(path)};
    CZVFileMutex first;
    CZVFileMutex second;
    ASSERT_TRUE(first.OpenFileMutex(path));
    ASSERT_TRUE(second.OpenFileMutex(path));

    first.Lock();   // a new mutex is free
    std::atomic<bool> secondHolds{false};
    std::thread other([&] {
        second.Lock();
        secondHolds = true;
        second.UnLock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondHolds.load());
    first.UnLock();
    EXPECT_TRUE(WaitForOrRelease(secondHolds, cleanup.name));
    other.join();

    // The destructor releases a held mutex.
    {
        CZVFileMutex third;
        ASSERT_TRUE(third.OpenFileMutex(path));
        third.Lock();
    }
    std::atomic<bool> relocked{false};
    std::thread again([&] {
        first.Lock();
        relocked = true;
    });
    EXPECT_TRUE(WaitForOrRelease(relocked, cleanup.name));
    again.join();
}

TEST(CZVFileMutex, UnLockWithoutLockDoesNotFreeASecondHolder)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("cache.dat");
    SemaphoreCleanup cleanup{CZVFileMutex::GetSemaphoreName(path)};
    CZVFileMutex holder;
    CZVFileMutex other;
    ASSERT_TRUE(holder.OpenFileMutex(path));
    ASSERT_TRUE(other.OpenFileMutex(path));
    holder.Lock();
    other.UnLock();   // not held: must not post
    sem_t* s = ::sem_open(cleanup.name.c_str(), 0);
    ASSERT_NE(s, SEM_FAILED);
    int value = -1;
    ASSERT_EQ(::sem_getvalue(s, &value), 0);
    EXPECT_EQ(value, 0);
    ::sem_close(s);
}

TEST(CZVFileMutex, CoordinatesProcesses)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("shared.dat");
    SemaphoreCleanup cleanup{CZVFileMutex::GetSemaphoreName(path)};
    CZVFileMutex parent;
    ASSERT_TRUE(parent.OpenFileMutex(path));
    parent.Lock();

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);   // never outlive a broken test
        CZVFileMutex mine;
        if (!mine.OpenFileMutex(path))
            _exit(2);
        mine.Lock();
        mine.UnLock();
        _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);   // still waiting for the lock
    parent.UnLock();
    pid_t done = 0;
    for (int i = 0; i < 3000 && done == 0; ++i) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the other process never got the lock";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace ZV_TEST_FILE_ID
