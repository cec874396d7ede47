#pragma once

// Every file below a folder (sub-folders included) by its path relative to
// the folder, with its bytes: two folders hold the same files exactly when
// their maps compare equal. A missing folder is empty.
#include "ZVTestFileText.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

inline std::map<std::string, std::string> ZVTestFolderContents(std::string const& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        files[std::filesystem::relative(it->path(), folder).string()] = ZVTestReadFile(it->path().string());
    }
    return files;
}
