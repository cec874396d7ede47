/*
 * Holds the settings that apply to a whole tag database, its default graphic and its quality and
 * alarm colours, and decodes them from configuration blocks of several versions. Create registers
 * the settings with the tag collection by address, ChangeConfiguration refills them in place, and
 * the destructor withdraws them.
 */
#include "RootTag.h"

#include "DriverInstanceCollection.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "TagConfiguration.h"
#include "TagStatusReport.h"

CRootTag::CRootTag(TagCreationContext& context) : CFolderTag(context), m_LogName("$RootTag") {}

CRootTag::~CRootTag()
{
    // Withdraws the pointer only if it is still this tag's own; one registered by another root
    // stays. Otherwise the collection would keep a pointer into a destroyed object.
    if (GetCollection().GetTagDatabaseConfig() == &m_Config)
        GetCollection().SetTagDatabaseConfig(nullptr);
}

MetadataTagType const& CRootTag::GetMetadataTagType() const
{
    return g_TagDB;
}

void CRootTag::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CFolderTag::ChangeConfiguration(reason, configuration);
    unsigned int const version = configuration.GetVersion();
    unsigned int const start = GetSizeOfTagBaseConfigStr(version) + (version >= 339 ? 8 : 0);
    auto colourAt = [&](unsigned int offset, CColourValue& colour) {
        // Reset first, so that no colour of the previous configuration remains if the lookup sets
        // nothing.
        colour = CColourValue();
        configuration.LookupStringAndParseColourValue(configuration.GetPointerAt(start + offset), colour);
    };

    // Blocks before 212 have no default graphic, so an earlier one must not stay.
    m_Config.m_DefaultGraphic.clear();
    TagDatabaseGlobalConfigAlarmColour* const alarms = m_Config.m_AlarmColours;
    if (version < 212) {
        colourAt(8, m_Config.m_BadQuality);
        colourAt(16, m_Config.m_Forced);
        for (unsigned int i = 0; i < 4; ++i)
            colourAt(24 + 8 * i, alarms[i].m_Active);
    } else {
        configuration.LookupWString(configuration.GetPointerAt(start + 8), m_Config.m_DefaultGraphic);
        colourAt(16, m_Config.m_BadQuality);
        colourAt(24, m_Config.m_Forced);
        for (unsigned int i = 0; i < 4; ++i) {
            if (version < 302) {
                colourAt(32 + 8 * i, alarms[i].m_Active);
            } else {
                colourAt(32 + 16 * i, alarms[i].m_Active);
                colourAt(40 + 16 * i, alarms[i].m_Cleared);
            }
        }
    }
    // Before 302 an alarm has one colour, which then serves for both states.
    if (version < 302)
        for (unsigned int i = 0; i < 4; ++i)
            alarms[i].m_Cleared = alarms[i].m_Active;
}

void CRootTag::GetTagStatusReport(CTagStatusReport& report) const
{
    report.SetTagName(m_LogName);
}

void CRootTag::PrintLog(int level, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrefixPrintLogVA(level, m_LogName.c_str(), format, args);
    va_end(args);
}

CBaseTag* CRootTag::Create(TagCreationContext& context)
{
    auto* root = new CRootTag(context);
    context.m_Collection.SetTagDatabaseConfig(&root->GetRootConfig());
    return root;
}

// Entries are 8 bytes apart, so the last offset read in ChangeConfiguration gives the size: 48 + 8
// = 56, 56 + 8 = 64 and 88 + 8 = 96. From 339 the start moves by 8, hence 104.
void CRootTag::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = version < 212 ? 56 : version < 302 ? 64 : version < 339 ? 96 : 104;
    dataSize = 0;
}
