#include "VMTagSourceCodeLocator.h"

#include "CodeLibraryTag.h"
#include "DriverInstanceCollection.h"
#include "SourceLocation.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagName.h"
#include "TextInput.h"

// Tag files are made at the version the database writes.
static constexpr unsigned int TagFileVersion = 378;

CTextInput* VMTagSourceCodeLocator::GetTextInputForModule(std::string const& name) const
{
    if (m_pCollection == nullptr)
        return nullptr;
    CSourceLocation const location(name);
    CTagName tagName(location.GetModuleName());
    if (tagName.IsRelative())
        tagName.ToAbsolute(GetHostFullTagName());
    CBaseTag* tag = m_pCollection->FindDriverTag(tagName.TagName());
    if (tag == nullptr)
        return nullptr;

    if (std::string const* file = location.GetQueryValue("File")) {
        auto* holder = dynamic_cast<CTagFileHolder*>(tag);
        TagFileCollection* files = holder != nullptr ? holder->GetTagFileCollection() : nullptr;
        TagFile* tagFile = files != nullptr ? files->FindCreateTagFile(*file, TagFileVersion) : nullptr;
        if (tagFile == nullptr)
            return nullptr;
        CTextInput* input = tagFile->GetContent().GetTextInput();
        if (input != nullptr)
            input->SetName(name);
        return input;
    }
    if (auto* library = dynamic_cast<C61131Library*>(tag))
        return library->GetSourceCodeTextInput();
    return nullptr;
}
