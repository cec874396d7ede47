/*
 * Walks tagged items with a stack of windows, each with its own end and read position, and works
 * on the innermost one. DecodeHeader parses a single header, and ReadNextItem uses it to step over
 * a whole item, including everything nested in an opening tag. To look inside such an item, a
 * caller pushes its content as a new window and pops it afterwards. The frame is held by reference
 * and must outlive the decoder.
 */
#include "BACnetDecoder.h"

#include "BACnetBitString.h"
#include "IORxFrame.h"
#include "TextOutput.h"

#include <stdexcept>

namespace {

[[noreturn]] void ContentPastWindow()
{
    throw std::out_of_range("BACnet tag content runs past the end of the data");
}

} // namespace

BACnetDecoder::BACnetDecoder(IORxFrame const& frame, unsigned start, unsigned end) : m_Frame(frame)
{
    // Nothing beyond the frame can be read, so the window stops at its end
    // and a content length announced past it is refused before any copy.
    if (end > frame.GetLength())
        end = frame.GetLength();
    // A start beyond the frame gives an empty window, and the length computed below cannot wrap.
    if (end < start)
        end = start;
    m_Windows.push_back(Window{start, end, end - start, start});
}

void BACnetDecoder::DecodeHeader(unsigned offset, unsigned limit, BACnetTag& tag) const
{
    unsigned position = offset;
    unsigned char const octet = m_Frame.GetUint8(position++);
    tag.m_TagOffset = offset;
    tag.m_TagOctet = octet;
    tag.m_TagNumber = octet >> 4;
    // Tag number 15 is an escape: the real number is in the next byte.
    if (tag.m_TagNumber == 15)
        tag.m_TagNumber = m_Frame.GetUint8(position++);

    // Held in 64 bits so that position + length below cannot wrap, even for an announced length of
    // 0xFFFFFFFF.
    unsigned long long length = 0;
    unsigned const lvt = octet & 0x07u;
    // The mask keeps the tag number and the class bit, so 0x11 (true) matches, while 0x19, context
    // tag 1 with one content byte, does not.
    if ((octet & 0xF8u) == 0x10u) {
        // Application Boolean: the value is in the length/value/type bits.
        length = 0;
    } else if (lvt <= 4) {
        length = lvt;
    } else if (lvt == 5) {
        // A length byte of 254 or 255 announces a 16-bit or 32-bit length instead. The bytes 75 FE
        // 01 00 give tag 7 with 256 content bytes, starting 4 bytes after the tag.
        length = m_Frame.GetUint8(position++);
        if (length == 254) {
            length = m_Frame.GetUint16BE(position);
            position += 2;
        } else if (length == 255) {
            length = m_Frame.GetUint32BE(position);
            position += 4;
        }
    }
    // Opening (6) and closing (7) tags have no content of their own.
    tag.m_ContentOffset = position;
    if (position > limit || position + length > limit)
        ContentPastWindow();
    tag.m_ContentLength = static_cast<unsigned>(length);
}

bool BACnetDecoder::ReadNextItem(BACnetTag& tag)
{
    Window& window = m_Windows.back();
    if (window.m_ReadPosition >= window.m_End)
        return false;
    DecodeHeader(window.m_ReadPosition, window.m_End, tag);
    unsigned end = tag.m_ContentOffset + tag.m_ContentLength;
    if (tag.IsOpeningTag()) {
        // The content runs to the end of the matching closing tag; nested
        // opening and closing tags pair up on the way.
        unsigned depth = 1;
        // For 3E 21 05 3F at offset 0 the content starts at 1. The item 21 05 moves end to 3, the
        // closing tag 3F brings depth to 0 and end to 4, and the content length becomes 3. Every
        // header takes at least one byte, so the loop always advances.
        BACnetTag inner;
        while (depth > 0) {
            if (end >= window.m_End)
                ContentPastWindow();
            DecodeHeader(end, window.m_End, inner);
            if (inner.IsOpeningTag())
                ++depth;
            else if (inner.IsClosingTag())
                --depth;
            end = inner.m_ContentOffset + inner.m_ContentLength;
        }
        tag.m_ContentLength = end - tag.m_ContentOffset;
    }
    // The position moves only after the whole item has been decoded, so a throw leaves the window
    // where it was.
    window.m_ReadPosition = end;
    return true;
}

bool BACnetDecoder::TryReadNextItem(BACnetTag& tag)
{
    try {
        return ReadNextItem(tag);
    } catch (std::out_of_range const&) {
        return false;
    }
}

bool BACnetDecoder::ReadUnsignedIntegerValue(unsigned& value)
{
    BACnetTag tag;
    if (!ReadNextItem(tag))
        return false;
    value = tag.GetUnsignedIntegerValue(m_Frame);
    return true;
}

bool BACnetDecoder::ReadBACnetObjectIdentifierValue(unsigned& value)
{
    // An object identifier is four content bytes, most significant first, so the unsigned
    // conversion yields the packed type and instance.
    return ReadUnsignedIntegerValue(value);
}

bool BACnetDecoder::ReadBitStringValue(BACnetBitString& bits)
{
    BACnetTag tag;
    if (!ReadNextItem(tag))
        return false;
    return tag.GetBitStringValue(m_Frame, bits);
}

bool BACnetDecoder::ReadStringValue(std::string& text)
{
    BACnetTag tag;
    if (!ReadNextItem(tag))
        return false;
    return tag.GetStringValue(m_Frame, text);
}

void BACnetDecoder::PushConstructedTag(BACnetTag const& tag)
{
    // No range check is made here: the bounds are those ReadNextItem established. It has also
    // moved the outer window past the closing tag, so after a pop reading goes on with the next
    // sibling.
    unsigned const start = tag.m_ContentOffset;
    unsigned const end = tag.m_ContentOffset + tag.m_ContentLength;
    m_Windows.push_back(Window{start, end, end - start, start});
}

void BACnetDecoder::PopConstructedTag()
{
    // The other methods use m_Windows.back() without a test, so one window must remain.
    if (m_Windows.size() > 1)
        m_Windows.pop_back();
}

bool BACnetDecoder::IsEof() const
{
    Window const& window = m_Windows.back();
    return window.m_ReadPosition >= window.m_End;
}

unsigned BACnetDecoder::GetCurrentOffset() const { return m_Windows.back().m_ReadPosition; }

bool BACnetDecoder::PrintBACnetData(CTextOutput& text)
{
    // Iterative rather than recursive, so that deeply nested data cannot
    // exhaust the stack.
    std::size_t const base = m_Windows.size();
    bool ok = true;
    while (true) {
        BACnetTag tag;
        // Testing for the end first means that a false from TryReadNextItem below can only be a
        // damaged item. An exhausted window above base belongs to an opening tag entered by this
        // call, so it is left and its indent undone.
        if (IsEof()) {
            if (m_Windows.size() == base)
                break;
            m_Windows.pop_back();
            text.AdjustIndent(-1);
            continue;
        }
        if (!TryReadNextItem(tag)) {
            ok = false;
            break;
        }
        // A closing tag is the last item of the window its opening tag pushed. It is printed one
        // level out and the indent restored at once, because popping that window lowers the indent
        // again.
        if (tag.IsClosingTag())
            text.AdjustIndent(-1);
        try {
            tag.FormatTag(m_Frame, text);
        } catch (std::out_of_range const&) {
            // Only noted here, so that the partly printed line is still ended before the loop is
            // left.
            ok = false;
        }
        text.PrintLine();
        if (tag.IsClosingTag())
            text.AdjustIndent(1);
        if (!ok)
            break;
        if (tag.IsOpeningTag()) {
            PushConstructedTag(tag);
            text.AdjustIndent(1);
        }
    }
    // After an early stop the windows and indents added here are undone in pairs, giving the
    // caller back its own window and indent.
    while (m_Windows.size() > base) {
        m_Windows.pop_back();
        text.AdjustIndent(-1);
    }
    return ok;
}
