/*
 * Writes, reads and prints the identity record of a compiled program. Save puts the magic in front
 * of SaveContent, and Load checks it before LoadContent, so the content functions also serve a
 * caller that handles the magic itself. Writing uses the current layout, while reading accepts
 * older ones too.
 */
#include "BuildIdentity.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OutputLog.h"

void CBuildIdentity::Clear()
{
    m_ProjectName.clear();
    m_BuildTime.Clear();
    m_MajorVersion = 0;
    m_MinorVersion = 0;
}

// Set(312) gives 3.12. The major part is cut to 16 bits, so it wraps from version 6553600 on.
void CBuildIdentity::Set(unsigned version)
{
    m_ProjectName.clear();
    m_MajorVersion = static_cast<uint16_t>(version / 100);
    m_MinorVersion = static_cast<uint16_t>(version % 100);
    m_BuildTime.SetUTC();
}

void CBuildIdentity::Save(CBinaryOutput& out) const
{
    out << static_cast<unsigned short>(Magic);
    SaveContent(out);
}

void CBuildIdentity::SaveContent(CBinaryOutput& out) const
{
    out << static_cast<unsigned short>(CurrentVersion) << m_ProjectName << m_BuildTime
        << static_cast<unsigned short>(m_MajorVersion) << static_cast<unsigned short>(m_MinorVersion);
}

bool CBuildIdentity::Load(CBinaryInput& in)
{
    unsigned short magic;
    in >> magic;
    if (magic != Magic)
        return false;
    return LoadContent(in);
}

bool CBuildIdentity::LoadContent(CBinaryInput& in)
{
    unsigned short version;
    in >> version;
    if (version < 1 || version > CurrentVersion)
        return false;
    // Everything is read into locals and assigned at the end, so an exception on short data leaves
    // the identity unchanged.
    std::string name;
    in >> name;
    if (version < 3) {
        // Two texts of older records that nothing uses any more.
        std::string discarded;
        in >> discarded >> discarded;
    }
    CZVTimestamp buildTime;
    in >> buildTime;
    // Version 1 records hold no version numbers and load as 1.0.
    unsigned short major = 1;
    unsigned short minor = 0;
    if (version >= 2)
        in >> major >> minor;
    m_ProjectName = std::move(name);
    m_BuildTime = buildTime;
    m_MajorVersion = major;
    m_MinorVersion = minor;
    return true;
}

void CBuildIdentity::Dump(COutputLog& log) const
{
    if (m_ProjectName.empty()) {
        log.Print(" Project : None");
        log.Print("    Date : -");
        log.Print(" Version : -");
        return;
    }
    char date[24];
    m_BuildTime.ToText(date, ' ');
    log.Print(" Project : %s", m_ProjectName.c_str());
    log.Print("    Date : %s", date);
    log.Print(" Version : %hu.%hu", m_MajorVersion, m_MinorVersion);
}
