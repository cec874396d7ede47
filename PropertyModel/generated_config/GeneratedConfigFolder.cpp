/*
 * Keeps a tree of configuration tags in which each folder owns its children under cleaned, unique
 * names. FindOrAdd serves both creating calls, while the other AddTag adopts a tag made elsewhere.
 * SetLocalProperties and GenerateConfiguration walk the tree recursively, the first in step with a
 * template folder, the second writing nested text.
 */
#include "GeneratedConfigFolder.h"

#include "TextOutput.h"

#include <cstring>

namespace {

char const kFolderType[] = "Folder";
// SetLocalProperties accepts a base folder only if it has this tag type.
char const kTemplateFolderType[] = "TEMPLATE_FOLDER";

} // namespace

CGeneratedConfigFolder::CGeneratedConfigFolder(CGeneratedConfigFolder* parent, std::string const& name)
    : CGeneratedConfigTag(kFolderType, parent, name)
{
}

// Lets a folder carry another tag type while it keeps the handling of children.
CGeneratedConfigFolder::CGeneratedConfigFolder(char const* tagType, CGeneratedConfigFolder* parent,
                                               std::string const& name)
    : CGeneratedConfigTag(tagType, parent, name)
{
}

CGeneratedConfigFolder::~CGeneratedConfigFolder()
{
    Clear();
}

// The two arguments must be different strings, since the output is cleared before the name is
// read. "a.b?" becomes "ab", and a name made only of dropped characters becomes empty.
void CGeneratedConfigFolder::RemoveInvalidCharactersFromName(std::string const& name, std::string& cleaned)
{
    cleaned.clear();
    for (char const c : name) {
        // Without the cast, bytes from 128 up, as in UTF-8 names, could be negative and be dropped
        // as control characters. The first test also catches NUL, which strchr would otherwise
        // find as the end of its list.
        if (static_cast<unsigned char>(c) < 32 || std::strchr(".\"*<>?\\|", c) != nullptr)
            continue;
        cleaned += c;
    }
}

// Names are compared after cleaning, so "a.b" and "ab" mean the same child and the second request
// returns the first one's object. A name that cleans to nothing gives null.
template <typename Make> CGeneratedConfigTag* CGeneratedConfigFolder::FindOrAdd(std::string const& name, Make&& make)
{
    std::string cleaned;
    RemoveInvalidCharactersFromName(name, cleaned);
    if (cleaned.empty())
        return nullptr;
    auto const found = m_Children.find(cleaned);
    if (found != m_Children.end())
        return found->second;
    // The child has to be made before the next line moves the cleaned name into the map.
    CGeneratedConfigTag* child = make(cleaned);
    m_Children.emplace(std::move(cleaned), child);
    return child;
}

CGeneratedConfigFolder* CGeneratedConfigFolder::AddFolder(std::string const& name)
{
    // A plain tag of that name gives null.
    return dynamic_cast<CGeneratedConfigFolder*>(
        FindOrAdd(name, [this](std::string const& cleaned) { return new CGeneratedConfigFolder(this, cleaned); }));
}

// An existing child is returned as it is, even a folder or a tag of another type; tagType counts
// only for a new one.
CGeneratedConfigTag* CGeneratedConfigFolder::AddTag(char const* tagType, std::string const& name)
{
    return FindOrAdd(name, [this, tagType](std::string const& cleaned) {
        return new CGeneratedConfigTag(tagType, this, cleaned);
    });
}

// On true the folder owns the tag and will delete it. On false, for an empty or taken name, the
// tag is unchanged and still belongs to the caller.
bool CGeneratedConfigFolder::AddTag(CGeneratedConfigTag* tag)
{
    std::string cleaned;
    RemoveInvalidCharactersFromName(tag->m_TagName, cleaned);
    if (cleaned.empty() || m_Children.count(cleaned) != 0)
        return false;
    tag->m_TagName = cleaned;
    tag->m_pParentFolder = this;
    m_Children.emplace(std::move(cleaned), tag);
    return true;
}

void CGeneratedConfigFolder::Clear()
{
    // Deleting a folder clears its own children in turn, so pointers obtained from AddFolder or
    // AddTag anywhere below become invalid.
    for (auto& [name, child] : m_Children)
        delete child;
    m_Children.clear();
}

// Does nothing for a null base, a plain tag or a folder of another type.
void CGeneratedConfigFolder::SetLocalProperties(CGeneratedConfigTag const* base)
{
    auto const* templateFolder = dynamic_cast<CGeneratedConfigFolder const*>(base);
    if (templateFolder != nullptr && templateFolder->GetTagType() == kTemplateFolderType)
        SetLocalPropertiesOfChildren(*templateFolder);
}

void CGeneratedConfigFolder::SetLocalPropertiesOfChildren(CGeneratedConfigFolder const& base)
{
    // Children are paired by name, and those without a partner in the base stay untouched. A
    // folder paired with a plain tag is skipped, while a plain tag gets its partner whatever that
    // is.
    for (auto const& [name, baseChild] : base.m_Children) {
        auto const found = m_Children.find(name);
        if (found == m_Children.end())
            continue;
        // The folders inside a template are plain folders: they are compared
        // as part of the template, below the check of its type.
        auto* folder = dynamic_cast<CGeneratedConfigFolder*>(found->second);
        auto const* baseFolder = dynamic_cast<CGeneratedConfigFolder const*>(baseChild);
        if (folder != nullptr && baseFolder != nullptr)
            folder->SetLocalPropertiesOfChildren(*baseFolder);
        else if (folder == nullptr)
            found->second->SetLocalProperties(baseChild);
    }
}

void CGeneratedConfigFolder::GenerateConfiguration(CTextOutput& out) const
{
    // The folder's own text comes first and "End_Folder" closes it at the same indent, with the
    // children one level deeper between them.
    GenerateTagText(out);
    out.AdjustIndent(1);
    for (auto const& [name, child] : m_Children)
        child->GenerateConfiguration(out);
    out.AdjustIndent(-1);
    out.PrintLine("End_Folder");
}
