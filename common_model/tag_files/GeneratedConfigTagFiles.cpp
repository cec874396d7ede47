/*
 * Collects named tag files in order and writes them out, either as configuration text or as binary
 * records. A caller adds a file, fills the returned envelope, and saves or exports afterwards. The
 * legacy layout splits a record in two: name and length first, the plain bytes later.
 */
#include "GeneratedConfigTagFiles.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

#include <memory>
#include <stdexcept>

void CGeneratedConfigTagFiles::FileContent::SaveFile(CBinaryOutput& out) const
{
    out << m_FileName;
    m_Content.SaveFileContent(out);
}

void CGeneratedConfigTagFiles::FileContent::LegacySaveFileInformation(CBinaryOutput& out) const
{
    out << m_FileName << m_Content.GetFileContentLength();
}

void CGeneratedConfigTagFiles::FileContent::LegacySaveFileContent(CBinaryOutput& out) const
{
    unsigned int const length = m_Content.GetFileContentLength();
    // An empty file returns before any input is opened, so it cannot raise the decryption error.
    if (length == 0)
        return;
    std::unique_ptr<CBinaryInput> in(m_Content.GetBinaryInput(BinaryStringLengthNotAllowed));
    if (!in)
        throw std::runtime_error("content cannot be decrypted");
    out.ReadDataFromBinaryInput(length, *in);
}

TagFileContent& CGeneratedConfigTagFiles::Add(FileKind kind, char const* name)
{
    // A std::list never moves its elements, so envelopes returned earlier stay valid as more files
    // are added.
    FileContent& file = m_Files.emplace_back();
    file.m_Kind = kind;
    file.m_FileName = name != nullptr ? name : "";
    return file.m_Content;
}

TagFileContent& CGeneratedConfigTagFiles::AddBinaryTagFile(char const* name)
{
    return Add(FileKindBinary, name);
}

TagFileContent& CGeneratedConfigTagFiles::AddTextTagFile(char const* name)
{
    return Add(FileKindText, name);
}

void CGeneratedConfigTagFiles::GenerateConfiguration(CTextOutput& out) const
{
    for (FileContent const& file : m_Files) {
        if (file.m_Content.IsEmpty())
            continue;
        out.PrintLine();
        out.Print("%s:=", file.m_FileName.c_str());
        file.m_Content.ExportFileContent(out);
    }
}
