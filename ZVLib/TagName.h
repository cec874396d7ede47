#pragma once

// A tag's dot-separated name ("Plant.Pump.Motor"). A name that starts with "."
// is relative to the tag that holds it: each leading "." climbs one level from
// that tag's full name. A "?" after a tag name starts a query that belongs to
// the same tag ("Plant.Pump?Speed"). No length limit is imposed here.

#include "ZVLibExport.h"

#include <string>

class ZVLIB_API CTagName {
public:
    CTagName() = default;
    explicit CTagName(std::string const& name) : m_TagName(name) {}
    explicit CTagName(std::string&& name) : m_TagName(std::move(name)) {}
    CTagName(char const* name, unsigned int length) : m_TagName(name, length) {}

    CTagName(CTagName const&) = default;
    CTagName(CTagName&&) noexcept = default;
    CTagName& operator=(CTagName const&) = default;
    CTagName& operator=(CTagName&&) noexcept = default;

    std::string const& TagName() const { return m_TagName; }
    // The name as an rvalue, for moving it out; the name is left unspecified.
    std::string&& MoveTagName() { return std::move(m_TagName); }

    // Not empty and starting with ".".
    bool IsRelative() const { return !m_TagName.empty() && m_TagName[0] == '.'; }

    // Resolves a relative name against `base` (the full name of the tag that
    // holds it), in place: every leading "." drops the last component of the
    // base. An absolute name, or an empty base, leaves the name unchanged.
    void ToAbsolute(std::string const& base);
    // Rewrites an absolute name relative to `base`, in place, so that
    // ToAbsolute(base) gives it back. An empty name or base, or a name that is
    // already relative, is left unchanged.
    void ToRelative(std::string const& base);

    // `other` is this name, ignoring ASCII case, possibly followed by a query.
    bool IsOtherTagSameAsThisTag(std::string const& other) const { return MatchOtherTagRef(other, false); }
    // As IsOtherTagSameAsThisTag, or `other` names a tag below this one.
    bool IsOtherTagSameOrChildOfThisTag(std::string const& other) const { return MatchOtherTagRef(other, true); }
    // `other` equals this name ignoring ASCII case, or continues it with "?"
    // (or with "." when allowChild). A longer name that merely starts with
    // the same letters ("Plant.Pumps" against "Plant.Pump") never matches.
    bool MatchOtherTagRef(std::string const& other, bool allowChild) const;

    // This name is a reference held by a tag whose full name changed from
    // `oldBase` to `newBase`, after the tag `oldTag` got the full name
    // `newName`. When the reference points at `oldTag` or below it, the
    // leading `oldTag` segments become `newName` (a relative reference stays
    // relative, now to `newBase`). True when the name was rewritten.
    bool RefactorTagName(std::string const& oldBase, CTagName const& oldTag, std::string const& newBase,
                         std::string const& newName);
    // The same for an absolute reference alone; a relative name is not touched.
    bool RefactorAbsoluteTagName(CTagName const& oldTag, std::string const& newName);

private:
    std::string m_TagName;
};
