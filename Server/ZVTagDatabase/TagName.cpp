#include "TagName.h"

#include "ZVNatrualSort.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace TagName {

unsigned CountCodePoints(std::string const& text)
{
    unsigned count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

unsigned CheckName(std::string const& name)
{
    if (name.empty())
        return 853;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32)
            return 862;
    if (name.find_first_of(kIllegalCharacters) != std::string::npos)
        return 854;
    return 0;
}

bool FullNameFits(unsigned folderLength, std::string const& name)
{
    return folderLength + CountCodePoints(name) <= kMaximumFullNameLength;
}

void RelativeNameToAbsolute(std::string const& holderFullName, std::string const& relative, std::string& absolute)
{
    if (relative.empty() || relative[0] != '.') {
        absolute = relative;
        return;
    }
    size_t const dots = relative.find_first_not_of('.');
    size_t const dotCount = dots == std::string::npos ? relative.size() : dots;
    std::string result = holderFullName;
    for (size_t i = 0; i < dotCount && !result.empty(); ++i) {
        size_t const last = result.rfind('.');
        result.erase(last == std::string::npos ? 0 : last);
    }
    if (!result.empty())
        result += '.';
    result.append(relative, dotCount);
    absolute = std::move(result);
}

void AbsoluteNameToRelative(std::string const& holderFullName, std::string const& absolute, std::string& relative)
{
    if (holderFullName.empty() || absolute.empty()) {
        relative = absolute;
        return;
    }
    // The shared run of leading components: a component counts only while
    // both names still go on after it.
    size_t holderPos = 0;
    size_t namePos = 0;
    for (;;) {
        size_t const holderDot = holderFullName.find('.', holderPos);
        size_t const nameDot = absolute.find('.', namePos);
        if (holderDot == std::string::npos || nameDot == std::string::npos)
            break;
        if (holderFullName.compare(holderPos, holderDot - holderPos, absolute, namePos, nameDot - namePos) != 0)
            break;
        holderPos = holderDot + 1;
        namePos = nameDot + 1;
    }
    // One dot for each holder component outside the run, its last included.
    size_t dots = 1;
    for (size_t i = holderPos; i < holderFullName.size(); ++i)
        if (holderFullName[i] == '.')
            ++dots;
    std::string result(dots, '.');
    result.append(absolute, namePos);
    relative = std::move(result);
}

void IncrementName(std::string& name)
{
    size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    size_t const width = name.size() - start;
    uint64_t value = 0;
    bool number = width > 0 && width <= 31;
    for (size_t i = start; number && i < name.size(); ++i) {
        value = value * 10 + static_cast<unsigned>(name[i] - '0');
        number = value <= UINT32_MAX;
    }
    if (!number) {
        name += " 001";
        return;
    }
    // Counted in 64 bits: the largest 32-bit run still moves on.
    char digits[40];
    std::snprintf(digits, sizeof digits, "%0*llu", static_cast<int>(width),
                  static_cast<unsigned long long>(value + 1));
    name.replace(start, std::string::npos, digits);
}

namespace {

bool IsAscii(char c)
{
    return (static_cast<unsigned char>(c) & 0x80) == 0;
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The digit run that starts at `at`: its first digit after leading zeros
// and its end. False when a byte outside ASCII follows it, which may be a
// digit of another script that carries the run on.
bool ReadAsciiNumber(std::string const& text, size_t& at, size_t& first)
{
    while (at < text.size() && text[at] == '0')
        ++at;
    first = at;
    while (at < text.size() && IsAsciiDigit(text[at]))
        ++at;
    return at == text.size() || IsAscii(text[at]);
}

} // namespace

// Names are nearly always ASCII: their characters compare byte by byte here,
// with the same upper-casing and digit runs as the Unicode comparison, which
// takes over as soon as either name has a byte outside ASCII where the order
// is not yet decided.
bool CompareNoCase::operator()(std::string const& a, std::string const& b) const
{
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        if (j == b.size())
            return false;
        if (i == a.size())
            return true;
        char const ca = a[i];
        char const cb = b[j];
        if (!IsAscii(ca) || !IsAscii(cb))
            return ZVNatrualSort(a, b) < 0;
        if (IsAsciiDigit(ca) && IsAsciiDigit(cb)) {
            size_t firstA = 0;
            size_t firstB = 0;
            if (!ReadAsciiNumber(a, i, firstA) || !ReadAsciiNumber(b, j, firstB))
                return ZVNatrualSort(a, b) < 0;
            size_t const lengthA = i - firstA;
            size_t const lengthB = j - firstB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            if (int const order = a.compare(firstA, lengthA, b, firstB, lengthB); order != 0)
                return order < 0;
            continue;
        }
        char const ua = AsciiUpper(ca);
        char const ub = AsciiUpper(cb);
        if (ua != ub)
            return ua < ub;
        ++i;
        ++j;
    }
}

bool AsciiNameKey(std::string_view name, std::string& key)
{
    for (char c : name)
        if (!IsAscii(c))
            return false;
    key.clear();
    key.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        if (!IsAsciiDigit(name[i])) {
            key += AsciiUpper(name[i++]);
            continue;
        }
        while (i < name.size() && name[i] == '0')
            ++i;
        size_t const first = i;
        while (i < name.size() && IsAsciiDigit(name[i]))
            ++i;
        if (first == i)
            key += '0';
        else
            key.append(name, first, i - first);
    }
    return true;
}

std::string GenerateName(std::string const& base, std::string const& fallback,
                         std::function<bool(std::string const&)> const& taken)
{
    static constexpr char kLeftOut[] = ".\"*:<>?/\\|";
    std::string name;
    for (char c : base)
        if (static_cast<unsigned char>(c) >= 32 && std::strchr(kLeftOut, c) == nullptr)
            name += c;
    if (name.empty())
        name = fallback;
    while (taken(name))
        IncrementName(name);
    return name;
}

} // namespace TagName
