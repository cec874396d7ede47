// The string built-ins: adapters over the IEC string runtime, one template for
// STRING (UTF-8 bytes) and WSTRING (UTF-16 units), plus UPPER and LOWER of a
// single CHAR or WCHAR.
#include "VMFuncString.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "UnicodeCharacter.h"
#include "Utf8String.h"
#include "VMFuncArgumentCheck.h"
#include "Value.h"
#include "ZVChar.h"
#include "ZVUtf8.h"

namespace {

// Carries out the string built-ins by choosing an implementation from the type of the first
// argument. STRING and WSTRING run the same template, ExecuteOnString, with Utf8Kind or Utf16Kind
// supplying the runtime calls and the unit type; CHAR and WCHAR go to ExecuteOnChar, which knows
// only UPPER and LOWER. Other arguments are converted in place to the kind of the first one before
// they are read. New strings pass to the result through Kind::Take, and those held across steps
// sit in a unique_ptr until then, so an early return frees them.
CVMFuncString s_StringFunctions;

// Follows s_StringFunctions in the file so that the group object exists before its address is
// registered.
struct StringRegistrar {
    StringRegistrar() { CBuiltInFunctions::RegisterDefaultFunctionGroup(FUNC_GROUP_STRING, &s_StringFunctions); }
} const s_StringRegistrar;

// Indexed by function id, with a null entry for the unused id 0, so the order must match the ids.
char const* const s_StringNames[] = {
    nullptr,       "LEN",    "LEFT",  "RIGHT", "MID",  "CONCAT",        "INSERT",              "DELETE",
    "REPLACE",     "FIND",   "UPPER", "LOWER", "TRIM", "CODE_POINT_AT", "CODE_POINT_CHAR_LEN", "CODE_POINT_WCHAR_LEN",
    "GET_ELEMENT",
};
constexpr unsigned s_StringNameCount = sizeof s_StringNames / sizeof s_StringNames[0];

// The STRING side of the runtime.
struct Utf8Kind {
    using String = Utf8String;
    using Unit = uint8_t;
    static constexpr ElementaryType StringType = ET_STRING;
    static constexpr ElementaryType CharType = ET_CHAR;

    static String const* Get(CValue const& v) { return v.GetUtf8String(); }
    // The value takes over the string: callers release their pointer first and do not free it
    // afterwards.
    static void Take(CValue& v, String* s) { v.SetString(s); }
    static void Free(String* s) { Utf8StringFree(s); }
    static unsigned Len(String const* s) { return Utf8StringLen(s); }
    static String* Copy(Unit const* units, unsigned n) { return Utf8StringCopy(units, n); }
    static String* Left(String const* s, int l) { return Utf8StringLeft(s, l); }
    static String* Right(String const* s, int l) { return Utf8StringRight(s, l); }
    static String* Mid(String const* s, int l, int p) { return Utf8StringMid(s, l, p); }
    static String* Concat(String const* a, String const* b) { return Utf8StringConcat(a, b); }
    static String* Insert(String const* a, String const* b, int p) { return Utf8StringInsert(a, b, p); }
    static String* Delete(String const* s, int l, int p) { return Utf8StringDelete(s, l, p); }
    static int Find(String const* s, String const* pattern) { return Utf8StringFind(s, pattern); }
    static String* GetElement(String const* s, CValue const& separator, int index)
    {
        // The separator must already have been converted to CharType, as GET_ELEMENT does, because
        // it is read here as a single 8-bit unit.
        return Utf8StringGetElement(s, separator.GetUSINT(), index);
    }
    // Takes p by reference and moves it past the units it decoded; the loop in ChangeCase relies
    // on this to reach the end.
    static int Decode(Unit const*& p, Unit const* end) { return zv_decode_utf8(p, end); }
    static unsigned Encode(int cp, Unit* out) { return zv_encode_utf8(cp, out); }
};

// The WSTRING side of the runtime.
struct Utf16Kind {
    using String = Utf16String;
    using Unit = uint16_t;
    static constexpr ElementaryType StringType = ET_WSTRING;
    static constexpr ElementaryType CharType = ET_WCHAR;

    static String const* Get(CValue const& v) { return v.GetUtf16String(); }
    static void Take(CValue& v, String* s) { v.SetWString(s); }
    static void Free(String* s) { Utf16StringFree(s); }
    static unsigned Len(String const* s) { return Utf16StringLen(s); }
    static String* Copy(Unit const* units, unsigned n) { return Utf16StringCopy(units, n); }
    static String* Left(String const* s, int l) { return Utf16StringLeft(s, l); }
    static String* Right(String const* s, int l) { return Utf16StringRight(s, l); }
    static String* Mid(String const* s, int l, int p) { return Utf16StringMid(s, l, p); }
    static String* Concat(String const* a, String const* b) { return Utf16StringConcat(a, b); }
    static String* Insert(String const* a, String const* b, int p) { return Utf16StringInsert(a, b, p); }
    static String* Delete(String const* s, int l, int p) { return Utf16StringDelete(s, l, p); }
    static int Find(String const* s, String const* pattern) { return Utf16StringFind(s, pattern); }
    static String* GetElement(String const* s, CValue const& separator, int index)
    {
        // The separator is one 16-bit unit here, matching the WCHAR it was converted to.
        return Utf16StringGetElement(s, separator.GetUINT(), index);
    }
    static int Decode(Unit const*& p, Unit const* end) { return zv_decode_utf16(p, end); }
    static unsigned Encode(int cp, Unit* out) { return zv_encode_utf16(cp, out); }
};

// Owns a runtime string until it is handed to a value.
template <typename Kind> struct Owned {
    using String = typename Kind::String;
    // A type without state, so the smart pointer can free the string through the runtime of its
    // own kind instead of with delete.
    struct Deleter {
        void operator()(String* s) const { Kind::Free(s); }
    };
    using Ptr = std::unique_ptr<String, Deleter>;
};

template <typename Kind> typename Kind::Unit const* UnitsOf(typename Kind::String const* s)
{
    // A null string pointer yields null units, so a caller has to pair the result with the
    // string's length and not read it on its own.
    return s != nullptr ? s->m_Data : nullptr;
}

// The argument count a function needs; 0 when it is not checked. For the
// unchecked ones MinimumArgumentCount says how many entries are read.
unsigned RequiredArgumentCount(unsigned id)
{
    switch (id) {
    case CVMFuncString::ID_LEFT:
    case CVMFuncString::ID_RIGHT:
    case CVMFuncString::ID_TRIM:
    case CVMFuncString::ID_CODE_POINT_AT: return 2;
    case CVMFuncString::ID_MID:
    case CVMFuncString::ID_INSERT:
    case CVMFuncString::ID_DELETE:
    case CVMFuncString::ID_GET_ELEMENT: return 3;
    case CVMFuncString::ID_REPLACE: return 4;
    // Covers LEN, CONCAT, FIND, UPPER and LOWER among others, so extra arguments to them are not
    // refused.
    default: return 0;
    }
}

unsigned MinimumArgumentCount(unsigned id)
{
    unsigned const required = RequiredArgumentCount(id);
    if (required != 0)
        return required;
    // FIND reads a second string, so it needs two entries although its exact count is not checked;
    // CONCAT is content with one.
    return id == CVMFuncString::ID_FIND ? 2 : 1;
}

// Converts argument `index` (0-based) to an integer length or position,
// naming it as parameter index + 1.
bool LengthArgument(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, unsigned index, int& out)
{
    context.SetArgumentIndex(static_cast<int>(index + 1));
    return arguments[index].GetLengthValue(log, context, out);
}

// Converts argument `index` in place to the type t, naming it as parameter
// index + 1.
bool ConvertArgument(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, unsigned index,
                     ElementaryType t)
{
    context.SetArgumentIndex(static_cast<int>(index + 1));
    // The argument itself changes type, so a later Kind::Get on the same entry sees the converted
    // string.
    return arguments[index].ChangeType(log, context, t);
}

// UPPER and LOWER: each code point mapped and re-encoded. A mapping may need
// more units than its source, so the result is sized as it grows and cut
// before the first character that would pass the longest string.
template <typename Kind> typename Kind::String* ChangeCase(typename Kind::String const* in, bool upper)
{
    using Unit = typename Kind::Unit;
    unsigned const length = Kind::Len(in);
    Unit const* p = UnitsOf<Kind>(in);
    Unit const* const end = p + length;
    std::vector<Unit> out;
    out.reserve(length);
    // Four units are enough for any code point: UTF-8 needs at most four bytes and UTF-16 at most
    // two units.
    Unit encoded[4];
    while (p < end) {
        int const cp = Kind::Decode(p, end);
        int const mapped = upper ? UnicodeCharTable::ToUpper(cp) : UnicodeCharTable::ToLower(cp);
        unsigned const n = Kind::Encode(mapped, encoded);
        // Tested before appending, so a character is never cut in half. With one unit of room
        // left, a two-unit character is dropped and the loop ends, even if a shorter one follows.
        if (out.size() + n > ZV_IEC_STRING_MAX_LENGTH)
            break;
        out.insert(out.end(), encoded, encoded + n);
    }
    return Kind::Copy(out.data(), static_cast<unsigned>(out.size()));
}

// TRIM: bit 1 of mode strips leading, bit 2 trailing blanks (TAB, LF, CR,
// space); only single-unit characters can be blanks.
template <typename Kind> typename Kind::String* Trim(typename Kind::String const* in, int mode)
{
    unsigned const length = Kind::Len(in);
    auto const* units = UnitsOf<Kind>(in);
    unsigned first = 0;
    unsigned last = length;
    // With mode 3 and a 4-unit text of blank, a, b, blank, first stops at 1 and last at 3, so two
    // units are copied from offset 1. A mode with neither bit set copies the whole text.
    if (mode & 1)
        while (first < last && CZVChar::IsSpace(units[first]))
            ++first;
    // Bounded by first, not 0: after the leading pass an all-blank text has first equal to last,
    // and the length stays zero instead of going negative.
    if (mode & 2)
        while (last > first && CZVChar::IsSpace(units[last - 1]))
            --last;
    return Kind::Copy(units + first, last - first);
}

// CODE_POINT_AT: the code point starting at the 1-based position, -1 outside
// the string. Decoding stops at the end of the string.
template <typename Kind> int CodePointAt(typename Kind::String const* in, int position)
{
    unsigned const length = Kind::Len(in);
    // The sign is tested first, because a negative position cast to unsigned would become a huge
    // number. The position counts units, not characters: bytes in a STRING, 16-bit units in a
    // WSTRING.
    if (position <= 0 || static_cast<unsigned>(position) > length)
        return -1;
    auto const* units = UnitsOf<Kind>(in);
    // In a text of 3 units, position 3 starts at offset 2 and position 4 has already returned -1.
    auto const* p = units + (position - 1);
    return Kind::Decode(p, units + length);
}

// Expects arguments[0] to have the string type of Kind, which the dispatch in
// CVMFuncString::ExecuteFunction ensures. It returns 0 when result is set and 2 after a failed
// argument, and otherwise passes on the status of the rejection.
template <typename Kind>
unsigned ExecuteOnString(CVMFuncString const& group, CErrorLog& log, CBuiltInFunctionContext& context,
                         unsigned argumentCount, CValue* arguments, CValue& result)
{
    using Ptr = typename Owned<Kind>::Ptr;
    unsigned const id = context.GetFunctionId();
    unsigned const required = RequiredArgumentCount(id);
    // Functions with a fixed count must match it exactly, and the others need only their minimum:
    // LEFT with 3 arguments is refused, while CONCAT with 3 is accepted.
    if ((required != 0 && argumentCount != required) || argumentCount < MinimumArgumentCount(id)) {
        context.SetArgumentIndex(0);
        group.LogInvalidFunctionArgumentCount(log, context, static_cast<int>(MinimumArgumentCount(id)));
        return 2;
    }

    // Fetches the pointer anew at each call. Do not keep it in a variable across ConvertArgument,
    // which may replace the string in the entry.
    auto const in = [&](unsigned i) { return Kind::Get(arguments[i]); };
    int l = 0;
    int p = 0;
    switch (id) {
    case CVMFuncString::ID_LEN:
        result = CValue(static_cast<unsigned short>(Kind::Len(in(0))));
        return 0;
    case CVMFuncString::ID_LEFT:
    case CVMFuncString::ID_RIGHT:
        if (!LengthArgument(log, context, arguments, 1, l))
            return 2;
        Kind::Take(result, id == CVMFuncString::ID_LEFT ? Kind::Left(in(0), l) : Kind::Right(in(0), l));
        return 0;
    case CVMFuncString::ID_MID:
        // The conversions run left to right and stop at the first failure, so the logged error
        // names the first bad parameter.
        if (!LengthArgument(log, context, arguments, 1, l) || !LengthArgument(log, context, arguments, 2, p))
            return 2;
        Kind::Take(result, Kind::Mid(in(0), l, p));
        return 0;
    case CVMFuncString::ID_CONCAT: {
        // Starts from a copy because in(0) still belongs to the argument, while text is freed or
        // handed over here. With a single argument this copy is the result.
        Ptr text(Kind::Copy(UnitsOf<Kind>(in(0)), Kind::Len(in(0))));
        for (unsigned i = 1; i < argumentCount; ++i) {
            if (!ConvertArgument(log, context, arguments, i, Kind::StringType))
                return 2;
            // The new string is built before reset frees the old one, so text.get() stays valid
            // while Concat reads it.
            text.reset(Kind::Concat(text.get(), in(i)));
        }
        // release gives up ownership without freeing; passing text.get() instead would leave the
        // string with two owners.
        Kind::Take(result, text.release());
        return 0;
    }
    case CVMFuncString::ID_INSERT:
        if (!ConvertArgument(log, context, arguments, 1, Kind::StringType) ||
            !LengthArgument(log, context, arguments, 2, p))
            return 2;
        Kind::Take(result, Kind::Insert(in(0), in(1), p));
        return 0;
    case CVMFuncString::ID_DELETE:
        if (!LengthArgument(log, context, arguments, 1, l) || !LengthArgument(log, context, arguments, 2, p))
            return 2;
        Kind::Take(result, Kind::Delete(in(0), l, p));
        return 0;
    case CVMFuncString::ID_REPLACE: {
        if (!ConvertArgument(log, context, arguments, 1, Kind::StringType) ||
            !LengthArgument(log, context, arguments, 2, l) || !LengthArgument(log, context, arguments, 3, p))
            return 2;
        // Holds the intermediate string so that it is freed when the case ends; only the string
        // made from it goes to result.
        Ptr deleted(Kind::Delete(in(0), l, p));
        Kind::Take(result, Kind::Insert(deleted.get(), in(1), p));
        return 0;
    }
    case CVMFuncString::ID_FIND:
        if (!ConvertArgument(log, context, arguments, 1, Kind::StringType))
            return 2;
        // Adding 1 turns a zero-based index into a 1-based position, so a match at the start gives
        // 1 and an index of -1 gives 0.
        result = CValue(static_cast<unsigned short>(Kind::Find(in(0), in(1)) + 1));
        return 0;
    case CVMFuncString::ID_UPPER:
    case CVMFuncString::ID_LOWER:
        Kind::Take(result, ChangeCase<Kind>(in(0), id == CVMFuncString::ID_UPPER));
        return 0;
    case CVMFuncString::ID_TRIM:
        // The mode bits go through the same conversion as a length, and l merely carries them to
        // Trim.
        if (!LengthArgument(log, context, arguments, 1, l))
            return 2;
        Kind::Take(result, Trim<Kind>(in(0), l));
        return 0;
    case CVMFuncString::ID_CODE_POINT_AT:
        if (!LengthArgument(log, context, arguments, 1, p))
            return 2;
        result = CValue(CodePointAt<Kind>(in(0), p));
        return 0;
    case CVMFuncString::ID_GET_ELEMENT: {
        // The separator becomes a character of the same width as the text, which GetElement
        // depends on when it reads the unit.
        if (!ConvertArgument(log, context, arguments, 1, Kind::CharType))
            return 2;
        context.SetArgumentIndex(3);
        int index = 0;
        // Uses the general integer conversion, not the one for lengths and positions, so the index
        // has to be named by hand in the line above.
        if (!arguments[2].GetIntegerValue(log, context, index))
            return 2;
        Kind::Take(result, Kind::GetElement(in(0), arguments[1], index));
        return 0;
    }
    default:
        return VMFuncRejectFunctionCode(group, log, context, CVMFuncString::GroupName, static_cast<unsigned char>(id));
    }
}

// UPPER and LOWER of a single character: ASCII letters only for CHAR, the
// Unicode simple case mapping for WCHAR (a mapping outside the 16-bit range
// leaves the character as it is).
unsigned ExecuteOnChar(CVMFuncString const& group, CErrorLog& log, CBuiltInFunctionContext& context,
                       CValue const& in, CValue& result)
{
    unsigned const id = context.GetFunctionId();
    // Every other function is rejected under the character group's name, so the log tells this
    // apart from the same id on a string.
    if (id != CVMFuncString::ID_UPPER && id != CVMFuncString::ID_LOWER)
        return VMFuncRejectFunctionCode(group, log, context, CVMFuncString::CharGroupName,
                                        static_cast<unsigned char>(id));
    bool const upper = id == CVMFuncString::ID_UPPER;
    if (in.GetType() == ET_CHAR) {
        int const c = in.GetUSINT();
        // A CHAR is one byte and is mapped as such, without the Unicode table that the WCHAR path
        // uses.
        result.SetInteger(upper ? CZVChar::ToUpper(c) : CZVChar::ToLower(c), ET_CHAR);
        return 0;
    }
    int const c = in.GetUINT();
    int mapped = upper ? UnicodeCharTable::ToUpper(c) : UnicodeCharTable::ToLower(c);
    if (mapped < 0 || mapped > 0xFFFF)
        mapped = c;
    result.SetInteger(mapped, ET_WCHAR);
    return 0;
}

} // namespace

char const* CVMFuncString::GetFunctionName(unsigned char id) const
{
    return id < s_StringNameCount ? s_StringNames[id] : nullptr;
}

unsigned CVMFuncString::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                        unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    // Comes before the argument check, so an unknown id is reported as such even when the call has
    // no arguments.
    if (GetFunctionName(id) == nullptr)
        return VMFuncRejectFunctionCode(*this, log, context, GroupName, id);
    // The first argument's type picks the implementation, so there must be one.
    if (argumentCount == 0 || arguments == nullptr) {
        // These two ids are in the name table but have no case in ExecuteOnString, so an empty
        // call gets the same rejection as a call with a string.
        if (id == ID_CODE_POINT_CHAR_LEN || id == ID_CODE_POINT_WCHAR_LEN)
            return VMFuncRejectFunctionCode(*this, log, context, GroupName, id);
        context.SetArgumentIndex(0);
        LogInvalidFunctionArgumentCount(log, context, static_cast<int>(MinimumArgumentCount(id)));
        return 2;
    }
    switch (arguments[0].GetType()) {
    case ET_STRING: return ExecuteOnString<Utf8Kind>(*this, log, context, argumentCount, arguments, result);
    case ET_WSTRING: return ExecuteOnString<Utf16Kind>(*this, log, context, argumentCount, arguments, result);
    case ET_CHAR:
    // Only the first argument is passed on, so the argument count plays no part for single
    // characters.
    case ET_WCHAR: return ExecuteOnChar(*this, log, context, arguments[0], result);
    default:
        // Names the first parameter, since its type alone decides that no implementation fits.
        context.SetArgumentIndex(1);
        log.LogError(context, g_61131VMModule, ZVVM_MSG_STRING_OPERATION_NOT_SUPPORTED,
                     arguments[0].GetTypeName(false));
        return 2;
    }
}
