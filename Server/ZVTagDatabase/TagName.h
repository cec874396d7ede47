#pragma once

// The rules of tag names and full names, shared by every path that names a
// tag: the tree's creation, insertion and rename, the file loader, import,
// paste and the standby merge.
//
// A full name joins the names below the root with "."; the root's full name
// is empty. A name beginning with dots is relative to the tag holding it:
// the first dot stands for the holder's folder, each further dot goes one
// folder up.
#include "ZVTagDatabaseExport.h"

#include <functional>
#include <string>
#include <string_view>

namespace TagName {

// The longest full name, in code points, names and separating dots counted.
constexpr unsigned kMaximumFullNameLength = 254;

// Code points of a UTF-8 text (bytes that do not continue a sequence).
TAG_DATABASE_API unsigned CountCodePoints(std::string const& text);

// The one name validator. Answers 0 for a legal name, otherwise the number of
// the message that says why it is not: 853 empty, 862 a character below 32,
// 854 one of the characters of kIllegalCharacters.
TAG_DATABASE_API unsigned CheckName(std::string const& name);
inline constexpr char kIllegalCharacters[] = ".\"*<>?\\|";

// Whether a tag of this name may sit in a folder whose own full name takes
// folderLength code points plus one for its dot (0 for the root).
TAG_DATABASE_API bool FullNameFits(unsigned folderLength, std::string const& name);

// The absolute full name of `relative` as held by the tag `holderFullName`:
// an empty name stays empty, a name without a leading dot is already
// absolute; otherwise each leading dot drops the last component of the
// holder's full name and the rest of the name is appended.
TAG_DATABASE_API void RelativeNameToAbsolute(std::string const& holderFullName, std::string const& relative,
                                             std::string& absolute);

// The inverse: the name as seen from the tag `holderFullName`. The root
// (empty holder) and the empty name leave it unchanged; otherwise the result
// always starts with a dot. Components compare exactly, with regard to case.
TAG_DATABASE_API void AbsoluteNameToRelative(std::string const& holderFullName, std::string const& absolute,
                                             std::string& relative);

// The next name of a series: the trailing run of decimal digits counts up
// by one and keeps its width ("Pump 009" -> "Pump 010", "Pump 99" ->
// "Pump 100"); a name without a run, or whose run is longer than 31 digits
// or does not fit 32 bits, gets " 001" appended.
TAG_DATABASE_API void IncrementName(std::string& name);

// The order of a folder's children: natural order without regard to case,
// digit runs by value. Names this order finds equal are one key, so "Tag01"
// and "tag1" cannot be siblings, and "Tag2" sorts before "Tag10".
struct TAG_DATABASE_API CompareNoCase {
    bool operator()(std::string const& a, std::string const& b) const;
};

// The key of an ASCII name under that order: letters upper-cased, each digit
// run by its value (leading zeros dropped, "0" for zero), so two ASCII names
// that CompareNoCase finds equal, and only those, have the same key. False
// (key untouched) for a name with a byte outside ASCII, whose equality the
// Unicode comparison decides.
TAG_DATABASE_API bool AsciiNameKey(std::string_view name, std::string& key);

// A name for a new child that obeys CheckName and that `taken` refuses: the
// base without characters below 32 and without any of . " * : < > ? / \ |
// (`fallback` when nothing is left), counted on by IncrementName while taken.
TAG_DATABASE_API std::string GenerateName(std::string const& base, std::string const& fallback,
                                          std::function<bool(std::string const&)> const& taken);

} // namespace TagName
