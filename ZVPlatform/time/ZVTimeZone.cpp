#include "ZVTimeZone.h"

#include "ZVTimestamp.h"
#include "detail/ZVCalendar.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLocalTimePath[] = "/etc/localtime";
constexpr char kZoneInfoFolder[] = "/usr/share/zoneinfo/";
constexpr size_t kMaxZoneNameLength = 127;
constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
constexpr long long kUnitsPerSecond = 10000000LL;
constexpr size_t kHeaderSize = 44;
// The footer is one short POSIX TZ string between two line ends.
constexpr size_t kMaxFooterLength = 512;

// Reads exactly n bytes; false on end of data or error.
bool ReadFully(int fd, void* buffer, size_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Reads `bytes` bytes in bounded chunks: the buffer only grows as data
// arrives, so a count in a damaged file cannot make it allocate ahead of
// what the file really holds.
bool ReadBlock(int fd, uint64_t bytes, std::vector<uint8_t>& out)
{
    out.clear();
    constexpr uint64_t kChunk = 65536;
    while (bytes > 0) {
        size_t n = static_cast<size_t>(bytes < kChunk ? bytes : kChunk);
        size_t used = out.size();
        out.resize(used + n);
        if (!ReadFully(fd, out.data() + used, n))
            return false;
        bytes -= n;
    }
    return true;
}

uint32_t BigEndian32(uint8_t const* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t BigEndian64(uint8_t const* p)
{
    return (uint64_t(BigEndian32(p)) << 32) | BigEndian32(p + 4);
}

// A signed big-endian time of 4 or 8 bytes.
long long SignedTime(uint8_t const* p, int size)
{
    if (size == 4)
        return static_cast<int32_t>(BigEndian32(p));
    return static_cast<long long>(BigEndian64(p));
}

// Seconds since 1970 as 100-ns units since 1601: instants before 1601 become
// 0, instants too far ahead to be represented become CZVTimestamp::Never.
long long ConvertTimeValue(long long unixSeconds)
{
    long long seconds;
    if (__builtin_add_overflow(unixSeconds, kSecondsFrom1601To1970, &seconds))
        return unixSeconds < 0 ? 0 : CZVTimestamp::Never;
    if (seconds < 0)
        return 0;
    if (seconds > CZVTimestamp::Never / kUnitsPerSecond)
        return CZVTimestamp::Never;
    return seconds * kUnitsPerSecond;
}

long long SaturatingAdd(long long a, long long b)
{
    long long r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? LLONG_MAX : LLONG_MIN;
    return r;
}

// ---- POSIX TZ rule (the footer of version 2+ files) ----

bool ParseNumber(char const*& p, int maxValue, int& out)
{
    if (*p < '0' || *p > '9')
        return false;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > maxValue)
            return false;
        ++p;
    }
    out = static_cast<int>(v);
    return true;
}

// [+-]hh[:mm[:ss]] as seconds; hours up to maxHours.
bool ParseClock(char const*& p, int maxHours, int32_t& seconds)
{
    int sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        ++p;
    }
    int h = 0, m = 0, s = 0;
    if (!ParseNumber(p, maxHours, h))
        return false;
    if (*p == ':') {
        ++p;
        if (!ParseNumber(p, 59, m))
            return false;
        if (*p == ':') {
            ++p;
            if (!ParseNumber(p, 59, s))
                return false;
        }
    }
    seconds = sign * (h * 3600 + m * 60 + s);
    return true;
}

// A zone abbreviation: three or more letters, or <...> with letters, digits,
// "+" and "-".
bool SkipAbbreviation(char const*& p)
{
    char const* start = p;
    if (*p == '<') {
        ++p;
        start = p;
        while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '+' ||
               *p == '-')
            ++p;
        if (*p != '>' || p - start < 3)
            return false;
        ++p;
        return true;
    }
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
        ++p;
    return p - start >= 3;
}

} // namespace

using namespace zvcalendar;

// ---- copy and clear ----

CZVTimeZone::CZVTimeZone(CZVTimeZone const& other)
{
    CopyFrom(other);
}

CZVTimeZone& CZVTimeZone::operator=(CZVTimeZone const& other)
{
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

void CZVTimeZone::CopyFrom(CZVTimeZone const& other)
{
    if (this == &other)
        return;
    m_LoadResult = other.m_LoadResult;
    m_pRules = other.m_pRules;
}

void CZVTimeZone::Clear()
{
    // The rules go (given back unless a copy still shares them).
    m_pRules.reset();
}

CZVTimeZone::Rules const& CZVTimeZone::GetRules() const
{
    static Rules const empty;
    return m_pRules != nullptr ? *m_pRules : empty;
}

CZVTimeZone::Rules& CZVTimeZone::MutableRules()
{
    if (m_pRules == nullptr)
        m_pRules = std::make_shared<Rules>();
    else if (m_pRules.use_count() > 1)
        m_pRules = std::make_shared<Rules>(*m_pRules);
    return *m_pRules;
}

// ---- selecting a zone ----

bool CZVTimeZone::UseCurrentTimeZone()
{
    Clear();
    return LinuxReadTzFile(kLocalTimePath);
}

bool CZVTimeZone::IsValidTimeZoneName(std::string const& name)
{
    if (name.empty() || name.size() > kMaxZoneNameLength)
        return false;
    size_t componentLength = 0;
    for (char c : name) {
        if (c == '/') {
            if (componentLength == 0)
                return false;
            componentLength = 0;
            continue;
        }
        // No dot is allowed, so neither "." nor ".." can pass.
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '+' || c == '-';
        if (!allowed)
            return false;
        ++componentLength;
    }
    return componentLength != 0;
}

bool CZVTimeZone::UseSpecifiedTimeZone(std::string const& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '.')
        return UseCurrentTimeZone();
    std::string cut = name.substr(0, kMaxZoneNameLength);
    Clear();
    // The name often comes from a client: only names of the zone database's
    // form are looked up, so that no name reaches a file outside it. The
    // system treats repeated slashes as one, and so does the check.
    std::string collapsed;
    collapsed.reserve(cut.size());
    for (char c : cut) {
        if (c != '/' || collapsed.empty() || collapsed.back() != '/')
            collapsed.push_back(c);
    }
    if (!IsValidTimeZoneName(collapsed)) {
        m_LoadResult = LoadCannotOpen;
        return false;
    }
    return LinuxReadTzFile((kZoneInfoFolder + cut).c_str());
}

void CZVTimeZone::LinuxSetIANATimeZoneNameFromFileName(char const* path)
{
    static constexpr char kMarker[] = "/zoneinfo/";
    char const* found = strstr(path, kMarker);
    if (found)
        MutableRules().m_IANAName = found + (sizeof kMarker - 1);
}

// ---- loading ----

bool CZVTimeZone::LinuxReadTzFile(char const* path)
{
    // O_NONBLOCK so that a FIFO in the way cannot block the open; only a
    // regular file is read (a device or FIFO could block or never end).
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Clear();
        m_LoadResult = LoadCannotOpen;
        return false;
    }
    struct stat info;
    int flags = -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd); // read nothing: its result changes nothing
        Clear();
        m_LoadResult = LoadCannotOpen;
        return false;
    }
    int result = LinuxReadTzFile(fd);
    // A failing close reports an I/O error on what was just read.
    if (close(fd) != 0 && result == LoadOK)
        result = LoadShortRead;
    m_LoadResult = result;
    if (result != LoadOK) {
        Clear();
        return false;
    }
    if (strcmp(path, kLocalTimePath) == 0) {
        char target[4096];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            LinuxSetIANATimeZoneNameFromFileName(target);
        }
    } else {
        LinuxSetIANATimeZoneNameFromFileName(path);
    }
    return true;
}

int CZVTimeZone::LinuxReadTzFileHeader(int fd, TzFileHeader& header)
{
    uint8_t raw[kHeaderSize];
    if (!ReadFully(fd, raw, sizeof raw))
        return LoadShortRead;
    if (memcmp(raw, "TZif", 4) != 0)
        return LoadBadMagic;
    memcpy(header.Magic, raw, 4);
    header.Version = raw[4];
    memcpy(header.Reserved, raw + 5, sizeof header.Reserved);
    header.IsUtCount = BigEndian32(raw + 20);
    header.IsStdCount = BigEndian32(raw + 24);
    header.LeapCount = BigEndian32(raw + 28);
    header.TimeCount = BigEndian32(raw + 32);
    header.TypeCount = BigEndian32(raw + 36);
    header.CharCount = BigEndian32(raw + 40);
    return LoadOK;
}

int CZVTimeZone::LinuxReadAndConvertTimeValue(int fd, int size, long long& out)
{
    uint8_t raw[8];
    if ((size != 4 && size != 8) || !ReadFully(fd, raw, static_cast<size_t>(size)))
        return LoadShortRead;
    out = ConvertTimeValue(SignedTime(raw, size));
    return LoadOK;
}

int CZVTimeZone::LinuxReadTzFile(int fd)
{
    Clear();
    TzFileHeader header;
    int result = LinuxReadTzFileHeader(fd, header);
    if (result != LoadOK)
        return result;
    int timeSize = 4;
    if (header.Version != 0) {
        // Skip the 32-bit data; the second header describes the 64-bit data.
        uint64_t skip = uint64_t(header.CharCount) + 5 * uint64_t(header.TimeCount) +
                        6 * uint64_t(header.TypeCount) + 8 * uint64_t(header.LeapCount) +
                        uint64_t(header.IsStdCount) + uint64_t(header.IsUtCount);
        if (skip > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
            lseek(fd, static_cast<off_t>(skip), SEEK_CUR) < 0)
            return LoadShortRead;
        result = LinuxReadTzFileHeader(fd, header);
        if (result != LoadOK)
            return result;
        timeSize = 8;
    }
    if (header.TypeCount == 0)
        return LoadNoTypes;

    std::vector<uint8_t> block;

    // Transition times, strictly ascending.
    if (!ReadBlock(fd, uint64_t(header.TimeCount) * timeSize, block))
        return LoadShortRead;
    MutableRules().m_TransitionTimes.reserve(header.TimeCount); // the block holds them all
    for (uint32_t i = 0; i < header.TimeCount; ++i) {
        long long t = ConvertTimeValue(SignedTime(block.data() + size_t(i) * timeSize, timeSize));
        if (i > 0 && t <= MutableRules().m_TransitionTimes.back())
            return LoadTimesNotAscending;
        MutableRules().m_TransitionTimes.push_back(t);
    }

    // The local time type in force from each transition.
    if (!ReadBlock(fd, header.TimeCount, block))
        return LoadShortRead;
    for (uint8_t index : block) {
        if (index >= header.TypeCount)
            return LoadBadTypeIndex;
    }
    MutableRules().m_TransitionTypes = block;

    // Local time types.
    if (!ReadBlock(fd, uint64_t(header.TypeCount) * 6, block))
        return LoadShortRead;
    MutableRules().m_Types.reserve(header.TypeCount);
    for (uint32_t i = 0; i < header.TypeCount; ++i) {
        uint8_t const* p = block.data() + size_t(i) * 6;
        LocalTimeType type;
        type.UtcOffset = static_cast<int32_t>(BigEndian32(p));
        type.IsDst = p[4];
        type.AbbreviationIndex = p[5];
        if (type.AbbreviationIndex >= header.CharCount)
            return LoadBadAbbreviationIndex;
        MutableRules().m_Types.push_back(type);
    }

    if (!ReadBlock(fd, header.CharCount, block))
        return LoadShortRead;
    MutableRules().m_Abbreviations.assign(block.begin(), block.end());

    // Leap second records: time, then the correction.
    size_t leapSize = size_t(timeSize) + 4;
    if (!ReadBlock(fd, uint64_t(header.LeapCount) * leapSize, block))
        return LoadShortRead;
    MutableRules().m_LeapRecords.reserve(header.LeapCount);
    for (uint32_t i = 0; i < header.LeapCount; ++i) {
        uint8_t const* p = block.data() + size_t(i) * leapSize;
        LeapRecord leap;
        leap.Time = ConvertTimeValue(SignedTime(p, timeSize));
        leap.Correction = static_cast<int32_t>(BigEndian32(p + timeSize));
        MutableRules().m_LeapRecords.push_back(leap);
    }

    if (!ReadBlock(fd, header.IsStdCount, block))
        return LoadShortRead;
    MutableRules().m_StandardWall = block;
    if (!ReadBlock(fd, header.IsUtCount, block))
        return LoadShortRead;
    MutableRules().m_UTLocal = block;

    if (header.Version != 0)
        ReadFooter(fd);
    return LoadOK;
}

// The footer ("\n" TZ string "\n") is optional for our purposes: a missing or
// unreadable one only means that instants after the last transition keep its
// offset.
void CZVTimeZone::ReadFooter(int fd)
{
    char text[kMaxFooterLength + 1];
    size_t used = 0;
    while (used < kMaxFooterLength) {
        ssize_t got = read(fd, text + used, kMaxFooterLength - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    text[used] = '\0';
    if (used < 2 || text[0] != '\n')
        return;
    char const* end = static_cast<char const*>(memchr(text + 1, '\n', used - 1));
    if (!end)
        return;
    FooterRule rule;
    if (ParseFooterRule(std::string(text + 1, static_cast<size_t>(end - (text + 1))), rule))
        MutableRules().m_Footer = rule;
}

// ---- the POSIX TZ rule ----

bool CZVTimeZone::ParseFooterRule(std::string const& text, FooterRule& rule)
{
    rule = FooterRule();
    if (text.find('\0') != std::string::npos)
        return false;
    char const* p = text.c_str();
    int32_t posixOffset = 0;
    // POSIX offsets count west of Greenwich; ours count east.
    if (!SkipAbbreviation(p) || !ParseClock(p, 24, posixOffset))
        return false;
    rule.StdOffset = -posixOffset;
    if (*p == '\0') {
        rule.Valid = true;
        return true;
    }
    if (!SkipAbbreviation(p))
        return false;
    rule.HasDst = true;
    rule.DstOffset = rule.StdOffset + 3600;
    if (*p != ',' && *p != '\0') {
        if (!ParseClock(p, 24, posixOffset))
            return false;
        rule.DstOffset = -posixOffset;
    }
    // Files always spell the rule out; a rule-less daylight zone is not
    // guessed at.
    if (*p != ',')
        return false;
    for (FooterRuleDate* date : {&rule.Start, &rule.End}) {
        if (*p != ',')
            return false;
        ++p;
        if (*p == 'J') {
            ++p;
            date->Kind = 'J';
            if (!ParseNumber(p, 365, date->Day) || date->Day < 1)
                return false;
        } else if (*p == 'M') {
            ++p;
            date->Kind = 'M';
            if (!ParseNumber(p, 12, date->Month) || date->Month < 1 || *p++ != '.' ||
                !ParseNumber(p, 5, date->Week) || date->Week < 1 || *p++ != '.' || !ParseNumber(p, 6, date->Weekday))
                return false;
        } else {
            date->Kind = 'D';
            if (!ParseNumber(p, 365, date->Day))
                return false;
        }
        date->TimeOfDay = 7200;
        if (*p == '/') {
            ++p;
            if (!ParseClock(p, 167, date->TimeOfDay))
                return false;
        }
    }
    if (*p != '\0')
        return false;
    rule.Valid = true;
    return true;
}

namespace {

// Local midnight (100-ns since 1601, local wall clock) of a rule's day in a year.
long long RuleDayStart(unsigned year, char kind, int day, int month, int week, int weekday)
{
    long long newYear = DateValue(year, 1, 1);
    if (kind == 'J') {
        // 1..365, 29 February never counted
        long long zeroBased = day - 1;
        if (IsLeapYear(year) && day >= 60)
            ++zeroBased;
        return newYear + zeroBased * kDay;
    }
    if (kind == 'D')
        return newYear + static_cast<long long>(day) * kDay;
    long long first = DateValue(year, static_cast<unsigned>(month), 1);
    int firstWeekday = static_cast<int>(DayOfWeek(first));
    int dayOfMonth = 1 + (weekday - firstWeekday + 7) % 7 + 7 * (week - 1);
    int length = static_cast<int>(DaysInMonth(year, static_cast<unsigned>(month)));
    while (dayOfMonth > length)
        dayOfMonth -= 7;
    return first + static_cast<long long>(dayOfMonth - 1) * kDay;
}

} // namespace

int32_t CZVTimeZone::FooterOffsetSeconds(long long t) const
{
    Rules const& rules = GetRules();
    if (!rules.m_Footer.HasDst)
        return rules.m_Footer.StdOffset;
    // The Gregorian calendar, weekdays included, repeats every 400 years:
    // instants past 9999 (Never) are judged at the same point of an earlier
    // cycle, where the calendar arithmetic cannot overflow.
    constexpr long long kCycle = 146097 * kDay;
    CZVTimestamp::TimestampStruct split;
    CZVTimestamp::GetTimestampStruct(SaturatingAdd(t, rules.m_Footer.StdOffset * kUnitsPerSecond), split);
    if (split.Year > kMaxYear) {
        long long cycles = (split.Year - kMaxYear + 399) / 400;
        t -= cycles * kCycle;
        CZVTimestamp::GetTimestampStruct(SaturatingAdd(t, rules.m_Footer.StdOffset * kUnitsPerSecond), split);
    }
    unsigned year = split.Year;
    auto instant = [&](FooterRuleDate const& d, int32_t offsetInForce) {
        long long local = RuleDayStart(year, d.Kind, d.Day, d.Month, d.Week, d.Weekday) +
                          static_cast<long long>(d.TimeOfDay) * kUnitsPerSecond;
        return local - static_cast<long long>(offsetInForce) * kUnitsPerSecond;
    };
    // The change to daylight time happens on the standard clock, the change
    // back on the daylight clock.
    long long start = instant(rules.m_Footer.Start, rules.m_Footer.StdOffset);
    long long end = instant(rules.m_Footer.End, rules.m_Footer.DstOffset);
    bool dst = start < end ? (t >= start && t < end) : !(t >= end && t < start);
    return dst ? rules.m_Footer.DstOffset : rules.m_Footer.StdOffset;
}

// ---- conversions ----

int CZVTimeZone::FindTransitionIndexForTimestamp(long long t) const
{
    Rules const& rules = GetRules();
    int count = static_cast<int>(rules.m_TransitionTimes.size());
    if (count < 2)
        return count - 1 < 0 ? -1 : 0;
    int lo = 0;
    int hi = count - 1;
    while (lo + 1 < hi) {
        int mid = (lo + hi) / 2;
        if (t >= rules.m_TransitionTimes[static_cast<size_t>(mid)])
            lo = mid;
        else
            hi = mid;
    }
    return hi - 1;
}

long long CZVTimeZone::GetAdjustmentForTimestamp(long long t) const
{
    Rules const& rules = GetRules();
    int32_t seconds = 0;
    if (!rules.m_TransitionTimes.empty() && t >= rules.m_TransitionTimes.front()) {
        if (t >= rules.m_TransitionTimes.back()) {
            if (rules.m_Footer.Valid && t > rules.m_TransitionTimes.back())
                seconds = FooterOffsetSeconds(t);
            else
                seconds = rules.m_Types[rules.m_TransitionTypes.back()].UtcOffset;
        } else {
            int index = FindTransitionIndexForTimestamp(t);
            seconds = rules.m_Types[rules.m_TransitionTypes[static_cast<size_t>(index)]].UtcOffset;
        }
    } else if (rules.m_TransitionTimes.empty() && rules.m_Footer.Valid) {
        seconds = FooterOffsetSeconds(t);
    } else if (!rules.m_Types.empty()) {
        seconds = rules.m_Types.front().UtcOffset;
    }
    return static_cast<long long>(seconds) * kUnitsPerSecond;
}

long long CZVTimeZone::ToLocalTime(long long utc) const
{
    long long local = SaturatingAdd(utc, GetAdjustmentForTimestamp(utc));
    return local < 0 ? 0 : local;
}

long long CZVTimeZone::ToUTC(long long local) const
{
    long long utc = SaturatingAdd(local, -GetAdjustmentForTimestamp(local));
    return utc < 0 ? 0 : utc;
}

std::string CZVTimeZone::GetAbbreviation(unsigned typeIndex) const
{
    Rules const& rules = GetRules();
    if (typeIndex >= rules.m_Types.size())
        return std::string();
    size_t start = rules.m_Types[typeIndex].AbbreviationIndex;
    if (start >= rules.m_Abbreviations.size())
        return std::string();
    // The last abbreviation of a damaged file may lack its terminator.
    size_t end = start;
    while (end < rules.m_Abbreviations.size() && rules.m_Abbreviations[end] != '\0')
        ++end;
    return std::string(rules.m_Abbreviations.data() + start, end - start);
}
