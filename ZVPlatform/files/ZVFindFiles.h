#pragma once

// Lists the entries of one folder whose names match a wildcard pattern
// ("*" any sequence, "?" one character; case-sensitive). Used by one thread at
// a time.
#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "ZVPlatformExport.h"

class CZVTimestamp;

class ZVPLATFORM_API CZVFindFiles {
public:
    CZVFindFiles();
    ~CZVFindFiles();
    CZVFindFiles(CZVFindFiles const&) = delete;
    CZVFindFiles& operator=(CZVFindFiles const&) = delete;

    // pattern is a folder, "/" and a name pattern (e.g. "/data/*.his"). Opens
    // the folder and finds the first match. False when there is no folder
    // part, the folder cannot be opened or nothing matches.
    bool FirstFile(std::string const& pattern);
    // The next match; false (and the folder closed) at the end.
    bool NextFile();

    // Of the current match:
    void GetName(std::string& name) const;
    unsigned int GetSize() const;
    void GetModificationTime(CZVTimestamp& time) const;
    // A folder, or the name "." or "..".
    bool IsDirectory() const;

    // The wildcard match used for the names.
    static bool MatchesPattern(char const* name, char const* pattern);

private:
    void CloseFolder();

    DIR* m_pDir;
    struct dirent* m_pEntry;
    std::string m_Folder;
    std::string m_Pattern;
    struct stat m_Status;
};
