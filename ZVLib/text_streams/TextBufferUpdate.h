#pragma once

// The lines through which the logic compiler hands code comments to an
// editor: each line has a colour (0 for a new line) and UTF-8 text.
#include "ZVColourRGB.h"
#include "ZVLibExport.h"

#include <list>
#include <string>

class ZVLIB_API CTextBufferUpdate {
public:
    struct Line {
        ZVColourRGB m_Colour;
        std::string m_Text;
    };
    using const_iterator = std::list<Line>::const_iterator;

    CTextBufferUpdate();
    CTextBufferUpdate(CTextBufferUpdate const& other) = default;
    CTextBufferUpdate& operator=(CTextBufferUpdate const& other) = default;

    // Adds an empty line (colour 0, no text) at the end.
    void Append();
    // The last line; on an empty list an empty line is appended first.
    Line& Back();
    const_iterator Begin() const { return m_Lines.begin(); }
    const_iterator End() const { return m_Lines.end(); }
    void Clear() { m_Lines.clear(); }

private:
    std::list<Line> m_Lines;
};
