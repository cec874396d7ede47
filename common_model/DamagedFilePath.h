#pragma once

// Where a file that could not be read is kept: beside it, under
// "<path>.bad-<UTC time>", with "-<n>" added while that name is taken. A
// reader that cannot load a file moves it there before it writes a new one,
// so that what the damaged file held is never overwritten.
#include "CommonModelExport.h"
#include "ZVFilePath.h"

// The suffix that starts the aside name.
inline constexpr char const* DamagedFileSuffix = ".bad-";

// The first free aside name of path at the current UTC time.
COMMON_MODEL_API CZVFilePath DamagedFilePath(CZVFilePath const& path);

// Renames the file at path to its aside name (returned in aside); false when
// no free name was found or the rename failed (the file then stays as it is).
COMMON_MODEL_API bool MoveDamagedFileAside(CZVFilePath& path, CZVFilePath& aside);
