#pragma once

// The header of a graphic's render plan: its format version, two format
// words and the files of other tags the graphic embeds. It feeds the tag
// reference index and follows tag renames.
//
// The writer stores the embedded-file list at every version, while the
// reader takes it only for versions 11 to 46: a header saved with a version
// outside that range does not read back the same. Which side the render-plan
// format expects there is the format's business, so both are kept as they
// are.
#include "CommonModelExport.h"
#include "TagName.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTagReferenceIndex;
class CTextOutput;

class COMMON_MODEL_API RenderPlanHeader {
public:
    struct EmbeddedFile {
        CTagName m_TagName;     // the tag holding the file, possibly relative
        std::string m_FileName;
    };

    // The version that implies a third word of 1, the last version without
    // the two format words, and the versions whose reader takes the files.
    static constexpr uint16_t ImpliedThirdWordVersion = 19;
    static constexpr uint16_t FirstEmbeddedFilesVersion = 11;
    static constexpr uint16_t LastEmbeddedFilesVersion = 46;

    RenderPlanHeader() = default;

    uint16_t GetVersion() const { return m_Version; }
    void SetVersion(uint16_t version) { m_Version = version; }
    uint16_t GetSecondWord() const { return m_SecondWord; }
    uint16_t GetThirdWord() const { return m_ThirdWord; }
    void SetFormatWords(uint16_t second, uint16_t third)
    {
        m_SecondWord = second;
        m_ThirdWord = third;
    }
    std::vector<EmbeddedFile> const& GetEmbeddedFiles() const { return m_Files; }

    // Removes the embedded files; the words keep their values.
    void Clear() { m_Files.clear(); }
    // Appends the file unless a file of exactly that tag name is listed.
    void AddEmbeddedFile(std::string const& tagName, std::string const& fileName);

    // u16 version, the two words above version 19, u32 file count and the
    // (tag name, file name) pairs, with comments for annotating outputs.
    void SaveRenderPlanHeader(CBinaryOutput& out) const;
    // Clears the files; reads the version, the words (version 19: third word
    // 1) and, for versions 11 to 46 only, the files.
    void LoadRenderPlanHeader(CBinaryInput& in);

    // Rewrites each embedded tag name after renamedTag became newName
    // (CTagName::RefactorTagName).
    void RefactorTagReferences(std::string const& base, CTagName const& renamedTag, std::string const& newBase,
                               std::string const& newName);
    // Makes each embedded tag name absolute against location, in place, and
    // indexes it under location.
    void AddToTagReferenceIndex(std::string const& location, CTagReferenceIndex& index);
    // "<n> Embedded Items:", then one indented line per file.
    void PrintRenerPlanHeader(CTextOutput& out) const;

private:
    uint16_t m_Version = 0;
    uint16_t m_SecondWord = 3;
    uint16_t m_ThirdWord = 0;
    std::vector<EmbeddedFile> m_Files;
};
