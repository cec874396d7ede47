/*
 * Picks an unused, time-stamped name next to a damaged file and renames the file to it. Picking a
 * name creates nothing on disk.
 */
#include "DamagedFilePath.h"

#include <string>

#include "ZVString.h"
#include "ZVTimestamp.h"

CZVFilePath DamagedFilePath(CZVFilePath const& path)
{
    CZVTimestamp::TimestampStruct t;
    CZVTimestamp::UTCNow().GetTimestampStruct(t);
    char stamp[64];
    zv_sprintf(stamp, sizeof stamp, "%04u%02u%02uT%02u%02u%02u.%03uZ", t.Year, t.Month, t.Day, t.Hour, t.Minute,
               t.Second, t.Millisecond);
    std::string const base = path.GetPath() + DamagedFileSuffix + stamp;
    CZVFilePath candidate(base);
    // Tries "-1" to "-999"; when all are taken, the last candidate comes back although it exists,
    // which is why MoveDamagedFileAside checks again.
    for (unsigned n = 1; candidate.FileExists() && n < 1000; ++n)
        candidate.SetFromString(base + "-" + std::to_string(n));
    return candidate;
}

bool MoveDamagedFileAside(CZVFilePath& path, CZVFilePath& aside)
{
    aside = DamagedFilePath(path);
    if (aside.FileExists() || !path.RenameFile(aside))
        return false;
    // The damaged copy may hold secrets (a key): the owner's alone.
    aside.MakeOwnerOnly();
    return true;
}
