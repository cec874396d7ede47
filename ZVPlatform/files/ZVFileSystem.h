#pragma once

// The process-wide file system of local files.
#include "ZVFileSystemInterface.h"

class ZVPLATFORM_API ZVFileSystem : public ZVFileSystemInterface {
public:
    // The one instance: created on first use (from any thread), never
    // destroyed.
    static ZVFileSystem* GetInstance();

    // A new ZVFileUnix; the caller deletes it.
    ZVFile* GetFile() override;

private:
    ZVFileSystem() = default;
    ~ZVFileSystem() = default;
};
