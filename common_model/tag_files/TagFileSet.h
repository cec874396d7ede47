#pragma once

// A group of tag files with their contents, sent in one reply: the graphic
// page a client reads (the root file) and every file it refers to, present
// or missing. Files are keyed by the full name of the tag holding them and
// the file's type name, both compared byte for byte (case counts).
#include <cstdint>
#include <map>
#include <string>

#include "CommonModelExport.h"
#include "TagFileContent.h"

class BinaryOutputBuffer;
class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagFileSet {
public:
    struct TagFileKey {
        std::string m_Name; // full name of the tag holding the file
        std::string m_Type; // the file's type name
    };
    // Orders by name, then type, comparing bytes.
    struct CompareTagFileKey {
        bool operator()(TagFileKey const& a, TagFileKey const& b) const;
    };
    struct TagFile {
        bool m_bExists = false;
        TagFileContent m_Content;
    };
    using FileMap = std::map<TagFileKey, TagFile, CompareTagFileKey>;

    // Type name of the root file.
    static constexpr char const* RootFileType = "zvgrp";
    // Link version from which file contents travel as envelopes (below it in
    // the legacy form, decoded).
    static constexpr unsigned short EnvelopeLinkVersion = 54;

    void SetRootFileName(std::string const& name) { m_RootFileName = name; }
    std::string const& GetRootFileName() const { return m_RootFileName; }
    void SetSetFlag(uint8_t flag) { m_SetFlag = flag; }
    uint8_t GetSetFlag() const { return m_SetFlag; }
    // True when the root key is present and its file exists.
    bool HasRootFile() const;

    // Adds an existing file with a copy of the content; false, nothing
    // changed, when the key is present already.
    bool AddFile(std::string const& name, std::string const& type, TagFileContent const& content);
    // The same, the content made from the buffer (compression allowed).
    bool AddFile(std::string const& name, std::string const& type, BinaryOutputBuffer const* buffer);
    // Adds the key as a missing file when it is not present.
    void AddMissingFile(std::string const& name, std::string const& type);
    // Removes every file; root name and flag stay.
    void Clear() { m_Files.clear(); }
    FileMap const& GetFiles() const { return m_Files; }

    // One line "'<name>' '<type>' Exists" or "... No file" per file.
    void PrintFiles(CTextOutput& out) const;

    // u8 flag, root name, u32 count, then per file name, type, exists and,
    // when it exists, the content: an envelope from link version 54, the
    // legacy form below. Saving below 54 throws std::runtime_error when a
    // content cannot be decrypted.
    void SaveFileSet(unsigned short version, CBinaryOutput& out) const;
    // Reads into the set (it is not cleared first): a key already present is
    // overwritten. The readers' exceptions pass on.
    void LoadFileSet(unsigned short version, CBinaryInput& in);

private:
    std::string m_RootFileName;
    uint8_t m_SetFlag = 0;
    FileMap m_Files;
};
