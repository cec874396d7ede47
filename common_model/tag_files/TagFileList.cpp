/*
 * Keeps (tag, file) name pairs in the order they were added, and prints them or moves them through
 * a binary stream. Adding does not look for duplicates, so a caller that wants unique pairs asks
 * IsTagFileInList first. Saving and loading share one layout, so a change to either needs the same
 * change in the other.
 */
#include "TagFileList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

void CTagFileList::AddTagFile(std::string const& tagName, std::string const& fileName)
{
    m_TagFiles.push_back({tagName, fileName});
}

bool CTagFileList::IsTagFileInList(std::string tagName, std::string fileName) const
{
    for (TagFile const& file : m_TagFiles)
        if (file.m_TagName == tagName && file.m_FileName == fileName)
            return true;
    return false;
}

void CTagFileList::PrintTagFiles(CTextOutput& out) const
{
    for (TagFile const& file : m_TagFiles)
        out.PrintLine("%s:%s", file.m_TagName.c_str(), file.m_FileName.c_str());
}

void CTagFileList::SaveTagFiles(CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_TagFiles.size());
    for (TagFile const& file : m_TagFiles)
        out << file.m_TagName << file.m_FileName;
}

void CTagFileList::LoadTagFiles(CBinaryInput& in)
{
    m_TagFiles.clear();
    // Widened to 64 bits for the check below: doubled in 32 bits, a count of 0x80000000 would wrap
    // to 0.
    unsigned int count;
    in >> count;
    // Each entry holds at least its two string lengths.
    RequireInputBytes(in, uint64_t(count) * 2);
    // Entries gather here and are swapped in after the last read, so a throw midway leaves
    // m_TagFiles empty and not half filled.
    std::list<TagFile> loaded;
    for (unsigned int i = 0; i < count; ++i) {
        TagFile file;
        in.ReadWString(MaxTagNameLength, file.m_TagName);
        in.ReadWString(MaxFileNameLength, file.m_FileName);
        loaded.push_back(std::move(file));
    }
    m_TagFiles.swap(loaded);
}
