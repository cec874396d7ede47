#include "TagName.h"

#include <cstddef>
#include <vector>

namespace {

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCaseAscii(char const* a, char const* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

} // namespace

void CTagName::ToAbsolute(std::string const& base)
{
    if (base.empty() || !IsRelative())
        return;
    std::string result = base;
    std::size_t dots = 0;
    while (dots < m_TagName.size() && m_TagName[dots] == '.') {
        std::size_t const last = result.rfind('.');
        if (last == std::string::npos)
            result.clear();
        else
            result.erase(last);
        ++dots;
    }
    if (!result.empty())
        result += '.';
    result.append(m_TagName, dots, std::string::npos);
    m_TagName = std::move(result);
}

void CTagName::ToRelative(std::string const& base)
{
    if (base.empty() || m_TagName.empty() || IsRelative())
        return;

    // Dots of the name that close a component equal to the base's (same
    // prefix up to a dot at the same index), in order.
    std::vector<std::size_t> matches;
    std::size_t nameDot = m_TagName.find('.');
    std::size_t baseDot = base.find('.');
    while (nameDot != std::string::npos && nameDot == baseDot && m_TagName.compare(0, nameDot, base, 0, nameDot) == 0) {
        matches.push_back(nameDot);
        nameDot = m_TagName.find('.', nameDot + 1);
        baseDot = base.find('.', baseDot + 1);
    }
    // The remainder after the common prefix is written with its own dot; if
    // it went on with an empty component ("A..x"), its second dot would read
    // back as one more level up. Shorten the prefix until that cannot happen.
    while (!matches.empty() && matches.back() + 1 < m_TagName.size() && m_TagName[matches.back() + 1] == '.')
        matches.pop_back();

    std::string result;
    if (!matches.empty()) {
        std::size_t const prefixDot = matches.back();
        for (std::size_t i = prefixDot + 1; i < base.size(); ++i)
            if (base[i] == '.')
                result += '.';
        result.append(m_TagName, prefixDot, std::string::npos);
    } else {
        // Climb over every component of the base, then the whole name.
        result.assign(1, '.');
        for (char c : base)
            if (c == '.')
                result += '.';
        result += m_TagName;
    }
    m_TagName = std::move(result);
}

bool CTagName::MatchOtherTagRef(std::string const& other, bool allowChild) const
{
    std::size_t const n = m_TagName.size();
    if (other.size() < n)
        return false;
    if (!EqualNoCaseAscii(other.data(), m_TagName.data(), n))
        return false;
    if (other.size() == n)
        return true;
    char const next = other[n];
    return next == '?' || (allowChild && next == '.');
}

bool CTagName::RefactorTagName(std::string const& oldBase, CTagName const& oldTag, std::string const& newBase,
                               std::string const& newName)
{
    if (!IsRelative())
        return RefactorAbsoluteTagName(oldTag, newName);
    // An empty old name would match only an empty reference; nothing to rename.
    if (oldTag.m_TagName.empty())
        return false;
    CTagName resolved(m_TagName);
    resolved.ToAbsolute(oldBase);
    if (!oldTag.IsOtherTagSameOrChildOfThisTag(resolved.m_TagName))
        return false;
    resolved.m_TagName.replace(0, oldTag.m_TagName.size(), newName);
    resolved.ToRelative(newBase);
    m_TagName = std::move(resolved.m_TagName);
    return true;
}

bool CTagName::RefactorAbsoluteTagName(CTagName const& oldTag, std::string const& newName)
{
    if (IsRelative() || oldTag.m_TagName.empty())
        return false;
    if (!oldTag.IsOtherTagSameOrChildOfThisTag(m_TagName))
        return false;
    m_TagName.replace(0, oldTag.m_TagName.size(), newName);
    return true;
}
