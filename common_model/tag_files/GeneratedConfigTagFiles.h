#pragma once

// The tag files generated for a tag while its generated configuration text is
// written: each a kind (binary or text), a file name and a tag-file envelope,
// kept in the order they were added.
#include "CommonModelExport.h"
#include "TagFileContent.h"

#include <list>
#include <string>

class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CGeneratedConfigTagFiles {
public:
    enum FileKind : unsigned char { FileKindBinary = 0, FileKindText = 1 };

    struct COMMON_MODEL_API FileContent {
        // The file name and the envelope record.
        void SaveFile(CBinaryOutput& out) const;
        // The file name and the content length (u32), for the older layout
        // that lists names and lengths before the contents.
        void LegacySaveFileInformation(CBinaryOutput& out) const;
        // The decoded content bytes, raw. Throws std::runtime_error, writing
        // nothing, when the content cannot be decrypted.
        void LegacySaveFileContent(CBinaryOutput& out) const;

        FileKind m_Kind = FileKindBinary;
        std::string m_FileName;
        TagFileContent m_Content;
    };

    // Append a file of that kind and name with an empty envelope and return
    // the envelope for the caller to fill (valid while this object lives).
    TagFileContent& AddBinaryTagFile(char const* name);
    TagFileContent& AddTextTagFile(char const* name);

    bool IsEmpty() const { return m_Files.empty(); }
    std::list<FileContent> const& GetFiles() const { return m_Files; }

    // For each file with content: a line end, "name:=" and the envelope's
    // export text. Empty envelopes write nothing.
    void GenerateConfiguration(CTextOutput& out) const;

private:
    TagFileContent& Add(FileKind kind, char const* name);

    std::list<FileContent> m_Files;
};
