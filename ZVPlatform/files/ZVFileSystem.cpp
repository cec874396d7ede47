#include "ZVFileSystem.h"

#include "ZVFileUnix.h"

ZVFileSystem* ZVFileSystem::GetInstance()
{
    // Created once, thread-safely, and kept until the process ends so that
    // storage objects destroyed late still find it.
    static ZVFileSystem* const instance = new ZVFileSystem;
    return instance;
}

ZVFile* ZVFileSystem::GetFile()
{
    return new ZVFileUnix;
}
