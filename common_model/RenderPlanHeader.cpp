/*
 * Holds a render plan's version, two format words and embedded-file list, and writes and reads
 * them in a layout that depends on the version. The version goes first because the reader needs it
 * to decide which fields follow. The tag names in the list are also rewritten on renames and made
 * absolute when they are indexed.
 */
#include "RenderPlanHeader.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TagReferenceIndex.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

// Two empty strings.
constexpr unsigned MinFileBytes = 2;

} // namespace

void RenderPlanHeader::AddEmbeddedFile(std::string const& tagName, std::string const& fileName)
{
    // The comparison is on the exact text, so a relative and an absolute name of the same tag give
    // two entries. For a repeated name the first file name stays and the new one is dropped.
    for (EmbeddedFile const& file : m_Files)
        if (file.m_TagName.TagName() == tagName)
            return;
    m_Files.push_back(EmbeddedFile{CTagName(tagName), fileName});
}

void RenderPlanHeader::SaveRenderPlanHeader(CBinaryOutput& out) const
{
    out.WriteComment("Version");
    out << m_Version;
    if (m_Version > ImpliedThirdWordVersion)
        out << m_SecondWord << m_ThirdWord;
    out.WriteComment("Embedded file count = %d", static_cast<int>(m_Files.size()));
    out << static_cast<unsigned>(m_Files.size());
    for (EmbeddedFile const& file : m_Files) {
        out.WriteComment("Embedded file");
        out << file.m_TagName.TagName() << file.m_FileName;
    }
}

void RenderPlanHeader::LoadRenderPlanHeader(CBinaryInput& in)
{
    // Cleared before the early return below, so a version without a list does not keep the files
    // of an earlier load.
    m_Files.clear();
    in >> m_Version;
    // Version 18 leaves both words as they were, version 19 sets only the third word to 1, and
    // version 20 reads both from the input.
    if (m_Version == ImpliedThirdWordVersion)
        m_ThirdWord = 1;
    else if (m_Version > ImpliedThirdWordVersion)
        in >> m_SecondWord >> m_ThirdWord;
    if (m_Version < FirstEmbeddedFilesVersion || m_Version > LastEmbeddedFilesVersion)
        return;
    unsigned count = 0;
    in >> count;
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinFileBytes);
    m_Files.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        std::string tagName;
        EmbeddedFile& file = m_Files.emplace_back();
        in >> tagName >> file.m_FileName;
        file.m_TagName = CTagName(std::move(tagName));
    }
}

void RenderPlanHeader::RefactorTagReferences(std::string const& base, CTagName const& renamedTag,
                                             std::string const& newBase, std::string const& newName)
{
    for (EmbeddedFile& file : m_Files)
        file.m_TagName.RefactorTagName(base, renamedTag, newBase, newName);
}

void RenderPlanHeader::AddToTagReferenceIndex(std::string const& location, CTagReferenceIndex& index)
{
    // The name is made absolute first because the index receives its text. The change stays in the
    // list, so a later save writes the absolute name.
    for (EmbeddedFile& file : m_Files) {
        file.m_TagName.ToAbsolute(location);
        index.AddTagReference(file.m_TagName.TagName(), location);
    }
}

void RenderPlanHeader::PrintRenerPlanHeader(CTextOutput& out) const
{
    out.PrintLine("%d Embedded Items:", static_cast<int>(m_Files.size()));
    out.AdjustIndent(1);
    int number = 0;
    for (EmbeddedFile const& file : m_Files)
        out.PrintLine("#%d \"%s\" (%s)", ++number, file.m_TagName.TagName().c_str(), file.m_FileName.c_str());
    out.AdjustIndent(-1);
}
