/*
 * Checks the packed RGB colour and the colour value built on it, which also remembers how the
 * colour was written: not set, RGB, short hex or named. The kind decides how a value prints,
 * compares and is saved, so many tests look at kind, colour and printed text together. Text goes
 * in through Parse or ParseText, and binary data through LoadColourValue or LoadRGBValue. The
 * named colours come from one table whose entries are compared by address. The list of expected
 * groups here is a separate statement of that table.
 */
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "ColourValue.h"
#include "ParseContext.h"
#include "TextInputZVString.h"

#include "OutputLog.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Printed(CColourValue const& value)
{
    CTextOutputString out;
    value.PrintColourValue(out);
    return out.GetString();
}

// Holds the three components as plain numbers, so that a failed comparison prints them in decimal
// and not as one packed value.
struct RGB {
    int r, g, b;
};

RGB Components(ZVColourRGB c)
{
    return {c.GetRed(), c.GetGreen(), c.GetBlue()};
}

bool operator==(RGB const& a, RGB const& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// GoogleTest uses this for failure messages and SCOPED_TRACE. It must stay in the same namespace
// as RGB to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, RGB const& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The CSS named colours as the property editors list them: group, then each
// name with its hex value.
struct GroupList {
    ColourGroup group;
    char const* groupName;
    // Split at white space when read, so names hold no spaces and each hex value but the last
    // carries a comma.
    char const* entries; // "Name RRGGBB, ..."
};

// Adjacent literals are joined without a separator, so each continued line must end in a space;
// otherwise a hex value and the next name would be read as one word. Names are listed, not
// distinct colours: Aqua and Cyan are both 00FFFF and both count.
GroupList const g_ExpectedGroups[] = {
    {ColourGroupGreyBlack, "Grey-Black",
     "Black 000000, DarkGray A9A9A9, DarkSlateGray 2F4F4F, DimGray 696969, Gainsboro DCDCDC, Gray 808080, "
     "Grey 808080, LightGrey D3D3D3, LightSlateGray 778899, Silver C0C0C0, SlateGray 708090"},
    {ColourGroupReds, "Reds",
     "Crimson DC143C, DarkRed 8B0000, DarkSalmon E9967A, FireBrick B22222, IndianRed CD5C5C, LightCoral F08080, "
     "LightSalmon FFA07A, Red FF0000, Salmon FA8072"},
    {ColourGroupOrange, "Orange", "Coral FF7F50, DarkOrange FF8C00, Orange FFA500, OrangeRed FF4500, Tomato FF6347"},
    {ColourGroupYellows, "Yellows",
     "DarkKhaki BDB76B, Gold FFD700, Khaki F0E68C, LemonChiffon FFFACD, LightGoldenrodYellow FAFAD2, "
     "LightYellow FFFFE0, Moccasin FFE4B5, PaleGoldenrod EEE8AA, PapayaWhip FFEFD5, PeachPuff FFDAB9, Yellow FFFF00"},
    {ColourGroupBrowns, "Browns",
     "Bisque FFE4C4, BlanchedAlmond FFEBCD, Brown A52A2A, BurlyWood DEB887, Chocolate D2691E, Cornsilk FFF8DC, "
     "DarkGoldenrod B8860B, Goldenrod DAA520, Maroon 800000, NavajoWhite FFDEAD, Peru CD853F, RosyBrown BC8F8F, "
     "SaddleBrown 8B4513, SandyBrown F4A460, Sienna A0522D, Tan D2B48C, Wheat F5DEB3"},
    {ColourGroupGreens, "Greens",
     "Chartreuse 7FFF00, DarkGreen 006400, DarkOliveGreen 556B2F, DarkSeaGreen 8FBC8F, ForestGreen 228B22, "
     "Green 008000, GreenYellow ADFF2F, LawnGreen 7CFC00, LightGreen 90EE90, Lime 00FF00, LimeGreen 32CD32, "
     "MediumAquamarine 66CDAA, MediumSeaGreen 3CB371, MediumSpringGreen 00FA9A, Olive 808000, OliveDrab 6B8E23, "
     "PaleGreen 98FB98, SeaGreen 2E8B57, SpringGreen 00FF7F, YellowGreen 9ACD32"},
    {ColourGroupCyans, "Cyans",
     "Aqua 00FFFF, Aquamarine 7FFFD4, CadetBlue 5F9EA0, Cyan 00FFFF, DarkCyan 008B8B, DarkTurquoise 00CED1, "
     "LightCyan E0FFFF, LightSeaGreen 20B2AA, MediumTurquoise 48D1CC, PaleTurquoise AFEEEE, Teal 008080, "
     "Turquoise 40E0D0"},
    {ColourGroupBlues, "Blues",
     "Blue 0000FF, CornflowerBlue 6495ED, DarkBlue 00008B, DeepSkyBlue 00BFFF, DodgerBlue 1E90FF, LightBlue ADD8E6, "
     "LightSkyBlue 87CEFA, LightSteelBlue B0C4DE, MediumBlue 0000CD, MidnightBlue 191970, Navy 000080, "
     "PowderBlue B0E0E6, RoyalBlue 4169E1, SkyBlue 87CEEB, SteelBlue 4682B4"},
    {ColourGroupPurples, "Purples",
     "BlueViolet 8A2BE2, DarkMagenta 8B008B, DarkOrchid 9932CC, DarkSlateBlue 483D8B, DarkViolet 9400D3, "
     "Fuchsia FF00FF, Indigo 4B0082, Lavender E6E6FA, Magenta FF00FF, MediumOrchid BA55D3, MediumPurple 9370DB, "
     "MediumSlateBlue 7B68EE, Orchid DA70D6, Plum DDA0DD, Purple 800080, RebeccaPurple 663399, SlateBlue 6A5ACD, "
     "Thistle D8BFD8, Violet EE82EE"},
    {ColourGroupPinks, "Pinks",
     "DeepPink FF1493, HotPink FF69B4, LightPink FFB6C1, MediumVioletRed C71585, PaleVioletRed DB7093, Pink FFC0CB"},
    {ColourGroupWhites, "Whites",
     "AliceBlue F0F8FF, AntiqueWhite FAEBD7, Azure F0FFFF, Beige F5F5DC, FloralWhite FFFAF0, GhostWhite F8F8FF, "
     "Honeydew F0FFF0, Ivory FFFFF0, LavenderBlush FFF0F5, Linen FAF0E6, MintCream F5FFFA, MistyRose FFE4E1, "
     "OldLace FDF5E6, SeaShell FFF5EE, Snow FFFAFA, White FFFFFF, WhiteSmoke F5F5F5"},
};

// Parses text through a context and returns the log lines.
bool ParseLogged(CColourValue& value, std::string const& text, std::string& log)
{
    TextInputZVString input(text, "Color");
    COutputLogToString output;
    CParseContext context(&input, &output);
    bool const ok = value.Parse(context);
    // The log is handed back on success as well, so that callers can check that nothing was
    // reported.
    log = output.GetOutputLog();
    return ok;
}

} // namespace

TEST(ZVColourRGB, PackingAndComponents)
{
    ZVColourRGB const c(1, 2, 3);
    // Red is in the lowest byte, then green, then blue; the optional fourth component fills the
    // highest byte. So (1, 2, 3) packs to 0x030201, the reverse of the usual RRGGBB notation.
    EXPECT_EQ(c.GetRGB(), 0x030201u);
    EXPECT_EQ(ZVColourRGB(1, 2, 3, 4).GetRGB(), 0x04030201u);
    EXPECT_EQ(ZVColourRGB().GetRGB(), 0u);
    EXPECT_EQ(ZVColourRGB::Black.GetRGB(), 0u);
    EXPECT_EQ(ZVColourRGB::White.GetRGB(), 0xFFFFFFu);
    // Components are not masked: 256 red carries into green.
    EXPECT_EQ(ZVColourRGB(256, 0, 0), ZVColourRGB(0, 1, 0));

    ZVColourRGB grey;
    grey.SetGreyShade(0x40);
    EXPECT_EQ(grey.GetRGB(), 0x404040u);
    // Read from the low end, 0x00FF8000 is red 0x00, green 0x80 and blue 0xFF.
    grey.SetRGB(0x00FF8000u);
    EXPECT_EQ(Components(grey), (RGB{0x00, 0x80, 0xFF}));
}

TEST(ZVColourRGB, LuminanceAndContrast)
{
    struct Case {
        ZVColourRGB colour;
        int luminance;
        bool blackText;
    };
    // The two greys at the end fix the switch of the contrast colour: shade 129 has luminance 128
    // and gets black text, shade 128 has luminance 127 and gets white. Yellow and Navy show the
    // uneven weights: full red and green give 236, while half blue gives just 9.
    Case const cases[] = {
        {ZVColourRGB(255, 255, 255), 254, true},
        {ZVColourRGB(0, 0, 0), 0, false},
        {ZVColourRGB(255, 255, 0), 236, true}, // Yellow
        {ZVColourRGB(0, 0, 128), 9, false},    // Navy
        {ZVColourRGB(129, 129, 129), 128, true},
        {ZVColourRGB(128, 128, 128), 127, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(Components(c.colour));
        EXPECT_EQ(c.colour.GetLuminance(), c.luminance);
        EXPECT_EQ(c.colour.GetContrastColour(), c.blackText ? ZVColourRGB::Black : ZVColourRGB::White);
    }
}

TEST(ZVColourRGB, InterpolateWith)
{
    struct Case {
        int percent;
        RGB expected;
    };
    // Green rises and blue falls over the full range, so rounding shows in both directions.
    ZVColourRGB const from(100, 0, 255);
    ZVColourRGB const to(200, 255, 0);
    // The result is rounded down, not the step: at 1 percent green is 2.55 and becomes 2, and blue
    // is 252.45 and becomes 252. Percentages below 0 or above 100 give the end colours.
    Case const cases[] = {
        {-5, {100, 0, 255}}, {0, {100, 0, 255}},   {1, {101, 2, 252}},    {50, {150, 127, 127}},
        {99, {199, 252, 2}}, {100, {200, 255, 0}}, {150, {200, 255, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.percent);
        // InterpolateWith changes the object in place, so each case starts from a new copy.
        ZVColourRGB colour = from;
        colour.InterpolateWith(c.percent, to);
        EXPECT_EQ(Components(colour), c.expected);
    }
}

TEST(ZVColourRGB, StreamsAsFourLittleEndianBytes)
{
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    buffer << ZVColourRGB(1, 2, 3, 4);
    // The array belongs to the caller; the array form of unique_ptr releases it with delete[].
    std::unique_ptr<unsigned char[]> bytes(buffer.ToByteArray());
    ASSERT_EQ(buffer.GetTotalDataSize(), 4u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.get(), bytes.get() + 4), (std::vector<unsigned char>{1, 2, 3, 4}));

    CBinaryInputFromBinaryOutputBuffer in(buffer);
    ZVColourRGB back;
    in >> back;
    EXPECT_EQ(back.GetRGB(), 0x04030201u);
    // The first read took the four bytes, so nothing is left and a second read must throw.
    EXPECT_THROW(in >> back, CBinaryInput::EOFException);
}

TEST(ColourValue, NamedColourTableHoldsTheCssColours)
{
    ASSERT_TRUE(CColourValue::CheckNamedColourTable());
    // Together with the 142 distinct names found below, this count shows that the table holds the
    // expected names and no others.
    ASSERT_EQ(CColourValue::GetNamedColourCount(), 142);

    std::set<std::string> seen;
    for (auto const& group : g_ExpectedGroups) {
        EXPECT_STREQ(CColourValue::GetColourGroupName(group.group), group.groupName);
        std::istringstream entries(group.entries);
        std::string name;
        std::string hex;
        while (entries >> name >> hex) {
            // The last entry of a group has no comma, hence the check.
            if (!hex.empty() && hex.back() == ',')
                hex.pop_back();
            SCOPED_TRACE(name);
            seen.insert(name);
            // These values have red in the high byte, unlike the packed colour: DC143C splits into
            // DC, 14 and 3C by the shifts below.
            unsigned long const value = std::stoul(hex, nullptr, 16);
            NamedColour const* entry = CColourValue::FindNamedColour(name);
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->m_pName, name.c_str());
            EXPECT_EQ(entry->m_Group, group.group);
            EXPECT_EQ((RGB{entry->m_Red, entry->m_Green, entry->m_Blue}),
                      (RGB{int(value >> 16), int((value >> 8) & 0xFF), int(value & 0xFF)}));

            // Index and entry must lead back to each other, to the same address and not just to
            // equal contents.
            int const index = CColourValue::GetIndexFromNamedColour(entry);
            EXPECT_EQ(CColourValue::GetNamedColourFromIndex(index), entry);

            std::string lower = name;
            // Lookup ignores case. The cast to unsigned char is needed because tolower is
            // undefined for negative values other than EOF.
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(CColourValue::FindNamedColour(lower), entry);
        }
    }
    EXPECT_EQ(seen.size(), 142u);

    // Spellings are not interchangeable: the table has LightGrey but not LightGray, and DarkGray
    // but not DarkGrey. The empty string and the mere beginning of a name find nothing either.
    for (char const* absent : {"LightGray", "DarkGrey", "SlateGrey", "", "Transparent", "Zzz", "A"})
        EXPECT_EQ(CColourValue::FindNamedColour(absent), nullptr) << absent;
    // Valid indexes run from 0 to 141, so these two lie just outside.
    EXPECT_EQ(CColourValue::GetNamedColourFromIndex(-1), nullptr);
    EXPECT_EQ(CColourValue::GetNamedColourFromIndex(142), nullptr);
    // Has the contents of the Red entry but is not part of the table, so it has no index: entries
    // are identified by where they are.
    NamedColour const outside{"Red", ColourGroupReds, 255, 0, 0};
    EXPECT_EQ(CColourValue::GetIndexFromNamedColour(&outside), -1);
    EXPECT_EQ(CColourValue::GetIndexFromNamedColour(nullptr), -1);
    EXPECT_STREQ(CColourValue::GetColourGroupName(static_cast<ColourGroup>(11)), "Unknown");
    EXPECT_STREQ(CColourValue::GetColourGroupName(static_cast<ColourGroup>(-1)), "Unknown");
}

TEST(ColourValue, ParsesAndPrintsBack)
{
    // On success kind, colour and printed are compared; on failure only logged is, as a part of
    // the log text.
    struct Case {
        char const* text;
        bool ok;
        uint32_t kind;
        RGB colour;
        char const* printed;   // when ok
        char const* logged;    // a fragment of the log line, "" for none
    };
    // Short hex doubles each digit, so #F80 is ff 88 00, or 255, 136, 0; only 3 or 6 digits are
    // accepted. In rgb() fractions are cut off: 50% is 127.5 and gives 127, 50.5% gives 128, and
    // values too large stop at 255. Commas and the closing bracket may be missing, but two commas
    // in a row are an error. A bare number is the packed form with red lowest: 255 is red and
    // 16711680, or 0xFF0000, is blue. Whatever the input, the RGB kind prints as six lowercase hex
    // digits.
    Case const cases[] = {
        {"#F80", true, CColourValue::KindShortHex, {255, 136, 0}, "#f80", ""},
        {"#ff8800", true, CColourValue::KindRGB, {255, 136, 0}, "#ff8800", ""},
        {"#80ff00", true, CColourValue::KindRGB, {128, 255, 0}, "#80ff00", ""},
        {"#123", true, CColourValue::KindShortHex, {0x11, 0x22, 0x33}, "#123", ""},
        {"  #abcDEF", true, CColourValue::KindRGB, {0xAB, 0xCD, 0xEF}, "#abcdef", ""},
        {"#ff88", false, 0, {}, "", "error 950: Color value '#ff88', invalid numerical format."},
        {"#ggg", false, 0, {}, "", "error 950: Color value '#ggg'"},
        {"#1234567", false, 0, {}, "", "error 950: Color value '#1234567'"},
        {"# fff", false, 0, {}, "", "error 950: Color value '#'"},
        {"rgb(100%, 50%, 0)", true, CColourValue::KindRGB, {255, 127, 0}, "#ff7f00", ""},
        {"rgb(1 2 3)", true, CColourValue::KindRGB, {1, 2, 3}, "#010203", ""},
        {"RGB(1,2,3", true, CColourValue::KindRGB, {1, 2, 3}, "#010203", ""},
        {"rgb ( 1 , 2 , 3 )", true, CColourValue::KindRGB, {1, 2, 3}, "#010203", ""},
        {"rgb(12.7, 50.5%, 0.9)", true, CColourValue::KindRGB, {12, 128, 0}, "#0c8000", ""},
        {"rgb(300, 1000%, 99999999999999999999)", true, CColourValue::KindRGB, {255, 255, 255}, "#ffffff", ""},
        {"rgb 1,2,3", false, 0, {}, "", "error 101: Found '1' when expecting '('."},
        {"rgb(", false, 0, {}, "", "error 101: Found 'End of File' when expecting 'Red value'."},
        {"rgb(1,,3)", false, 0, {}, "", "error 101: Found ',' when expecting 'Green value'."},
        {"rgb(1, 2, x)", false, 0, {}, "", "error 101: Found 'x' when expecting 'Blue value'."},
        {"rgb(-1, 2, 3)", false, 0, {}, "", "expecting 'Red value'"},
        {"lightgrey", true, CColourValue::KindNamed, {211, 211, 211}, "LightGrey", ""},
        {"NAVY", true, CColourValue::KindNamed, {0, 0, 128}, "Navy", ""},
        {"LightGray", false, 0, {}, "", "error 951: Named colour 'LightGray', not found."},
        {"255", true, CColourValue::KindRGB, {255, 0, 0}, "#ff0000", ""},
        {"16711680", true, CColourValue::KindRGB, {0, 0, 255}, "#0000ff", ""},
        {"99999999999", true, CColourValue::KindRGB, {255, 255, 255}, "#ffffff", ""},
        {"", false, 0, {}, "", "error 952: Color value '', is invalid."},
        {"   ", false, 0, {}, "", "error 952"},
        {";", false, 0, {}, "", "error 952: Color value ';', is invalid."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // A colour that no case expects, so that an unchanged value can be told from a parsed one.
        CColourValue value(ZVColourRGB(9, 9, 9));
        std::string log;
        bool const ok = ParseLogged(value, c.text, log);
        EXPECT_EQ(ok, c.ok) << log;
        if (c.ok) {
            EXPECT_EQ(value.GetKind(), c.kind);
            EXPECT_EQ(Components(value.GetColour()), c.colour);
            EXPECT_EQ(Printed(value), c.printed);
            // The pointer to a table entry is set exactly when the kind is named, even if an RGB
            // colour has the same components as a name.
            EXPECT_EQ(value.GetNamedColour() != nullptr, c.kind == CColourValue::KindNamed);
            EXPECT_EQ(log, "");
        } else {
            // A failed parse leaves the value as it was.
            EXPECT_EQ(value, CColourValue(ZVColourRGB(9, 9, 9)));
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        // The message-discarding entry points agree.
        CColourValue quiet;
        // Both overloads are tried, the string and the pointer with a length, on an object that
        // the first call may already have changed.
        EXPECT_EQ(quiet.ParseText(std::string(c.text)), c.ok);
        EXPECT_EQ(quiet.ParseText(c.text, static_cast<uint32_t>(std::strlen(c.text))), c.ok);
    }
}

TEST(ColourValue, ParseReadsNothingAfterTheColour)
{
    struct Case {
        char const* text;
        char const* next;
    };
    // The rest of the input belongs to the caller. The closing bracket of rgb() is left as the
    // next token, which is why the parser can accept "rgb(1,2,3" without it. A percent sign is
    // part of its number and is consumed. After "12" the blank itself comes next, so not even
    // white space may be skipped.
    Case const cases[] = {{"rgb(1,2,3)", ")"}, {"rgb(1,2,3%)x", ")"}, {"#fff;", ";"}, {"Red,", ","}, {"12 x", " "}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString input(c.text, "Color");
        COutputLogNull discard;
        CParseContext context(&input, &discard);
        CColourValue value;
        ASSERT_TRUE(value.Parse(context));
        CParseToken token;
        context.GetNextToken(token);
        EXPECT_EQ(token.Text(), c.next);
    }
}

TEST(ColourValue, HexOverNamedColourForgetsTheName)
{
    CColourValue value;
    ASSERT_TRUE(value.ParseText(std::string("Red")));
    EXPECT_EQ(Printed(value), "Red");
    // Parses into the same object. If the entry for Red were kept, the value would still print as
    // "Red" although its colour is black.
    ASSERT_TRUE(value.ParseText(std::string("#000000")));
    EXPECT_EQ(value.GetNamedColour(), nullptr);
    EXPECT_EQ(Printed(value), "#000000");
    ASSERT_TRUE(value.ParseText(std::string("Blue")));
    // Setting a colour directly must drop the name as well, just as parsing does.
    value.SetRGBValue(ZVColourRGB(1, 2, 3));
    EXPECT_EQ(Printed(value), "#010203");
}

TEST(ColourValue, ConstructionAndComparison)
{
    CColourValue const unset;
    // An unset value reads and prints as black, so only the kind tells it from a real black.
    EXPECT_EQ(unset.GetKind(), CColourValue::KindNotSet);
    EXPECT_EQ(unset.GetColour(), ZVColourRGB::Black);
    EXPECT_EQ(Printed(unset), "#000000");

    // Equality compares colour and kind: Red by name is not #ff0000.
    CColourValue named;
    named.SetNamedColour(CColourValue::FindNamedColour("Red"));
    CColourValue const rgb(ZVColourRGB(255, 0, 0));
    EXPECT_NE(named, rgb);
    CColourValue copy;
    copy = named;
    EXPECT_EQ(copy, named);
    // Assignment carries the table pointer along, which is needed for the copy to print by name.
    EXPECT_EQ(copy.GetNamedColour(), named.GetNamedColour());

    // Null does not just remove the name and keep red; it takes the value back to unset, black
    // included.
    named.SetNamedColour(nullptr);
    EXPECT_EQ(named, unset);
    EXPECT_EQ(named.GetNamedColour(), nullptr);
}

TEST(ColourValue, SaveAndLoad)
{
    CColourValue named;
    named.SetNamedColour(CColourValue::FindNamedColour("RebeccaPurple"));
    CColourValue shortHex;
    ASSERT_TRUE(shortHex.ParseText(std::string("#f80")));
    // One value of each kind: not set, named, short hex and RGB.
    CColourValue const values[] = {CColourValue(), named, shortHex, CColourValue(ZVColourRGB(1, 2, 3))};
    for (auto const& original : values) {
        SCOPED_TRACE(Printed(original));
        BinaryOutputBuffer buffer(BinaryStringLength7Bit);
        original.SaveColourValue(buffer);
        CBinaryInputFromBinaryOutputBuffer in(buffer);
        // Starts with a different colour and kind, so a field that loading fails to set would show
        // up.
        CColourValue loaded(ZVColourRGB(9, 9, 9));
        loaded.LoadColourValue(in);
        EXPECT_EQ(loaded, original);
        // Loading has to look the name up again and arrive at the same table entry, as equality
        // alone covers only colour and kind.
        EXPECT_EQ(loaded.GetNamedColour(), original.GetNamedColour());
        EXPECT_EQ(Printed(loaded), Printed(original));
        EXPECT_TRUE(in.IsEOF());
    }

    // Byte layout: the kind, then the packed colour or the name.
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    CColourValue(ZVColourRGB(1, 2, 3)).SaveColourValue(buffer);
    named.SaveColourValue(buffer);
    std::unique_ptr<unsigned char[]> bytes(buffer.ToByteArray());
    // Kind 2 is followed by the packed colour 1, 2, 3, 0. Kind 3 is followed by the length 13 and
    // the name, without any colour, so a named value depends on the reader's table.
    std::vector<unsigned char> const expected = {2, 1, 2, 3, 0, 3, 13, 'R', 'e', 'b', 'e', 'c', 'c', 'a',
                                                 'P', 'u', 'r', 'p', 'l', 'e'};
    EXPECT_EQ(std::vector<unsigned char>(bytes.get(), bytes.get() + buffer.GetTotalDataSize()), expected);
}

TEST(ColourValue, LoadCorruptOrUnknownData)
{
    // A name the table does not know gives black of the short kind.
    {
        BinaryOutputBuffer buffer(BinaryStringLength7Bit);
        // The cast keeps the kind at one byte, the width the loader reads. "Chartreuse2" is well
        // formed as a string, so only the lookup fails, and the load ends without an exception.
        buffer << static_cast<unsigned char>(3) << std::string("Chartreuse2");
        CBinaryInputFromBinaryOutputBuffer in(buffer);
        CColourValue value(ZVColourRGB(9, 9, 9));
        value.LoadColourValue(in);
        EXPECT_EQ(value.GetKind(), CColourValue::KindShortHex);
        EXPECT_EQ(value.GetColour(), ZVColourRGB::Black);
        // Short hex prints one digit per component, hence three zeros and not six.
        EXPECT_EQ(Printed(value), "#000");
    }
    // An unknown kind byte is read as an RGB value.
    {
        BinaryOutputBuffer buffer(BinaryStringLength7Bit);
        buffer << static_cast<unsigned char>(77) << ZVColourRGB(4, 5, 6);
        CBinaryInputFromBinaryOutputBuffer in(buffer);
        CColourValue value;
        value.LoadColourValue(in);
        EXPECT_EQ(value, CColourValue(ZVColourRGB(4, 5, 6)));
    }
    // Truncated data throws.
    {
        BinaryOutputBuffer buffer(BinaryStringLength7Bit);
        // Kind 2 calls for four colour bytes, but only one is there.
        buffer << static_cast<unsigned char>(2) << static_cast<unsigned char>(1);
        CBinaryInputFromBinaryOutputBuffer in(buffer);
        CColourValue value;
        EXPECT_THROW(value.LoadColourValue(in), CBinaryInput::EOFException);
    }
}

TEST(ColourValue, RGBValueOnlyAndInterpolation)
{
    CColourValue named;
    named.SetNamedColour(CColourValue::FindNamedColour("White"));
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    // Writes the four colour bytes alone, without kind or name. The buffer is set up without
    // strings, and the matching reader is LoadRGBValue; LoadColourValue would take the first
    // colour byte for the kind.
    named.SaveRGBValue(buffer);
    EXPECT_EQ(buffer.GetTotalDataSize(), 4u);
    CBinaryInputFromBinaryOutputBuffer in(buffer);
    CColourValue loaded;
    loaded.LoadRGBValue(in);
    // The name cannot survive this form: White comes back as a plain RGB value and prints as
    // #ffffff.
    EXPECT_EQ(loaded.GetKind(), CColourValue::KindRGB);
    EXPECT_EQ(loaded.GetNamedColour(), nullptr);
    EXPECT_EQ(Printed(loaded), "#ffffff");

    CColourValue result;
    // Mixes white halfway with the black of an unset value: 127.5 is cut to 127. The result is
    // written to the second argument as RGB, whatever the kinds of the two inputs.
    named.InterpolateColour(CColourValue(), result);
    EXPECT_EQ(result.GetKind(), CColourValue::KindRGB);
    EXPECT_EQ(Components(result.GetColour()), (RGB{127, 127, 127}));
}

}  // namespace ZV_TEST_FILE_ID
