#pragma once

// Reads BACnet tagged items from a receive frame, one window at a time: the
// decoder starts with a window over the given range, and entering an opening
// tag pushes a window over its content.
#include "BACnetTag.h"
#include "CommProtocolsExport.h"

#include <string>
#include <vector>

class BACnetBitString;
class CTextOutput;
class IORxFrame;

class COMMPROTOCOLS_API BACnetDecoder {
public:
    // A window over frame bytes start to end (end exclusive, cut to the
    // frame's length).
    BACnetDecoder(IORxFrame const& frame, unsigned start, unsigned end);

    // Decodes the tag at the read position of the innermost window and steps
    // over it; false when the window is used up. A read past the frame, or a
    // content length that runs past the window, throws std::out_of_range
    // before anything is copied.
    bool ReadNextItem(BACnetTag& tag);
    // ReadNextItem with a read past the frame or the window turned into false.
    bool TryReadNextItem(BACnetTag& tag);

    // Read the next item and convert its content; false when there is no
    // item (the string reader also when the character set is not 0, the bit
    // string reader also when the content holds no bit string). The tag's
    // class and number are not checked.
    bool ReadUnsignedIntegerValue(unsigned& value);
    bool ReadBACnetObjectIdentifierValue(unsigned& value);
    bool ReadBitStringValue(BACnetBitString& bits);
    bool ReadStringValue(std::string& text);

    // Enters an opening tag read by ReadNextItem: pushes a window over its
    // content (the items and the closing tag).
    void PushConstructedTag(BACnetTag const& tag);
    // Leaves the innermost window (the outermost one stays).
    void PopConstructedTag();
    // The innermost window's read position has reached its end.
    bool IsEof() const;
    unsigned GetCurrentOffset() const;

    // One line per item of the innermost window, entering opening tags with
    // the indent raised by one; a closing tag is printed one level out.
    // False when an item runs past the frame or its window. The read position
    // is left where printing stopped.
    bool PrintBACnetData(CTextOutput& text);

private:
    struct Window {
        unsigned m_Start;
        unsigned m_End;
        unsigned m_Length;
        unsigned m_ReadPosition;
    };

    // Decodes the header at offset into tag (content offset and length of a
    // primitive item; for an opening tag only its header); limit is the end
    // of the window the content must stay within.
    void DecodeHeader(unsigned offset, unsigned limit, BACnetTag& tag) const;

    IORxFrame const& m_Frame;
    std::vector<Window> m_Windows;
};
