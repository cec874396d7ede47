#include "BaseTag.h"

#include "TagConfiguration.h"
#include "TagStatusReport.h"

#include <cstdio>

CDriverInstanceCollection::~CDriverInstanceCollection() = default;

void CDriverInstanceCollection::PrintTagLog(int, std::string const&) {}

CBaseTag::CBaseTag(TagCreationContext& context) : m_Collection(context.m_Collection), m_FullName(context.m_FullName)
{
}

CBaseTag::~CBaseTag() = default;

void CBaseTag::ChangeConfiguration(TagConfigChangeReason, TagConfiguration const& configuration)
{
    m_UserRightsZone = configuration.GetUserRightsZone();
}

void CBaseTag::ChangeTagFile(char const*) {}

void CBaseTag::GetTagStatusReport(CTagStatusReport& report) const
{
    report.SetTagName(m_FullName);
}

void CBaseTag::PrintLog(int level, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrefixPrintLogVA(level, m_FullName.c_str(), format, args);
    va_end(args);
}

void CBaseTag::PrefixPrintLogVA(int level, char const* prefix, char const* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    m_Collection.PrintTagLog(level, std::string(prefix) + ": " + text);
}
