#pragma once

// A colour as the user wrote it: a CSS colour name, "#rgb", "#rrggbb",
// rgb(r, g, b) or a decimal packed number. It remembers the form so that it
// prints back the way it was written, and carries the table of the 142 named
// colours in 11 groups that the property editors offer.
#include "ZVColourRGB.h"
#include "ZVLibExport.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CParseContext;
class CParseToken;
class CTextInput;
class CTextOutput;

// The group a named colour is listed under. The values are fixed.
enum ColourGroup : int {
    ColourGroupGreyBlack = 0,
    ColourGroupReds = 1,
    ColourGroupOrange = 2,
    ColourGroupYellows = 3,
    ColourGroupBrowns = 4,
    ColourGroupGreens = 5,
    ColourGroupCyans = 6,
    ColourGroupBlues = 7,
    ColourGroupPurples = 8,
    ColourGroupPinks = 9,
    ColourGroupWhites = 10,
};

// One row of the named-colour table.
struct NamedColour {
    char const* m_pName;
    ColourGroup m_Group;
    int m_Red;
    int m_Green;
    int m_Blue;
};

class ZVLIB_API CColourValue {
public:
    // How the colour was given; stored in files, so the values are fixed.
    enum ColourKind : uint32_t {
        KindNotSet = 0,   // default black
        KindShortHex = 1, // "#rgb"
        KindRGB = 2,      // "#rrggbb", a number or rgb()
        KindNamed = 3,    // an entry of the named-colour table
    };

    // Black, not set.
    CColourValue();
    // That colour, kind RGB.
    CColourValue(ZVColourRGB colour);
    CColourValue(CColourValue const& other) = default;
    CColourValue& operator=(CColourValue const& other) = default;

    // Colour and kind only (the named entry follows from them).
    bool operator==(CColourValue const& other) const;
    bool operator!=(CColourValue const& other) const { return !(*this == other); }

    ZVColourRGB GetColour() const { return m_Colour; }
    uint32_t GetKind() const { return m_Kind; }
    // The table entry of a named colour, null for every other kind.
    NamedColour const* GetNamedColour() const { return m_pNamedColour; }

    // Kind RGB, no named entry.
    void SetRGBValue(ZVColourRGB colour);
    // Kind named, that entry and its colour. Null resets to black, not set.
    void SetNamedColour(NamedColour const* colour);

    // Parse a colour from the start of a text (what follows it is not
    // read); messages are discarded. The text input is named "Color". On
    // failure the value is left unchanged.
    bool ParseText(char const* text, uint32_t length);
    bool ParseText(std::string const& text);
    bool ParseText(CTextInput& input);
    // Parses one colour from the context; errors 950 to 952 and the
    // unexpected-token errors are logged to it. On failure the value is left
    // unchanged. Nothing after the colour is read (rgb() needs no ")").
    bool Parse(CParseContext& context);

    // The name of a named colour; "#rgb" for the short form (the low four
    // bits of each component); otherwise "#rrggbb", lower-case.
    void PrintColourValue(CTextOutput& out) const;

    // uint8 kind, then the name as a string for a named colour, else the
    // packed colour. The stream must carry strings.
    void SaveColourValue(CBinaryOutput& out) const;
    // Reads what SaveColourValue wrote. A name that is not in the table gives
    // black of kind "#rgb"; an unknown kind byte is taken as an RGB value.
    // Throws CBinaryInput::EOFException at the end of the data.
    void LoadColourValue(CBinaryInput& in);
    // Only the packed colour; loading sets kind RGB.
    void SaveRGBValue(CBinaryOutput& out) const;
    void LoadRGBValue(CBinaryInput& in);

    // result = kind RGB, this colour moved half way towards other's.
    void InterpolateColour(CColourValue const& other, CColourValue& result) const;

    // The table entry of that name, ignoring case; null when absent.
    static NamedColour const* FindNamedColour(std::string const& name);
    // 142.
    static int GetNamedColourCount();
    // Rows 0..141 in table order; null outside.
    static NamedColour const* GetNamedColourFromIndex(int index);
    // The row of an entry; -1 for a pointer that is not into the table.
    static int GetIndexFromNamedColour(NamedColour const* colour);
    // "Grey-Black", "Reds", ... ; "Unknown" for any other value.
    static char const* GetColourGroupName(ColourGroup group);
    // True when the table is sorted by name ignoring case, as the look-up
    // needs.
    static bool CheckNamedColourTable();

private:
    bool ParseHexForm(CParseContext& context, CParseToken& hash);
    bool ParseRGBForm(CParseContext& context);

    ZVColourRGB m_Colour;
    uint32_t m_Kind;
    NamedColour const* m_pNamedColour;
};
