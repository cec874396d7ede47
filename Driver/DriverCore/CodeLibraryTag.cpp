/*
 * Hands the source text of a library tag to whoever compiles against it. A change of the source
 * file is only acknowledged and no copy is kept here, so a reader gets its text through the tag
 * file collection at the moment it asks.
 */
#include "CodeLibraryTag.h"

#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TextInput.h"
#include "detail/DriverCoreTagDetail.h"

#include <cstring>

namespace {
using DriverCoreTagDetail::SourceCodeFile;
} // namespace

C61131Library::C61131Library(TagCreationContext& context) : CBaseTag(context), m_pTagFiles(context.m_pTagFiles)
{
}

MetadataTagType const& C61131Library::GetMetadataTagType() const
{
    return g_CodeLibrary;
}

void C61131Library::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
}

bool C61131Library::ChangeTagFile(char const* extension)
{
    return extension != nullptr && std::strcmp(extension, SourceCodeFile) == 0;
}

CTextInput* C61131Library::GetSourceCodeTextInput() const
{
    // A missing collection, a missing file and content that yields no text input all end as null,
    // so callers must check the result.
    TagFile* file = m_pTagFiles != nullptr ? m_pTagFiles->FindTagFile(SourceCodeFile) : nullptr;
    if (file == nullptr)
        return nullptr;
    CTextInput* input = file->GetContent().GetTextInput();
    if (input != nullptr)
        input->SetName(GetFullName() + "?File=" + SourceCodeFile);
    return input;
}

CBaseTag* C61131Library::Create(TagCreationContext& context)
{
    return new C61131Library(context);
}

void C61131Library::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = 0;
    dataSize = 0;
}
