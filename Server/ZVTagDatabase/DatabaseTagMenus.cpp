// A tag's context menu as a client asks for it (commands, file commands,
// show entries, configuration summary, setup help, template followed) and
// the ways a tag may be bound to the elements of a graphic page. Both are
// assembled from the tag's type, its files and its run-time tag under the
// configuration read lock.
#include "Database.h"

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DatabaseTagEditing.h"
#include "ErrorLog.h"
#include "MetadataTagType.h"
#include "TagDatabaseModule.h"
#include "TagFileCollection.h"
#include "TagGraphicBindingOptions.h"
#include "TagMenuData.h"
#include "ZVModule.h"

#include <cstdint>
#include <string>

using namespace DatabaseTagEditing;

namespace {

constexpr unsigned kMsgEditFile = 700;
constexpr unsigned kMsgViewFile = 701;


// Request bit beside the parts: show entries without the events entry.
constexpr uint8_t kShowOptionsNotAll = 64;

// Bytes of a file's description in a menu text.
constexpr unsigned kFileDescriptionBytes = 80;

// The text cut to at most maxBytes bytes, between UTF-8 characters.
std::string CutUtf8(std::string text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// An edit entry for every file clients may edit, a view entry for every
// other file clients may view that the tag has; the files of the tag's type
// first, then those of each base type.
void AddFileCommands(CClientAccessContext const& context, CDatabaseTag const& tag, TagFileCollection const& files,
                     CTagFileCommandList& list)
{
    CZVLocale const& locale = context.GetClientLocale();
    list.SetFullTagName(tag.GetFullName());
    for (CZVObjectType const* type = tag.GetMetadataTagType(); type != nullptr; type = type->GetBaseClass()) {
        auto const* tagType = dynamic_cast<MetadataTagType const*>(type);
        if (tagType == nullptr)
            continue;
        for (CMetadataTagFile const* file : tagType->GetTagFiles()) {
            if (file->GetVersion() > CDatabaseTag::kDatabaseVersion)
                continue;
            unsigned int const flags = file->GetFlags();
            bool const edit = (flags & TagFileFlags::Editable) != 0;
            if (!edit && ((flags & TagFileFlags::Viewable) == 0 || files.FindTagFile(file->GetName()) == nullptr))
                continue;
            std::string description;
            tagType->GetModule().LoadResourceString(locale, file->GetDescriptionId(), description);
            std::string text;
            g_TagDatabaseModule.FormatResourceString(locale, text, edit ? kMsgEditFile : kMsgViewFile,
                                                     CutUtf8(description, kFileDescriptionBytes).c_str());
            list.AddTagFileCommand(edit, file->GetName(), (flags & TagFileFlags::Canonical) != 0, text);
        }
    }
}

// The full name of the template a tag follows: the template tag of a linked
// copy, the template folder of a linked folder; empty for any other tag.
std::string FollowedTemplate(CDatabaseTag const& tag)
{
    if (tag.IsLinkedToTemplate())
        if (CDatabaseTag const* templateTag = tag.GetMatchingTemplateTag())
            return templateTag->GetFullName();
    if (auto const* folder = dynamic_cast<CDatabaseTagFolder const*>(&tag))
        if (CDatabaseTagFolder const* templateFolder = folder->GetLinkedTemplateFolder())
            return templateFolder->GetFullName();
    return {};
}

} // namespace

bool CDatabase::GetTagMenu(CClientAccessContext const& context, uint16_t linkVersion, std::string const& fullName,
                           bool forClient, CTagMenuData& menu, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    uint8_t const requested = menu.GetOptions();
    menu.Clear();
    menu.SetOptions(0);
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    menu.SetMayConfigure(
        context.m_Rights.HasPrivilege(tag->GetConfigurationRightsZone(), CSecuritySettingsAccessRights::Configure));
    std::string const tagName = tag->GetFullName();
    uint8_t filled = 0;

    if ((requested & CTagMenuData::OptionCommands) != 0) {
        // Templates run nothing: no commands for them or their tags.
        if (tag->IsTemplateTag())
            menu.GetCommands().Initialise(tagName, 0);
        else
            tag->GetTagCommands(context, forClient, menu.GetCommands());
        filled |= CTagMenuData::OptionCommands;
    }
    if ((requested & CTagMenuData::OptionShowOptions) != 0) {
        tag->GetShowMenuList(&context.GetDataFormatSettings(), linkVersion, tagName,
                             (requested & kShowOptionsNotAll) == 0, menu.GetShowOptions());
        filled |= CTagMenuData::OptionShowOptions;
    }
    if ((requested & CTagMenuData::OptionFileCommands) != 0 && tag->GetTagFiles() != nullptr) {
        AddFileCommands(context, *tag, *tag->GetTagFiles(), menu.GetFileCommands());
        filled |= CTagMenuData::OptionFileCommands;
    }
    if ((requested & CTagMenuData::OptionConfigSummary) != 0) {
        CTagConfigSummary& summary = menu.GetConfigSummary();
        summary = CTagConfigSummary();
        summary.SetFullTagName(tagName);
        tag->GetTagConfigSummary(summary);
        filled |= CTagMenuData::OptionConfigSummary;
    }
    MetadataTagType const* const type = tag->GetMetadataTagType();
    if ((requested & CTagMenuData::OptionHelpLinks) != 0 && type->GetCreatable() != nullptr) {
        if (char const* link = type->GetHelpLink(); link != nullptr && link[0] != '\0')
            menu.GetHelpLinks().AddHelpLink(context.GetClientLocale(), link, type->GetModule(),
                                            type->GetDescriptionId());
        filled |= CTagMenuData::OptionHelpLinks;
    }
    if ((requested & CTagMenuData::OptionTemplate) != 0) {
        std::string const followed = FollowedTemplate(*tag);
        if (!followed.empty()) {
            menu.SetTemplateTag(followed);
            filled |= CTagMenuData::OptionTemplate;
        }
    }
    menu.SetOptions(filled);
    return errors.GetErrorCount() == 0;
}

bool CDatabase::GetTagGraphicBindingOptions(CClientAccessContext const& context, uint16_t linkVersion,
                                            std::string const& baseName, std::string const& tagName,
                                            CTagGraphicBindingOptions& options, CErrorLog& errors)
{
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* const base = FindTagOrLog(*this, baseName, errors);
    if (base == nullptr)
        return false;
    CDatabaseTag const* const tag = FindTagOrLog(*this, tagName, errors);
    if (tag == nullptr)
        return false;
    // The root is bound to nothing.
    if (tag == this)
        return true;
    if (MetadataTagTypeBindingOptions const* binding = tag->GetMetadataTagType()->GetBindingOptions()) {
        std::string const fullName = tag->GetFullName();
        std::string relative;
        base->AbsoluteNameToRelative(fullName, relative);
        binding->GetBindingOptions(context.GetClientLocale(), linkVersion, fullName, relative,
                                   m_TagManager.FindDriverTag(fullName), options);
    }
    return errors.GetErrorCount() == 0;
}
