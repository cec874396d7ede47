/*
 * Holds files in a map sorted by name and type, fills it from callers or from a stream, and writes
 * it out in key order. The version passed in picks one of two content forms, so saving and loading
 * must use the same side of EnvelopeLinkVersion. A missing file is an entry whose exists flag is
 * false, and no content follows it on the stream.
 */
#include "TagFileSet.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

bool CTagFileSet::CompareTagFileKey::operator()(TagFileKey const& a, TagFileKey const& b) const
{
    // The type decides only between equal names, which gives the strict order std::map needs.
    int const byName = a.m_Name.compare(b.m_Name);
    if (byName != 0)
        return byName < 0;
    return a.m_Type.compare(b.m_Type) < 0;
}

bool CTagFileSet::HasRootFile() const
{
    // AddMissingFile can enter the root key with m_bExists false, so finding the key is not
    // enough.
    auto const found = m_Files.find(TagFileKey{m_RootFileName, RootFileType});
    return found != m_Files.end() && found->second.m_bExists;
}

bool CTagFileSet::AddFile(std::string const& name, std::string const& type, TagFileContent const& content)
{
    // A key recorded as missing counts as present too: try_emplace leaves that entry as it is.
    auto const [entry, added] = m_Files.try_emplace(TagFileKey{name, type});
    if (!added)
        return false;
    entry->second.m_bExists = true;
    entry->second.m_Content = content;
    return true;
}

bool CTagFileSet::AddFile(std::string const& name, std::string const& type, BinaryOutputBuffer const* buffer)
{
    TagFileKey key{name, type};
    // Checked first, so a duplicate key returns before any content is made from the buffer.
    if (m_Files.count(key) != 0)
        return false;
    TagFile file;
    file.m_bExists = true;
    file.m_Content.SetNewContent(false, buffer);
    m_Files.emplace(std::move(key), std::move(file));
    return true;
}

void CTagFileSet::AddMissingFile(std::string const& name, std::string const& type)
{
    // A default TagFile has m_bExists false; an entry already there keeps its state and content.
    m_Files.try_emplace(TagFileKey{name, type});
}

void CTagFileSet::PrintFiles(CTextOutput& out) const
{
    for (auto const& [key, file] : m_Files)
        out.PrintLine("'%s' '%s' %s", key.m_Name.c_str(), key.m_Type.c_str(), file.m_bExists ? "Exists" : "No file");
}

void CTagFileSet::SaveFileSet(unsigned short version, CBinaryOutput& out) const
{
    out << m_SetFlag << m_RootFileName << static_cast<unsigned int>(m_Files.size());
    for (auto const& [key, file] : m_Files) {
        out << key.m_Name << key.m_Type << file.m_bExists;
        if (!file.m_bExists)
            continue;
        if (version >= EnvelopeLinkVersion)
            file.m_Content.SaveFileContent(out);
        else
            file.m_Content.SaveFileContentLegacyMode(out);
    }
}

void CTagFileSet::LoadFileSet(unsigned short version, CBinaryInput& in)
{
    in >> m_SetFlag >> m_RootFileName;
    unsigned int count;
    in >> count;
    // Each file holds at least two string lengths and its exists flag.
    RequireInputBytes(in, uint64_t(count) * 3);
    // Entries go straight into m_Files, so a throw midway leaves those already read in the set.
    for (unsigned int i = 0; i < count; ++i) {
        TagFileKey key;
        TagFile file;
        in >> key.m_Name >> key.m_Type >> file.m_bExists;
        if (file.m_bExists) {
            if (version >= EnvelopeLinkVersion)
                file.m_Content.LoadFileContent(in);
            else
                file.m_Content.LoadFileContentLegacyMode(in);
        }
        // When the stream repeats a key, the later entry wins.
        m_Files.insert_or_assign(std::move(key), std::move(file));
    }
}
