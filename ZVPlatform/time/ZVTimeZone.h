#pragma once

// Converts timestamps (100-ns units since 1601) between UTC and the local
// time of one zone. The zone's rules are read from the system's compiled
// zone files (TZif, versions 1 to 4): the host's zone from /etc/localtime or
// a named zone from /usr/share/zoneinfo. A zone that is empty (default,
// cleared, or failed to load) converts as UTC.
//
// A value type. Copies share the zone's rules (which are never changed while
// shared: a copy that loads takes rules of its own first), so a copy costs
// one reference count, not the zone's arrays; a client's access context, and
// with it this zone, is copied for every request and node it touches.
// Conversions are const and may run on several threads at once; loading
// must not overlap other use of the same object.
#include "ZVPlatformExport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTextOutput;

class ZVPLATFORM_API CZVTimeZone {
public:
    // Load results (GetLoadResult): 0 success, else the reason of the last
    // failure.
    enum LoadResult : int32_t {
        LoadOK = 0,
        LoadCannotOpen = 1,       // open failed (or the zone name was refused)
        LoadShortRead = 2,        // short read or failed seek
        LoadBadMagic = 3,         // not "TZif"
        LoadTimesNotAscending = 4,
        LoadBadTypeIndex = 5,     // a transition type index not below the type count
        LoadNoTypes = 6,
        LoadBadAbbreviationIndex = 7,
    };

    // The 44-byte file header, counts in host byte order.
    struct TzFileHeader {
        char Magic[4];
        uint8_t Version; // 0, or '2', '3', '4'
        uint8_t Reserved[15];
        uint32_t IsUtCount;
        uint32_t IsStdCount;
        uint32_t LeapCount;
        uint32_t TimeCount;
        uint32_t TypeCount;
        uint32_t CharCount;
    };

    struct LocalTimeType {
        int32_t UtcOffset; // seconds east of Greenwich
        uint8_t IsDst;
        uint8_t AbbreviationIndex;
    };

    struct LeapRecord {
        int64_t Time; // 100-ns units since 1601
        int32_t Correction;
    };

    CZVTimeZone() = default;
    CZVTimeZone(CZVTimeZone const& other);
    CZVTimeZone& operator=(CZVTimeZone const& other);
    void CopyFrom(CZVTimeZone const& other);

    // Frees all arrays and empties the name; the load result is kept.
    void Clear();

    // Clear, then load /etc/localtime.
    bool UseCurrentTimeZone();
    // An empty name, or one starting with "/" or ".", selects the host's zone
    // as UseCurrentTimeZone does. Any other name (cut to 127 bytes) loads
    // /usr/share/zoneinfo/<name>; a name that IsValidTimeZoneName refuses
    // (such as one with a "." or ".." path component) is refused with load
    // result 1 so that it cannot leave that folder.
    bool UseSpecifiedTimeZone(std::string const& name);
    // Whether name may be looked up in the zone database: at most 127 bytes
    // of components made of letters, digits, '_', '+' and '-', separated by
    // single '/', none of them empty. Names that come from a client are
    // checked with it before they are used; UseSpecifiedTimeZone refuses what
    // it refuses, except that repeated '/' count as one there.
    static bool IsValidTimeZoneName(std::string const& name);

    // Such as "Europe/Berlin"; empty when unknown.
    std::string GetIANATimeZoneName() const { return GetRules().m_IANAName; }
    int32_t GetLoadResult() const { return m_LoadResult; }

    // utc + offset(utc), never below 0 (and never past CZVTimestamp::Never).
    long long ToLocalTime(long long utc) const;
    // local - offset(local), the offset looked up at the local value itself,
    // never below 0.
    long long ToUTC(long long local) const;
    // The UTC offset in force at t, in 100-ns units.
    long long GetAdjustmentForTimestamp(long long t) const;
    // The index i with time[i] <= t < time[i + 1]; meaningful only for t
    // between the first and the last transition.
    int FindTransitionIndexForTimestamp(long long t) const;

    // Loader steps. LinuxReadTzFile(path) returns false and leaves the zone
    // empty on failure (a path that is not a regular file fails with load
    // result 1); the int results are 0 or a LoadResult reason.
    bool LinuxReadTzFile(char const* path);
    int LinuxReadTzFile(int fd);
    int LinuxReadTzFileHeader(int fd, TzFileHeader& header);
    // Reads a big-endian signed time of `size` bytes (4 or 8), seconds since
    // 1970, as 100-ns units since 1601 (0 for instants before 1601).
    int LinuxReadAndConvertTimeValue(int fd, int size, long long& out);
    // The name is the text after "/zoneinfo/" in path; unchanged otherwise.
    void LinuxSetIANATimeZoneNameFromFileName(char const* path);

    // A readable listing of the zone, and one array of bytes as
    // "<title> [ v v v ]". Defined with the text output.
    void DumpTimeZone(CTextOutput& out) const;
    static void PrintByteArray(char const* title, unsigned n, uint8_t const* values, CTextOutput& out);

    // The abbreviation of type `typeIndex` ("" when out of range).
    std::string GetAbbreviation(unsigned typeIndex) const;

private:
    // One transition of a footer rule: a day rule and the local time of day
    // (seconds, may be negative or past 24 h).
    struct FooterRuleDate {
        char Kind = 0; // 'J' Julian 1..365 without 29 Feb, 'D' zero-based day 0..365, 'M' month.week.weekday
        int Day = 0;
        int Month = 0;
        int Week = 0;
        int Weekday = 0;
        int32_t TimeOfDay = 7200;
    };
    // The POSIX TZ rule in the footer of version 2+ files, applied to instants
    // after the last transition (files written without redundant future
    // transitions rely on it).
    struct FooterRule {
        bool Valid = false;
        bool HasDst = false;
        int32_t StdOffset = 0; // seconds east of Greenwich
        int32_t DstOffset = 0;
        FooterRuleDate Start;
        FooterRuleDate End;
    };

    static bool ParseFooterRule(std::string const& text, FooterRule& rule);
    int32_t FooterOffsetSeconds(long long t) const;
    void ReadFooter(int fd);

    // What a zone file gives.
    struct Rules {
        std::vector<int64_t> m_TransitionTimes; // 100-ns since 1601, strictly ascending
        std::vector<uint8_t> m_TransitionTypes;
        std::vector<LocalTimeType> m_Types;
        std::vector<char> m_Abbreviations;     // NUL-separated, indexed by the types
        std::vector<LeapRecord> m_LeapRecords; // kept for display only
        std::vector<uint8_t> m_StandardWall;   // kept for display only
        std::vector<uint8_t> m_UTLocal;        // kept for display only
        std::string m_IANAName;
        FooterRule m_Footer;
    };
    // The rules to read; the empty zone's when there are none.
    Rules const& GetRules() const;
    // The rules to change: this object's own (copied first while shared).
    Rules& MutableRules();

    int32_t m_LoadResult = 0;
    // Null for the empty zone; shared between copies.
    std::shared_ptr<Rules> m_pRules;
};
