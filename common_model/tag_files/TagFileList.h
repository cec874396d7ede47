#pragma once

// A plain list of (tag, file) pairs that the server and the tag database
// exchange: the full name of the tag holding a file and the file's name.
#include <list>
#include <string>

#include "CommonModelExport.h"

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagFileList {
public:
    struct TagFile {
        std::string m_TagName;
        std::string m_FileName;
    };

    // Code-point limits of the names when a list is read.
    static constexpr unsigned MaxTagNameLength = 254;
    static constexpr unsigned MaxFileNameLength = 24;

    void AddTagFile(std::string const& tagName, std::string const& fileName);
    // True when an entry has exactly both names (case counts).
    bool IsTagFileInList(std::string tagName, std::string fileName) const;
    // One line "<tag>:<file>" per entry.
    void PrintTagFiles(CTextOutput& out) const;
    std::list<TagFile> const& GetTagFiles() const { return m_TagFiles; }

    // u32 count, then per entry the tag name and the file name as strings.
    void SaveTagFiles(CBinaryOutput& out) const;
    // Clears the list and reads one. A name above its limit throws
    // std::length_error("string too long"); a count that the bytes left
    // cannot hold throws the stream's end-of-data exception. After a throw
    // the list is empty.
    void LoadTagFiles(CBinaryInput& in);

private:
    std::list<TagFile> m_TagFiles;
};
