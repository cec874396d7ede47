#include "GeneratedConfigTag.h"

#include "GeneratedConfigFolder.h"
#include "TagName.h"
#include "TextOutput.h"
#include "Utf8String.h"

namespace {

char const kLocalProperties[] = "LocalProperties";

// A value as a literal of the logic language. A composite string prints as
// its bare text, which could hold anything; it is written as the WSTRING
// literal of that text, which the import converts like any text.
void PrintLiteral(CValue const& value, CTextOutput& out)
{
    if (value.GetType() != ET_COMPOSITE_STRING) {
        value.GetAsLiteral(out);
        return;
    }
    Utf16String const* text = value.GetUtf16String();
    out.Print61131String(text != nullptr ? text->m_Data : nullptr, text != nullptr ? text->m_Length : 0);
}

} // namespace

CGeneratedConfigTag::CGeneratedConfigTag(char const* tagType, CGeneratedConfigFolder* parent,
                                         std::string const& name)
    : m_TagType(tagType), m_pParentFolder(parent)
{
    // Also the top folder's name, which often comes from the device.
    CGeneratedConfigFolder::RemoveInvalidCharactersFromName(name, m_TagName);
}

CGeneratedConfigTag::~CGeneratedConfigTag() = default;

void CGeneratedConfigTag::SetProperty(char const* name, CValue const& value)
{
    m_Properties[name] = value;
}

void CGeneratedConfigTag::GetTagFullName(std::string& name) const
{
    if (m_pParentFolder == nullptr) {
        name = m_TagName;
        return;
    }
    m_pParentFolder->GetTagFullName(name);
    name += '.';
    name += m_TagName;
}

CValue CGeneratedConfigTag::GetRelativeNameTo(CGeneratedConfigTag const* other) const
{
    std::string base;
    GetTagFullName(base);
    std::string target;
    other->GetTagFullName(target);
    CTagName relative(std::move(target));
    relative.ToRelative(base);
    return CValue(relative.TagName());
}

void CGeneratedConfigTag::SetReferenceProperty(char const* name, CGeneratedConfigTag const* target)
{
    SetProperty(name, GetRelativeNameTo(target));
}

void CGeneratedConfigTag::SetLocalProperties(CGeneratedConfigTag const* base)
{
    std::string list;
    for (auto const& [name, value] : m_Properties) {
        if (name == kLocalProperties)
            continue;
        auto const found = base->m_Properties.find(name);
        if (found != base->m_Properties.end() && found->second.IsEqual(value))
            continue;
        if (!list.empty())
            list += ',';
        list += name;
    }
    SetProperty(kLocalProperties, CValue(list));
}

void CGeneratedConfigTag::GenerateTagText(CTextOutput& out) const
{
    out.Print("%s ", m_TagType.c_str());
    // The name as a WSTRING literal: quotes, "$" and control characters are
    // escaped and other characters kept whole, so the import reads back
    // exactly this name.
    CValue(m_TagName).GetAsText(nullptr, out);
    out.AdjustIndent(1);
    bool first = true;
    for (auto const& [name, value] : m_Properties) {
        if (first)
            out.PrintLine();
        out.Print(first ? "%s := " : " %s := ", name.c_str());
        PrintLiteral(value, out);
        first = false;
    }
    m_TagFiles.GenerateConfiguration(out);
    out.Print(";");
    out.PrintLine();
    out.AdjustIndent(-1);
}

void CGeneratedConfigTag::GenerateConfiguration(CTextOutput& out) const
{
    GenerateTagText(out);
}
