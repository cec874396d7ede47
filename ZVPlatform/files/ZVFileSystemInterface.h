#pragma once

// The factory through which storage code obtains file objects. Storage
// classes receive it in their constructors and never own it.
#include "ZVPlatformExport.h"

class ZVFile;

class ZVPLATFORM_API ZVFileSystemInterface {
public:
    // A new, closed file object; the caller deletes it.
    virtual ZVFile* GetFile() = 0;

protected:
    // Not deleted through this interface.
    ~ZVFileSystemInterface() = default;
};
