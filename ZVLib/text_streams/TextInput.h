#pragma once

// The one abstraction through which every parser reads text: a stream of
// Unicode code points with the text location (line, column) of each, an
// unlimited stack of pushed-back code points with their locations, and saved
// and restored positions for backtracking.
//
// Line ends: by default CR, CR LF, NEL (U+0085), LS (U+2028) and PS (U+2029)
// each arrive as one LF. Readers that must see the text exactly as stored
// (line selectors and CSV cells, where a CR is part of the data) switch the
// input to raw line ends with SetRawLineEnds(true): every code point then
// arrives unchanged, and only LF starts a new line in the locations.
//
// A text input belongs to one thread at a time.
#include "ZVLibExport.h"

#include "ZVTextLocation.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

class CBinaryOutput;
class UnicodeCharacter;

// A pushed-back code point and the location it was read at.
struct CharacterAndLocation {
    int32_t m_CodePoint;
    CZVTextLocation m_Location;
};

class ZVLIB_API CTextInput {
public:
    // Everything SavePosition needs to go back to a point of the reading.
    struct Position {
        long long m_SourcePosition = 0;
        int32_t m_PreviousCodePoint = 0;
        CZVTextLocation m_Location;
        std::list<CharacterAndLocation> m_PushedBack;
    };

    // No source name.
    CTextInput();
    // A new shared source name.
    explicit CTextInput(std::string const& name);
    // Line, column and source name continue from start.
    explicit CTextInput(CZVTextLocation const& start);
    CTextInput(CTextInput const&) = delete;
    CTextInput& operator=(CTextInput const&) = delete;
    virtual ~CTextInput();

    // Position in the source's own unit (bytes, 16-bit units or code points).
    virtual long long Tell() const = 0;
    // Moves the source to a position Tell gave.
    virtual void Seek(long long position) = 0;
    // The next raw code point of the source; false at its end.
    virtual bool ReadNextCodePoint(int& cp) = 0;
    // Advances the current location over a delivered code point.
    virtual void IncrementPosition(int cp);
    // Releases what the source holds open; the default does nothing.
    virtual void Close();

    // The next code point: the last pushed-back one if any, otherwise the
    // next one of the source after line-end translation. False at the end.
    bool ReadCodePoint(int& cp);
    bool ReadCodePoint(UnicodeCharacter& c);
    // The same, also giving the code point's location (a pushed-back code
    // point comes with the location it was pushed with). At the end, where is
    // the location the next code point would have had.
    bool ReadCodePointWithLocation(int& cp, CZVTextLocation& where);
    bool ReadCodePointWithLocation(UnicodeCharacter& c, CZVTextLocation& where);
    // Pushes a code point back with its location; any number may be pushed,
    // they come back last pushed first.
    void ReplaceCodePoint(int cp, CZVTextLocation const& where);
    void ReplaceCodePoint(UnicodeCharacter const& c, CZVTextLocation const& where);

    // The text up to (not including) the next LF. lineEnded tells whether an
    // LF ended it. False (line empty) when nothing was left to read.
    bool ReadLine(std::string& line, bool& lineEnded);
    bool ReadLine(std::u32string& line, bool& lineEnded);
    // Every remaining code point as UTF-8 (text is cleared first).
    void ReadAllInput(std::string& text);
    // The number of lines from the current position to the end (a last line
    // without LF counts; nothing left gives 0). The reading position, location
    // and pushed-back code points are restored afterwards.
    int GetLineCount();

    // Replaces the source name; the current location takes the new one.
    void SetName(std::string const& name);
    // The source name, "" when there is none.
    void GetName(std::string& name) const;
    CZVTextLocation const& GetCurrentLocation() const { return m_Location; }

    // Back to the start of the text (after a byte-order mark), line 1,
    // column 1, nothing pushed back; the source name is kept.
    void ResetPosition();
    void SavePosition(Position& position) const;
    void RestorePosition(Position const& position);

    // Raw line ends: no translation of CR, CR LF, NEL, LS and PS (see above).
    void SetRawLineEnds(bool raw) { m_bRawLineEnds = raw; }
    bool GetRawLineEnds() const { return m_bRawLineEnds; }

    // Direct scanning, for a lexer that reads UTF-8 text held in memory
    // without a call per code point. BeginDirectScan gives the whole text and
    // the byte offset of the next code point (past the LF of a CR LF pair
    // whose CR was the last one read); false unless the input is such a text
    // in the default line-end mode with nothing pushed back. The next code
    // point's location is GetCurrentLocation. EndDirectScan moves the reading
    // on to a byte offset: where is the location there and last the raw code
    // point before it; anything pushed back is dropped.
    bool BeginDirectScan(std::string_view& text, long long& position) const;
    void EndDirectScan(long long position, CZVTextLocation const& where, int32_t last);

protected:
    // The whole text of an input that reads UTF-8 in memory and counts Tell
    // in its bytes; empty (null data) for any other input.
    virtual std::string_view GetMemoryText() const;

    // Sets the current location (and its source name) from a derived input.
    void SetCurrentLocation(CZVTextLocation const& where) { m_Location = where; }

    CZVTextLocationSourceName* m_pSourceName;
    // The location of the next code point to be read from the source.
    CZVTextLocation m_Location;
    std::list<CharacterAndLocation> m_PushedBack;
    // The last raw code point taken from the source (before translation).
    int32_t m_PreviousCodePoint;
    // Where ResetPosition seeks to: 0, or the first byte after a byte-order
    // mark, so that a rewound input does not deliver the mark as U+FEFF.
    long long m_TextStartPosition;

private:
    // A code point from the source with line-end translation and location
    // advance.
    bool ReadFromSource(int& cp);

    bool m_bRawLineEnds;
};

// Writes the text block of the binary encoding: every code point the input
// still yields, each in the UTF-8-character form, then one 0 byte. Returns
// out.
ZVLIB_API CBinaryOutput& operator<<(CBinaryOutput& out, CTextInput& text);
