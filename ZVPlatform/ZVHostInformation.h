#pragma once

// The host name and a short description of the operating system (type,
// release, version, word size), collected once at construction from
// gethostname and /proc/sys/kernel. Written at the head of every log file and
// reported to clients. A plain value; no locking.
#include <string>

#include "ZVPlatformExport.h"

class CTextOutput;

class ZVPLATFORM_API CZVHostInformation {
public:
    static constexpr int MaxOSInformationParts = 4;

    // Collects everything; never fails (a part that cannot be read holds a
    // text saying so).
    CZVHostInformation();

    // The host name (UTF-8), or a text with the errno of a failed gethostname.
    std::string const& GetHostName() const { return m_HostName; }
    int GetOSInformationCount() const { return m_nOSInformationCount; }
    // Entry 0..GetOSInformationCount()-1; an index out of range gives an empty text.
    std::string const& GetOSInformation(int index) const;
    // The parts joined by ", ".
    void GetAllOSInformation(std::string& out) const;
    // "Host Information:" and one line "\t<part>" per part.
    void PrintHostInformation(CTextOutput& out) const;

    // Facts of this platform, all true.
    static bool SupportsIPVersion6() { return true; }
    static bool PrintfRoundingUsesHalfEven() { return true; }
    static bool SupportsCountryOnlyLocales() { return true; }

    // The part read from a /proc file: at most 80 bytes with trailing white
    // space removed, or "Read '<path>' failed".
    static std::string ReadOSInformationFile(char const* path);

private:
    std::string m_HostName;
    std::string m_OSInformation[MaxOSInformationParts];
    int m_nOSInformationCount;
};
