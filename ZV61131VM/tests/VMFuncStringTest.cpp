// The string built-ins on STRING (bytes) and WSTRING (16-bit units): the IEC
// functions, multi-byte characters, case mapping that changes the encoded
// length, the 65535-unit limit, CHAR and WCHAR, the refused calls with their
// messages and locations, and calls from byte code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorLog.h"
#include "Utf8String.h"
#include "VMAssembler.h"
#include "VMFuncCall.h"
#include "VMFuncString.h"
#include "VMImageBuilder.h"
#include "VMImageRun.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// Unity batches can put several test files into one translation unit. The enclosing
// ZV_TEST_FILE_ID namespace keeps this G and S apart from same-named ones elsewhere.
constexpr unsigned char G = FUNC_GROUP_STRING;
using S = CVMFuncString;

// The text is given as UTF-8 and stored as 16-bit units: "\xC3\xA4" becomes one unit, a character
// above U+FFFF becomes two.
CValue WStr(char const* s) { return CValue(s, ET_WSTRING); }
// LEN and FIND return UINT, so their expected values are built with this and not with Dint.
CValue Uint(unsigned v) { return Int(v, ET_UINT); }
// The parameter is an int so that codes above 127, such as 0xE4, stay positive. A plain char may
// be signed and would turn them negative.
CValue Char(int c) { return Int(c, ET_CHAR); }
CValue WChar(int c) { return Int(c, ET_WCHAR); }

// A STRING of the bytes as they are (malformed UTF-8 included).
CValue Bytes(std::vector<unsigned char> const& bytes)
{
    // The length is passed explicitly, so the bytes need no terminator and are taken without going
    // through a C string literal.
    CValue v;
    v.SetFromVMString(bytes.data(), static_cast<unsigned>(bytes.size()));
    return v;
}

// A WSTRING of the units as they are (unpaired surrogates included).
CValue Units(std::vector<unsigned short> const& units)
{
    // The length counts 16-bit units, not bytes. WStr cannot stand in here, because well-formed
    // UTF-8 has no encoding for a lone surrogate.
    CValue v;
    v.SetFromVMWString(units.data(), static_cast<unsigned>(units.size()));
    return v;
}

} // namespace

// Lengths and positions on a STRING are bytes, and positions start at 1, except for GET_ELEMENT,
// whose index starts at 0 and counts from the end when negative. The first argument fixes the
// result type: CONCAT of a STRING with a WSTRING and a BOOL is still a STRING. Some literals are
// split, as in "\xBD" "B", because a hex escape would otherwise swallow a following hex digit.
TEST(VMFuncStringTest, StringFunctions)
{
    // MID of 'ABCDE' with L = 2 and P = 3 skips two bytes and takes 'CD'; REPLACE with the same L
    // and P puts its text in place of 'CD'. Out-of-range counts are clamped and not refused.
    // CODE_POINT_AT gives -1 outside the text but 0xFFFD inside a character or on a cut sequence.
    // GET_ELEMENT returns the separator itself when the element is missing, so ',' differs from an
    // empty element. TRIM modes combine: 1 is leading, 2 trailing, 3 both and 0 neither.
    RunCases(G, {
        {"LEN counts bytes", S::ID_LEN, {Str("\xC3\xA4")}, 0, Uint(2), {}},
        {"LEN of an empty STRING", S::ID_LEN, {Str("")}, 0, Uint(0), {}},
        {"LEFT", S::ID_LEFT, {Str("ABCDE"), Dint(2)}, 0, Str("AB"), {}},
        {"LEFT beyond the end", S::ID_LEFT, {Str("ABC"), Dint(9)}, 0, Str("ABC"), {}},
        {"LEFT negative", S::ID_LEFT, {Str("ABC"), Dint(-1)}, 0, Str(""), {}},
        {"LEFT converts L", S::ID_LEFT, {Str("ABCDE"), Str("3")}, 0, Str("ABC"), {}},
        {"RIGHT", S::ID_RIGHT, {Str("ABCDE"), Int(2, ET_USINT)}, 0, Str("DE"), {}},
        {"MID takes L then P", S::ID_MID, {Str("ABCDE"), Dint(2), Dint(3)}, 0, Str("CD"), {}},
        {"MID past the end", S::ID_MID, {Str("ABCDE"), Dint(2), Dint(6)}, 0, Str(""), {}},
        {"CONCAT converts a number", S::ID_CONCAT, {Str("A"), Dint(5)}, 0, Str("A5"), {}},
        {"CONCAT left to right", S::ID_CONCAT, {Str("A"), Str("B"), WStr("\xC3\xA4"), Bool(true)}, 0,
         Str("AB\xC3\xA4TRUE"), {}},
        {"CONCAT of one", S::ID_CONCAT, {Str("A")}, 0, Str("A"), {}},
        {"INSERT after P - 1 characters", S::ID_INSERT, {Str("ABC"), Str("XY"), Dint(2)}, 0, Str("AXYBC"), {}},
        {"INSERT converts IN2", S::ID_INSERT, {Str("AB"), Dint(7), Dint(3)}, 0, Str("AB7"), {}},
        {"DELETE", S::ID_DELETE, {Str("ABCDE"), Dint(2), Dint(2)}, 0, Str("ADE"), {}},
        {"REPLACE", S::ID_REPLACE, {Str("ABCDE"), Str("X"), Dint(2), Dint(3)}, 0, Str("ABXE"), {}},
        {"REPLACE with a longer text", S::ID_REPLACE, {Str("ABCDE"), Str("XYZ"), Dint(1), Dint(1)}, 0,
         Str("XYZBCDE"), {}},
        {"FIND absent", S::ID_FIND, {Str("ABC"), Str("D")}, 0, Uint(0), {}},
        {"FIND is 1-based", S::ID_FIND, {Str("ABC"), Str("BC")}, 0, Uint(2), {}},
        {"FIND of an empty pattern", S::ID_FIND, {Str("ABC"), Str("")}, 0, Uint(1), {}},
        {"FIND converts IN2", S::ID_FIND, {Str("A12"), Dint(2)}, 0, Uint(3), {}},
        {"FIND counts bytes", S::ID_FIND, {Str("\xC3\xA4X"), Str("X")}, 0, Uint(3), {}},
        {"UPPER", S::ID_UPPER, {Str("ab\xC3\xA4z1")}, 0, Str("AB\xC3\x84Z1"), {}},
        {"LOWER", S::ID_LOWER, {Str("AB\xC3\x84Z1")}, 0, Str("ab\xC3\xA4z1"), {}},
        // U+0250 (2 bytes) maps to U+2C6F (3 bytes), U+0131 (2 bytes) to 'I'.
        {"UPPER grows", S::ID_UPPER, {Str("x\xC9\x90y")}, 0, Str("X\xE2\xB1\xAFY"), {}},
        {"UPPER shrinks", S::ID_UPPER, {Str("\xC4\xB1")}, 0, Str("I"), {}},
        {"LOWER grows", S::ID_LOWER, {Str("\xE2\xB1\xAF")}, 0, Str("\xC9\x90"), {}},
        {"UPPER writes a malformed byte as U+FFFD", S::ID_UPPER, {Bytes({'a', 0xFF, 'b'})}, 0,
         Str("A\xEF\xBF\xBD" "B"), {}},
        {"TRIM both ends", S::ID_TRIM, {Str(" \t A B\r\n "), Dint(3)}, 0, Str("A B"), {}},
        {"TRIM leading", S::ID_TRIM, {Str("  A  "), Dint(1)}, 0, Str("A  "), {}},
        {"TRIM trailing", S::ID_TRIM, {Str("  A  "), Dint(2)}, 0, Str("  A"), {}},
        {"TRIM mode 0", S::ID_TRIM, {Str("  A  "), Dint(0)}, 0, Str("  A  "), {}},
        {"TRIM of blanks only", S::ID_TRIM, {Str("   "), Dint(3)}, 0, Str(""), {}},
        {"TRIM keeps vertical tab and NBSP", S::ID_TRIM, {Str("\v\xC2\xA0" "A"), Dint(3)}, 0,
         Str("\v\xC2\xA0" "A"), {}},
        {"CODE_POINT_AT first", S::ID_CODE_POINT_AT, {Str("AB"), Dint(1)}, 0, Dint(65), {}},
        {"CODE_POINT_AT past the end", S::ID_CODE_POINT_AT, {Str("AB"), Dint(3)}, 0, Dint(-1), {}},
        {"CODE_POINT_AT 0", S::ID_CODE_POINT_AT, {Str("AB"), Dint(0)}, 0, Dint(-1), {}},
        {"CODE_POINT_AT decodes", S::ID_CODE_POINT_AT, {Str("A\xE2\x82\xAC"), Dint(2)}, 0, Dint(0x20AC), {}},
        {"CODE_POINT_AT inside a character", S::ID_CODE_POINT_AT, {Str("\xC3\xA4"), Dint(2)}, 0, Dint(0xFFFD), {}},
        {"CODE_POINT_AT on a cut sequence", S::ID_CODE_POINT_AT, {Bytes({'A', 0xE2, 0x82}), Dint(2)}, 0,
         Dint(0xFFFD), {}},
        {"GET_ELEMENT counts from 0", S::ID_GET_ELEMENT, {Str("a,b,c"), Char(','), Dint(1)}, 0, Str("b"), {}},
        {"GET_ELEMENT from the end", S::ID_GET_ELEMENT, {Str("a,b,c"), Str(","), Dint(-1)}, 0, Str("c"), {}},
        {"GET_ELEMENT missing", S::ID_GET_ELEMENT, {Str("a,b"), Char(','), Dint(5)}, 0, Str(","), {}},
        {"GET_ELEMENT converts INDEX", S::ID_GET_ELEMENT, {Str("a;b"), Char(';'), Lreal(1.0)}, 0, Str("b"), {}},
    });
}

// Here positions count 16-bit units, so FIND of 'X' after U+00E4 gives 2 where the STRING row
// gives 3. Other arguments are converted to WSTRING to match the first. CODE_POINT_AT joins a
// pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is returned as
// its own value, unlike a malformed STRING byte, which reads as 0xFFFD, and UPPER leaves it in
// place.
TEST(VMFuncStringTest, WStringFunctions)
{
    // U+1F600 is the surrogate pair D83D DE00.
    RunCases(G, {
        {"LEN counts units", S::ID_LEN, {WStr("\xC3\xA4")}, 0, Uint(1), {}},
        {"LEN of a surrogate pair", S::ID_LEN, {WStr("\xF0\x9F\x98\x80")}, 0, Uint(2), {}},
        {"LEFT", S::ID_LEFT, {WStr("\xC3\xA4\xC3\xB6\xC3\xBC"), Dint(2)}, 0, WStr("\xC3\xA4\xC3\xB6"), {}},
        {"RIGHT", S::ID_RIGHT, {WStr("\xC3\xA4\xC3\xB6\xC3\xBC"), Dint(1)}, 0, WStr("\xC3\xBC"), {}},
        {"MID", S::ID_MID, {WStr("\xC3\xA4" "BCD"), Dint(2), Dint(2)}, 0, WStr("BC"), {}},
        {"CONCAT converts to WSTRING", S::ID_CONCAT, {WStr("\xC3\xA4"), Str("\xC3\xB6"), Dint(1)}, 0,
         WStr("\xC3\xA4\xC3\xB6" "1"), {}},
        {"INSERT", S::ID_INSERT, {WStr("\xC3\xA4" "BC"), Str("XY"), Dint(2)}, 0, WStr("\xC3\xA4XYBC"), {}},
        {"DELETE", S::ID_DELETE, {WStr("\xC3\xA4" "BCDE"), Dint(2), Dint(2)}, 0, WStr("\xC3\xA4" "DE"), {}},
        {"REPLACE", S::ID_REPLACE, {WStr("AB\xC3\xA4" "DE"), WStr("X"), Dint(2), Dint(3)}, 0, WStr("ABXE"), {}},
        {"FIND counts units", S::ID_FIND, {WStr("\xC3\xA4X"), Str("X")}, 0, Uint(2), {}},
        {"UPPER", S::ID_UPPER, {WStr("a\xC3\xA4\xC9\x90")}, 0, WStr("A\xC3\x84\xE2\xB1\xAF"), {}},
        {"LOWER", S::ID_LOWER, {WStr("A\xC3\x84")}, 0, WStr("a\xC3\xA4"), {}},
        // U+10428 (Deseret small long I) upper-cases to U+10400.
        {"UPPER of a surrogate pair", S::ID_UPPER, {WStr("\xF0\x90\x90\xA8")}, 0, WStr("\xF0\x90\x90\x80"), {}},
        {"UPPER keeps an unpaired surrogate", S::ID_UPPER, {Units({'a', 0xD800})}, 0, Units({'A', 0xD800}), {}},
        {"TRIM", S::ID_TRIM, {WStr("  \xC3\xA4  "), Dint(3)}, 0, WStr("\xC3\xA4"), {}},
        {"CODE_POINT_AT of a pair", S::ID_CODE_POINT_AT, {WStr("A\xF0\x9F\x98\x80"), Dint(2)}, 0, Dint(0x1F600), {}},
        {"CODE_POINT_AT of a low surrogate", S::ID_CODE_POINT_AT, {WStr("\xF0\x9F\x98\x80"), Dint(2)}, 0,
         Dint(0xDE00), {}},
        {"CODE_POINT_AT of a high surrogate at the end", S::ID_CODE_POINT_AT, {Units({'A', 0xD83D}), Dint(2)}, 0,
         Dint(0xD83D), {}},
        {"GET_ELEMENT with a WCHAR separator", S::ID_GET_ELEMENT, {WStr("a\xC3\xA4" "b\xC3\xA4" "c"),
         WChar(0xE4), Dint(2)}, 0, WStr("c"), {}},
    });
}

// A CHAR is one byte, so only ASCII letters change case: 0xE4 alone is not a complete UTF-8
// character and stays as it is. A WCHAR holds a full code unit and maps 0xE4 to 0xC4.
TEST(VMFuncStringTest, CharAndWChar)
{
    // LEN and LEFT are refused with status 3 and 243, not with the type error 220, because CHAR
    // and WCHAR arguments go to a function set of their own that lacks these ids.
    RunCases(G, {
        {"UPPER CHAR", S::ID_UPPER, {Char('a')}, 0, Char('A'), {}},
        {"LOWER CHAR", S::ID_LOWER, {Char('Q')}, 0, Char('q'), {}},
        {"UPPER CHAR above 127 is unchanged", S::ID_UPPER, {Char(0xE4)}, 0, Char(0xE4), {}},
        {"UPPER CHAR digit", S::ID_UPPER, {Char('1')}, 0, Char('1'), {}},
        {"UPPER WCHAR", S::ID_UPPER, {WChar(0xE4)}, 0, WChar(0xC4), {}},
        {"LOWER WCHAR", S::ID_LOWER, {WChar(0x0394)}, 0, WChar(0x03B4), {}},
        {"LEN of a CHAR", S::ID_LEN, {Char('a')}, 3, {}, {243}},
        {"LEFT of a WCHAR", S::ID_LEFT, {WChar('a'), Dint(1)}, 3, {}, {243}},
    });
}

// The first argument selects the implementation, so a type that is no string fails with 220. A
// wrong count gives 242, and a later argument that cannot be converted gives 214.
TEST(VMFuncStringTest, RefusedCalls)
{
    // LEN without arguments has no first value whose type could be judged, so it reports the
    // count. The two CODE_POINT_..._LEN ids are declared but refused just like the unknown ids 0
    // and 17.
    RunCases(G, {
        {"LEN of a DINT", S::ID_LEN, {Dint(5)}, 2, {}, {220}},
        {"UPPER of an undefined value", S::ID_UPPER, {CValue()}, 2, {}, {220}},
        {"LEN without arguments", S::ID_LEN, {}, 2, {}, {242}},
        {"FIND with one argument", S::ID_FIND, {Str("A")}, 2, {}, {242}},
        {"LEFT with one argument", S::ID_LEFT, {Str("A")}, 2, {}, {242}},
        {"LEFT with three arguments", S::ID_LEFT, {Str("A"), Dint(1), Dint(1)}, 2, {}, {242}},
        {"MID with two arguments", S::ID_MID, {WStr("A"), Dint(1)}, 2, {}, {242}},
        {"REPLACE with three arguments", S::ID_REPLACE, {Str("A"), Str("B"), Dint(1)}, 2, {}, {242}},
        {"TRIM with one argument", S::ID_TRIM, {Str("A")}, 2, {}, {242}},
        {"CODE_POINT_AT with one argument", S::ID_CODE_POINT_AT, {Str("A")}, 2, {}, {242}},
        {"GET_ELEMENT with two arguments", S::ID_GET_ELEMENT, {Str("A"), Char(',')}, 2, {}, {242}},
        {"LEFT of a pointer length", S::ID_LEFT, {Str("A"), Pointer(1, 0, 0)}, 2, {}, {214}},
        {"GET_ELEMENT with a pointer separator", S::ID_GET_ELEMENT, {Str("A"), Pointer(1, 0, 0), Dint(0)}, 2, {},
         {214}},
        {"CODE_POINT_CHAR_LEN is not executed", S::ID_CODE_POINT_CHAR_LEN, {Str("A")}, 3, {}, {243}},
        {"CODE_POINT_WCHAR_LEN is not executed", S::ID_CODE_POINT_WCHAR_LEN, {WStr("A")}, 3, {}, {243}},
        {"id 0", 0, {Str("A")}, 3, {}, {243}},
        {"id 17", 17, {Str("A")}, 3, {}, {243}},
    });
}

// The texts and locations of the messages: the type named, the required count,
// the group's display name, and the parameter whose conversion failed.
TEST(VMFuncStringTest, MessageTexts)
{
    // The rows carry message text instead of the status and message ids of the case tables.
    // Parameters are numbered from 1: the pointer passed as third argument of MID is reported as
    // Parameter 3.
    struct Row {
        char const* m_pLabel;
        unsigned char m_Id;
        std::vector<CValue> m_Arguments;
        std::string m_Message;
    } const rows[] = {
        {"type", S::ID_LEN, {Dint(5)}, "String operation not supported on type 'DINT'."},
        {"count", S::ID_REPLACE, {Str("A"), Str("B"), Dint(1)}, "Function REPLACE: error 242: Function requires 4 argument(s)."},
        {"group", S::ID_CODE_POINT_CHAR_LEN, {Str("A")}, "Invalid String function code '14'."},
        {"char group", S::ID_MID, {Char('a'), Dint(1), Dint(1)}, "Function MID: error 243: Invalid Char function code '4'."},
        {"parameter", S::ID_MID, {Str("A"), Dint(1), Pointer(1, 0, 0)}, "Function MID Parameter 3: error 214"},
        {"unknown id", 40, {Str("A")}, "Invalid String function code '40'."},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.m_pLabel);
        // A new Call per row keeps one row's message from showing up in the next.
        Call call;
        call.Run(G, r.m_Id, r.m_Arguments);
        // The expected text is only searched for, so a row may give just the part it is about,
        // such as "error 214" without what follows.
        EXPECT_NE(call.FirstMessage().find(r.m_Message), std::string::npos) << call.FirstMessage();
    }
}

// Results are cut at the longest string, at a whole character when a case
// mapping makes the text grow.
TEST(VMFuncStringTest, LongestString)
{
    // One operand fits the 65535 limit, but two together need 80000 bytes, so the overflow arises
    // in the function and not while the arguments are built.
    std::string const half(40000, 'a');
    Call call;
    // Cutting the result is no error: the status stays 0 and nothing but the length shows that
    // text was lost.
    ASSERT_EQ(call.Run(G, S::ID_CONCAT, {Str(half.c_str()), Str(half.c_str())}), 0u);
    EXPECT_EQ(Utf8StringLen(call.Result().GetUtf8String()), 65535u);

    // 32767 x U+0250 (2 bytes) and 'x': upper case needs 3 bytes per character.
    std::string turned;
    // 32767 characters of 2 bytes are 65534 bytes; the 'x' appended below fills the input to
    // exactly 65535.
    for (int i = 0; i < 32767; ++i)
        turned += "\xC9\x90";
    turned += "x";
    // Upper case would need 32767 * 3 + 1 = 98302 bytes, so a buffer sized from the input length
    // would be too small.
    ASSERT_EQ(call.Run(G, S::ID_UPPER, {Str(turned.c_str())}), 0u);
    // The pointer refers to the call's current result, so it is used before the next Run replaces
    // that result.
    Utf8String const* upper = call.Result().GetUtf8String();
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->m_Length, 65535u);   // 21845 whole characters of 3 bytes
    // Index 65532 is 65535 - 3, where the last whole character must begin. 0xE2 is the lead byte
    // of U+2C6F, so the text does not end in a cut sequence.
    EXPECT_EQ(upper->m_Data[65532], 0xE2);

    // With P = 1 the second text goes in front of the first, and the combined 80000 bytes are cut
    // at the same limit.
    ASSERT_EQ(call.Run(G, S::ID_INSERT, {Str(half.c_str()), Str(half.c_str()), Dint(1)}), 0u);
    EXPECT_EQ(Utf8StringLen(call.Result().GetUtf8String()), 65535u);
}

// REPLACE, FIND and CONCAT as the compiler emits them, the arguments pushed
// after the result slot: FIND(CONCAT(REPLACE('ABCDE', 'X', 2, 3), 'Z'), 'XEZ').
TEST(VMFuncStringTest, FromByteCode)
{
    VMImageBuilder image;
    // Result slots are pushed from the outermost call inwards, so each inner result already lies
    // where the enclosing call expects its first argument. The count given to CallFunction
    // includes the result slot: REPLACE has 4 arguments and passes 5, CONCAT and FIND have 2 and
    // pass 3. The WSTRING 'Z' is converted, since CONCAT's first argument is a STRING.
    VMAssembler a(image.m_Code);
    a.Push()                                       // FIND's result slot
        .Push()                                    // CONCAT's result slot
        .Push()                                    // REPLACE's result slot
        .Push().Ld(Str("ABCDE")).Push().Ld(Str("X")).Push().LdDINT(2).Push().LdDINT(3)
        .CallFunction(G, S::ID_REPLACE, 5)         // 'ABXE'
        .Push().Ld(CValue("Z", ET_WSTRING))
        .CallFunction(G, S::ID_CONCAT, 3)          // 'ABXEZ'
        .Push().Ld(Str("XEZ"))
        .CallFunction(G, S::ID_FIND, 3)
        .Ret();

    VMImageRun run;
    ASSERT_TRUE(run.Load(image));
    // A failed run leaves no result worth comparing, so the test stops here and prints the run's
    // log.
    ASSERT_EQ(run.Run(), static_cast<unsigned>(VM_RUN_COMPLETE)) << run.Log().GetErrorLog();
    // In 'ABXEZ' the pattern 'XEZ' starts at the third byte, and FIND returns that position as a
    // UINT.
    EXPECT_TRUE(SameValue(run.Exec().GetFinalResult(), Uint(3)));

    // The same function on a DINT ends the run with its message.
    image.m_Code.clear();
    VMAssembler b(image.m_Code);
    // The first Push is the result slot and the second makes room for the DINT, which gives the
    // count of 2.
    b.Push().Push().LdDINT(1).CallFunction(G, S::ID_LEN, 2).Ret();
    // A separate run keeps the log of the failing program apart from that of the first, and it has
    // to load the image again because the code has changed.
    VMImageRun run2;
    ASSERT_TRUE(run2.Load(image));
    // This check does not end the test on failure, so the messages below are still compared and
    // printed.
    EXPECT_EQ(run2.Run(), static_cast<unsigned>(VM_RUN_ERROR));
    std::string const messages = run2.Log().GetErrorLog();
    // The full prefix is expected here: function name, parameter number and error number come
    // before the text that the "type" row of MessageTexts looks for.
    EXPECT_NE(messages.find("Function LEN Parameter 1: error 220: String operation not supported on type 'DINT'."),
              std::string::npos)
        << messages;
}

}  // namespace ZV_TEST_FILE_ID
