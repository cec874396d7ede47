/*
 * Turns colour text into a packed RGB value plus the form it was written in, and turns that back
 * into text or binary data. The text overloads wrap their input in a parse context and end in
 * Parse, which picks the form from the first token. Names go through a binary search of the static
 * table here, and a named value keeps a pointer to its row. Colour, kind and row pointer belong
 * together, so the setters, parsers and loaders write all three, and a failing parse returns
 * before any of them is touched.
 */
#include "ColourValue.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ParseContext.h"
#include "TextInputZVString.h"
#include "UtilityModule.h"

#include "OutputLog.h"
#include "TextOutput.h"
#include "ZVChar.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>

namespace {

// The CSS named colours, sorted by name without regard to case (the look-up
// is a binary search; CheckNamedColourTable verifies the order).
constexpr NamedColour g_NamedColours[] = {
    {"AliceBlue", ColourGroupWhites, 240, 248, 255},
    {"AntiqueWhite", ColourGroupWhites, 250, 235, 215},
    {"Aqua", ColourGroupCyans, 0, 255, 255},
    {"Aquamarine", ColourGroupCyans, 127, 255, 212},
    {"Azure", ColourGroupWhites, 240, 255, 255},
    {"Beige", ColourGroupWhites, 245, 245, 220},
    {"Bisque", ColourGroupBrowns, 255, 228, 196},
    {"Black", ColourGroupGreyBlack, 0, 0, 0},
    {"BlanchedAlmond", ColourGroupBrowns, 255, 235, 205},
    {"Blue", ColourGroupBlues, 0, 0, 255},
    {"BlueViolet", ColourGroupPurples, 138, 43, 226},
    {"Brown", ColourGroupBrowns, 165, 42, 42},
    {"BurlyWood", ColourGroupBrowns, 222, 184, 135},
    {"CadetBlue", ColourGroupCyans, 95, 158, 160},
    {"Chartreuse", ColourGroupGreens, 127, 255, 0},
    {"Chocolate", ColourGroupBrowns, 210, 105, 30},
    {"Coral", ColourGroupOrange, 255, 127, 80},
    {"CornflowerBlue", ColourGroupBlues, 100, 149, 237},
    {"Cornsilk", ColourGroupBrowns, 255, 248, 220},
    {"Crimson", ColourGroupReds, 220, 20, 60},
    {"Cyan", ColourGroupCyans, 0, 255, 255},
    {"DarkBlue", ColourGroupBlues, 0, 0, 139},
    {"DarkCyan", ColourGroupCyans, 0, 139, 139},
    {"DarkGoldenrod", ColourGroupBrowns, 184, 134, 11},
    {"DarkGray", ColourGroupGreyBlack, 169, 169, 169},
    {"DarkGreen", ColourGroupGreens, 0, 100, 0},
    {"DarkKhaki", ColourGroupYellows, 189, 183, 107},
    {"DarkMagenta", ColourGroupPurples, 139, 0, 139},
    {"DarkOliveGreen", ColourGroupGreens, 85, 107, 47},
    {"DarkOrange", ColourGroupOrange, 255, 140, 0},
    {"DarkOrchid", ColourGroupPurples, 153, 50, 204},
    {"DarkRed", ColourGroupReds, 139, 0, 0},
    {"DarkSalmon", ColourGroupReds, 233, 150, 122},
    {"DarkSeaGreen", ColourGroupGreens, 143, 188, 143},
    {"DarkSlateBlue", ColourGroupPurples, 72, 61, 139},
    {"DarkSlateGray", ColourGroupGreyBlack, 47, 79, 79},
    {"DarkTurquoise", ColourGroupCyans, 0, 206, 209},
    {"DarkViolet", ColourGroupPurples, 148, 0, 211},
    {"DeepPink", ColourGroupPinks, 255, 20, 147},
    {"DeepSkyBlue", ColourGroupBlues, 0, 191, 255},
    {"DimGray", ColourGroupGreyBlack, 105, 105, 105},
    {"DodgerBlue", ColourGroupBlues, 30, 144, 255},
    {"FireBrick", ColourGroupReds, 178, 34, 34},
    {"FloralWhite", ColourGroupWhites, 255, 250, 240},
    {"ForestGreen", ColourGroupGreens, 34, 139, 34},
    {"Fuchsia", ColourGroupPurples, 255, 0, 255},
    {"Gainsboro", ColourGroupGreyBlack, 220, 220, 220},
    {"GhostWhite", ColourGroupWhites, 248, 248, 255},
    {"Gold", ColourGroupYellows, 255, 215, 0},
    {"Goldenrod", ColourGroupBrowns, 218, 165, 32},
    {"Gray", ColourGroupGreyBlack, 128, 128, 128},
    {"Green", ColourGroupGreens, 0, 128, 0},
    {"GreenYellow", ColourGroupGreens, 173, 255, 47},
    {"Grey", ColourGroupGreyBlack, 128, 128, 128},
    {"Honeydew", ColourGroupWhites, 240, 255, 240},
    {"HotPink", ColourGroupPinks, 255, 105, 180},
    {"IndianRed", ColourGroupReds, 205, 92, 92},
    {"Indigo", ColourGroupPurples, 75, 0, 130},
    {"Ivory", ColourGroupWhites, 255, 255, 240},
    {"Khaki", ColourGroupYellows, 240, 230, 140},
    {"Lavender", ColourGroupPurples, 230, 230, 250},
    {"LavenderBlush", ColourGroupWhites, 255, 240, 245},
    {"LawnGreen", ColourGroupGreens, 124, 252, 0},
    {"LemonChiffon", ColourGroupYellows, 255, 250, 205},
    {"LightBlue", ColourGroupBlues, 173, 216, 230},
    {"LightCoral", ColourGroupReds, 240, 128, 128},
    {"LightCyan", ColourGroupCyans, 224, 255, 255},
    {"LightGoldenrodYellow", ColourGroupYellows, 250, 250, 210},
    {"LightGreen", ColourGroupGreens, 144, 238, 144},
    {"LightGrey", ColourGroupGreyBlack, 211, 211, 211},
    {"LightPink", ColourGroupPinks, 255, 182, 193},
    {"LightSalmon", ColourGroupReds, 255, 160, 122},
    {"LightSeaGreen", ColourGroupCyans, 32, 178, 170},
    {"LightSkyBlue", ColourGroupBlues, 135, 206, 250},
    {"LightSlateGray", ColourGroupGreyBlack, 119, 136, 153},
    {"LightSteelBlue", ColourGroupBlues, 176, 196, 222},
    {"LightYellow", ColourGroupYellows, 255, 255, 224},
    {"Lime", ColourGroupGreens, 0, 255, 0},
    {"LimeGreen", ColourGroupGreens, 50, 205, 50},
    {"Linen", ColourGroupWhites, 250, 240, 230},
    {"Magenta", ColourGroupPurples, 255, 0, 255},
    {"Maroon", ColourGroupBrowns, 128, 0, 0},
    {"MediumAquamarine", ColourGroupGreens, 102, 205, 170},
    {"MediumBlue", ColourGroupBlues, 0, 0, 205},
    {"MediumOrchid", ColourGroupPurples, 186, 85, 211},
    {"MediumPurple", ColourGroupPurples, 147, 112, 219},
    {"MediumSeaGreen", ColourGroupGreens, 60, 179, 113},
    {"MediumSlateBlue", ColourGroupPurples, 123, 104, 238},
    {"MediumSpringGreen", ColourGroupGreens, 0, 250, 154},
    {"MediumTurquoise", ColourGroupCyans, 72, 209, 204},
    {"MediumVioletRed", ColourGroupPinks, 199, 21, 133},
    {"MidnightBlue", ColourGroupBlues, 25, 25, 112},
    {"MintCream", ColourGroupWhites, 245, 255, 250},
    {"MistyRose", ColourGroupWhites, 255, 228, 225},
    {"Moccasin", ColourGroupYellows, 255, 228, 181},
    {"NavajoWhite", ColourGroupBrowns, 255, 222, 173},
    {"Navy", ColourGroupBlues, 0, 0, 128},
    {"OldLace", ColourGroupWhites, 253, 245, 230},
    {"Olive", ColourGroupGreens, 128, 128, 0},
    {"OliveDrab", ColourGroupGreens, 107, 142, 35},
    {"Orange", ColourGroupOrange, 255, 165, 0},
    {"OrangeRed", ColourGroupOrange, 255, 69, 0},
    {"Orchid", ColourGroupPurples, 218, 112, 214},
    {"PaleGoldenrod", ColourGroupYellows, 238, 232, 170},
    {"PaleGreen", ColourGroupGreens, 152, 251, 152},
    {"PaleTurquoise", ColourGroupCyans, 175, 238, 238},
    {"PaleVioletRed", ColourGroupPinks, 219, 112, 147},
    {"PapayaWhip", ColourGroupYellows, 255, 239, 213},
    {"PeachPuff", ColourGroupYellows, 255, 218, 185},
    {"Peru", ColourGroupBrowns, 205, 133, 63},
    {"Pink", ColourGroupPinks, 255, 192, 203},
    {"Plum", ColourGroupPurples, 221, 160, 221},
    {"PowderBlue", ColourGroupBlues, 176, 224, 230},
    {"Purple", ColourGroupPurples, 128, 0, 128},
    {"RebeccaPurple", ColourGroupPurples, 102, 51, 153},
    {"Red", ColourGroupReds, 255, 0, 0},
    {"RosyBrown", ColourGroupBrowns, 188, 143, 143},
    {"RoyalBlue", ColourGroupBlues, 65, 105, 225},
    {"SaddleBrown", ColourGroupBrowns, 139, 69, 19},
    {"Salmon", ColourGroupReds, 250, 128, 114},
    {"SandyBrown", ColourGroupBrowns, 244, 164, 96},
    {"SeaGreen", ColourGroupGreens, 46, 139, 87},
    {"SeaShell", ColourGroupWhites, 255, 245, 238},
    {"Sienna", ColourGroupBrowns, 160, 82, 45},
    {"Silver", ColourGroupGreyBlack, 192, 192, 192},
    {"SkyBlue", ColourGroupBlues, 135, 206, 235},
    {"SlateBlue", ColourGroupPurples, 106, 90, 205},
    {"SlateGray", ColourGroupGreyBlack, 112, 128, 144},
    {"Snow", ColourGroupWhites, 255, 250, 250},
    {"SpringGreen", ColourGroupGreens, 0, 255, 127},
    {"SteelBlue", ColourGroupBlues, 70, 130, 180},
    {"Tan", ColourGroupBrowns, 210, 180, 140},
    {"Teal", ColourGroupCyans, 0, 128, 128},
    {"Thistle", ColourGroupPurples, 216, 191, 216},
    {"Tomato", ColourGroupOrange, 255, 99, 71},
    {"Turquoise", ColourGroupCyans, 64, 224, 208},
    {"Violet", ColourGroupPurples, 238, 130, 238},
    {"Wheat", ColourGroupBrowns, 245, 222, 179},
    {"White", ColourGroupWhites, 255, 255, 255},
    {"WhiteSmoke", ColourGroupWhites, 245, 245, 245},
    {"Yellow", ColourGroupYellows, 255, 255, 0},
    {"YellowGreen", ColourGroupGreens, 154, 205, 50},
};

constexpr int g_NamedColourCount = static_cast<int>(std::size(g_NamedColours));
// Adding or removing a row stops the build here until the number is changed too; the header quotes
// the same 142 and the row range 0..141.
static_assert(g_NamedColourCount == 142);

// Indexed by the ColourGroup value, so the order must follow the enum: entry 4 is "Browns" because
// ColourGroupBrowns is 4. A new group needs its name at the matching place.
char const* const g_ColourGroupNames[] = {
    "Grey-Black", "Reds", "Orange", "Yellows", "Browns", "Greens",
    "Cyans",      "Blues", "Purples", "Pinks",  "Whites",
};

// The comparison for std::lower_bound, which passes the table row first and the searched name
// second. It must use the same case-blind order that the table is sorted by, or the search would
// miss names that are present.
bool LessNoCase(NamedColour const& a, char const* name)
{
    return strcasecmp(a.m_pName, name) < 0;
}

// Packs the row's int components, which lie in 0..255 in every row of the table.
ZVColourRGB ColourOf(NamedColour const& entry)
{
    return ZVColourRGB(entry.m_Red, entry.m_Green, entry.m_Blue);
}

// A component of rgb(): the text of a decimal number, optionally a
// percentage of 255, truncated towards zero. The packed colour only holds
// 0..255, so larger values are taken as 255.
int ComponentValue(std::string const& number, bool percent)
{
    // Text that holds no number gives 0 here and so ends as component 0.
    double value = std::strtod(number.c_str(), nullptr);
    // For example "50%" becomes 50 * 255 / 100 = 127.5, which the cast below cuts to 127; "100%"
    // gives exactly 255.
    if (percent)
        value = value * 255.0 / 100.0;
    // Written as a negated test so that a NaN also gives 0; it would pass a plain "value <= 0.0"
    // and reach the cast.
    if (!(value > 0.0))
        return 0;
    // Limited before the cast, because converting a double that does not fit an int is undefined
    // behaviour.
    if (value > 255.0)
        return 255;
    return static_cast<int>(value);
}

} // namespace

CColourValue::CColourValue() : m_Colour(), m_Kind(KindNotSet), m_pNamedColour(nullptr)
{
}

CColourValue::CColourValue(ZVColourRGB colour) : m_Colour(colour), m_Kind(KindRGB), m_pNamedColour(nullptr)
{
}

// The row pointer is not compared. "Aqua" and "Cyan" are equal, both being named and 0, 255, 255,
// while "Red" and "#ff0000" differ because their kinds do.
bool CColourValue::operator==(CColourValue const& other) const
{
    return m_Colour == other.m_Colour && m_Kind == other.m_Kind;
}

void CColourValue::SetRGBValue(ZVColourRGB colour)
{
    m_Colour = colour;
    m_Kind = KindRGB;
    m_pNamedColour = nullptr;
}

// Keeps the pointer, not a copy of the row, so the entry must outlive this value and every copy
// made of it. Rows of the built-in table do, as they have static storage.
void CColourValue::SetNamedColour(NamedColour const* colour)
{
    // Assigning a default value resets colour, kind and row pointer in one step.
    if (colour == nullptr) {
        *this = CColourValue();
        return;
    }
    m_Colour = ColourOf(*colour);
    m_Kind = KindNamed;
    m_pNamedColour = colour;
}

// Success means that the text starts with a colour, not that it is one as a whole: the context is
// dropped after the parse without a look at what is left.
bool CColourValue::ParseText(char const* text, uint32_t length)
{
    TextInputZVString input(text, length, "Color");
    return ParseText(input);
}

bool CColourValue::ParseText(std::string const& text)
{
    TextInputZVString input(text, "Color");
    return ParseText(input);
}

bool CColourValue::ParseText(CTextInput& input)
{
    // Declared before the context that is given its address, so that it is destroyed after it.
    COutputLogNull discard;
    CParseContext context(&input, &discard);
    return Parse(context);
}

// The first token alone decides the form; a punctuation token's type is its own character, hence
// the case '#'. Only the "#" and rgb() forms read further tokens.
bool CColourValue::Parse(CParseContext& context)
{
    CParseToken token;
    switch (context.GetNextTokenSkipWS(token)) {
    case ParseTokenNumeric: {
        // strtoul sets errno on overflow but does not clear it on success, so an ERANGE left by an
        // earlier call would turn a good number into the maximum.
        errno = 0;
        unsigned long value = std::strtoul(token.Text().c_str(), nullptr, 10);
        // A number beyond 32 bits saturates, as it does where unsigned long
        // is 32 bits wide.
        if (errno == ERANGE || value > 0xFFFFFFFFul)
            value = 0xFFFFFFFFul;
        m_Colour.SetRGB(static_cast<uint32_t>(value));
        // The decimal form has no kind of its own: such a value prints back as "#rrggbb".
        m_Kind = KindRGB;
        m_pNamedColour = nullptr;
        return true;
    }
    case '#':
        return ParseHexForm(context, token);
    case ParseTokenIdentifier: {
        // Tested before the table look-up, which has no row "rgb" and would report it as an
        // unknown colour name.
        if (token.EqualIdentifier("rgb"))
            return ParseRGBForm(context);
        NamedColour const* const entry = FindNamedColour(token.Text());
        if (entry == nullptr) {
            context.LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_COLOUR_NAME_NOT_FOUND, token.Text().c_str());
            return false;
        }
        SetNamedColour(entry);
        return true;
    }
    default: // the end of the text or any other token
        context.LogTokenError(token, GetUtilityModule(), ZVLIB_MSG_COLOR_INVALID, token.Text().c_str());
        return false;
    }
}

// Grows the "#" token into the whole number, checks length and digits, and only then stores the
// colour. Because hash itself is extended, the error shows the complete text that was refused.
bool CColourValue::ParseHexForm(CParseContext& context, CParseToken& hash)
{
    // "#" and the identifier and number tokens right after it form one text
    // ("#80ff00" arrives as "#", "80", "ff00").
    for (;;) {
        CParseToken next;
        // This call, unlike GetNextTokenSkipWS, does not pass over white space, so only tokens
        // that directly adjoin are joined.
        int const type = context.GetNextToken(next);
        if (type != ParseTokenIdentifier && type != ParseTokenNumeric) {
            // The first token that is not part of the number goes back, so that the context's next
            // reader gets it.
            context.ReplaceToken(std::move(next));
            break;
        }
        hash.Append(next);
    }

    std::string const& text = hash.Text();
    // The text begins with the "#" token, so it is not empty and the subtraction cannot wrap.
    std::string::size_type const digits = text.size() - 1;
    bool valid = digits == 3 || digits == 6;
    // Starts behind the "#" and stops at the first bad character. The check is needed because an
    // identifier may hold other letters: "#ggg" has a valid length but fails here.
    for (std::string::size_type i = 1; valid && i < text.size(); ++i)
        valid = CZVChar::IsChar(static_cast<unsigned char>(text[i]), CZVChar::DecimalDigit | CZVChar::HexLetter);
    if (!valid) {
        context.LogTokenError(hash, GetUtilityModule(), ZVLIB_MSG_COLOR_INVALID_NUMERIC, text.c_str());
        return false;
    }

    auto const digit = [&text](std::string::size_type i) { return CZVChar::NumericValue(static_cast<unsigned char>(text[i])); };
    if (digits == 3) {
        // Multiplying by 17 doubles a hex digit: "#f80" gives 15 * 17 = 255, 8 * 17 = 136 (hex 88)
        // and 0, the same colour as "#ff8800".
        m_Colour = ZVColourRGB(digit(1) * 17, digit(2) * 17, digit(3) * 17);
        m_Kind = KindShortHex;
    } else {
        // Two digits make one component: "#80ff00" gives 8 * 16 + 0 = 128, 15 * 16 + 15 = 255 and
        // 0.
        m_Colour = ZVColourRGB(digit(1) * 16 + digit(2), digit(3) * 16 + digit(4), digit(5) * 16 + digit(6));
        m_Kind = KindRGB;
    }
    m_pNamedColour = nullptr;
    return true;
}

// Reads "(" and three numbers, each with an optional fraction and percent sign; "rgb(255, 50%, 0)"
// gives 255, 127, 0. The components are collected in a local array, so that an error at the blue
// one leaves the value as it was.
bool CColourValue::ParseRGBForm(CParseContext& context)
{
    CParseToken token;
    if (context.GetNextTokenSkipWS(token) != '(') {
        context.LogUnexpectedTokenError(token, "(");
        return false;
    }

    static char const* const names[3] = {"Red", "Green", "Blue"};
    int components[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        CParseToken number;
        if (context.GetNextTokenSkipWS(number) != ParseTokenNumeric) {
            char expected[32];
            // Names the missing component in the error, such as "Green value"; the longest of the
            // three texts fits the buffer easily.
            std::snprintf(expected, sizeof expected, "%s value", names[i]);
            context.LogUnexpectedTokenError(number, expected);
            return false;
        }
        std::string text = number.Text();

        // A decimal fraction directly after the number.
        CParseToken dot;
        // A fraction arrives as separate tokens: "12.5%" is "12", ".", "5", "%". The pieces are
        // joined to "12.5" before the conversion, which gives 31.875 and so 31.
        if (context.GetNextToken(dot) == '.') {
            CParseToken fraction;
            if (context.GetNextToken(fraction) == ParseTokenNumeric) {
                text += '.';
                text += fraction.Text();
            } else {
                // Put back in the reverse of the order they were read in, so that the dot comes
                // out first again.
                context.ReplaceToken(std::move(fraction));
                context.ReplaceToken(std::move(dot));
            }
        } else {
            context.ReplaceToken(std::move(dot));
        }

        CParseToken percent;
        // Read without skipping white space, so the sign counts only directly behind the number.
        bool const isPercent = context.GetNextToken(percent) == '%';
        if (!isPercent)
            context.ReplaceToken(std::move(percent));
        components[i] = ComponentValue(text, isPercent);

        // Nothing is read after the blue component.
        if (i < 2) {
            CParseToken comma;
            // The comma is optional: any other token goes back and is read as the start of the
            // next component, so "rgb(1 2 3)" parses like "rgb(1, 2, 3)".
            if (context.GetNextTokenSkipWS(comma) != ',')
                context.ReplaceToken(std::move(comma));
        }
    }

    m_Colour = ZVColourRGB(components[0], components[1], components[2]);
    m_Kind = KindRGB;
    m_pNamedColour = nullptr;
    return true;
}

// The row pointer, not the kind, selects the name. For the short form the low four bits undo the
// digit doubling of ParseHexForm: 136 is hex 88 and prints as "8". A value that was never set
// takes the long form.
void CColourValue::PrintColourValue(CTextOutput& out) const
{
    if (m_pNamedColour != nullptr)
        out.Print("%s", m_pNamedColour->m_pName);
    else if (m_Kind == KindShortHex)
        out.Print("#%x%x%x", m_Colour.GetRed() & 0xF, m_Colour.GetGreen() & 0xF, m_Colour.GetBlue() & 0xF);
    else
        out.Print("#%02x%02x%02x", m_Colour.GetRed(), m_Colour.GetGreen(), m_Colour.GetBlue());
}

// The kind byte tells LoadColourValue whether a string or a packed colour follows, so the two
// methods must change together.
void CColourValue::SaveColourValue(CBinaryOutput& out) const
{
    out << static_cast<unsigned char>(m_Kind);
    // A named colour is stored by name alone; its components are taken from the table again when
    // it is loaded.
    if (m_Kind == KindNamed && m_pNamedColour != nullptr)
        out << std::string(m_pNamedColour->m_pName);
    else
        out << m_Colour;
}

void CColourValue::LoadColourValue(CBinaryInput& in)
{
    unsigned char kind = 0;
    in >> kind;
    // The name has to be read even if it turns out to be unknown, or the stream would stand in the
    // middle of this value for the next reader.
    if (kind == KindNamed) {
        std::string name;
        in >> name;
        NamedColour const* const entry = FindNamedColour(name);
        if (entry != nullptr) {
            SetNamedColour(entry);
        } else {
            // The unknown name is not kept: the value now prints as "#000" and is saved as a
            // packed colour.
            m_Colour = ZVColourRGB::Black;
            m_Kind = KindShortHex;
            m_pNamedColour = nullptr;
        }
        return;
    }
    // Read into a local first, so that an exception at the end of the data leaves the object
    // unchanged.
    ZVColourRGB colour;
    in >> colour;
    m_Colour = colour;
    // KindNamed has returned above, so the kinds 0, 1 and 2 are kept and anything larger, such as
    // 7, becomes KindRGB.
    m_Kind = kind <= KindRGB ? kind : static_cast<uint32_t>(KindRGB);
    m_pNamedColour = nullptr;
}

void CColourValue::SaveRGBValue(CBinaryOutput& out) const
{
    out << m_Colour;
}

void CColourValue::LoadRGBValue(CBinaryInput& in)
{
    ZVColourRGB colour;
    in >> colour;
    SetRGBValue(colour);
}

// Works on a copy and writes result last, so result may be this object or other. The outcome has
// no name, even between two named colours.
void CColourValue::InterpolateColour(CColourValue const& other, CColourValue& result) const
{
    ZVColourRGB colour = m_Colour;
    colour.InterpolateWith(50, other.m_Colour);
    result.SetRGBValue(colour);
}

NamedColour const* CColourValue::FindNamedColour(std::string const& name)
{
    NamedColour const* const end = g_NamedColours + g_NamedColourCount;
    // Finds the first row that does not sort before the name, in at most eight comparisons for 142
    // rows.
    NamedColour const* const found = std::lower_bound(g_NamedColours, end, name.c_str(), LessNoCase);
    // The row found is only a candidate: "Blurple" lands on "Brown", and a name behind
    // "YellowGreen" lands on end, which must not be dereferenced.
    if (found == end || strcasecmp(found->m_pName, name.c_str()) != 0)
        return nullptr;
    return found;
}

int CColourValue::GetNamedColourCount()
{
    return g_NamedColourCount;
}

NamedColour const* CColourValue::GetNamedColourFromIndex(int index)
{
    if (index < 0 || index >= g_NamedColourCount)
        return nullptr;
    return &g_NamedColours[index];
}

int CColourValue::GetIndexFromNamedColour(NamedColour const* colour)
{
    // std::less orders any two pointers, while the built-in < gives no specified result for
    // pointers into different objects, and the caller may pass an entry from elsewhere.
    std::less<NamedColour const*> const less;
    if (colour == nullptr || less(colour, g_NamedColours) || !less(colour, g_NamedColours + g_NamedColourCount))
        return -1;
    // The pointer difference counts rows, which makes this the inverse of GetNamedColourFromIndex.
    return static_cast<int>(colour - g_NamedColours);
}

char const* CColourValue::GetColourGroupName(ColourGroup group)
{
    // The enum has int as its underlying type and can therefore hold any int, so both ends are
    // checked before indexing.
    int const index = static_cast<int>(group);
    if (index < 0 || index >= static_cast<int>(std::size(g_ColourGroupNames)))
        return "Unknown";
    return g_ColourGroupNames[index];
}

bool CColourValue::CheckNamedColourTable()
{
    // Comparing neighbours is enough, as the order is transitive. Equal names fail as well, so
    // each name occurs once; two names for one colour are allowed.
    for (int i = 1; i < g_NamedColourCount; ++i)
        if (strcasecmp(g_NamedColours[i - 1].m_pName, g_NamedColours[i].m_pName) >= 0)
            return false;
    return true;
}
