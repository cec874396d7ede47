/*
 * Decodes bytes from hexadecimal text by pulling code points until two digits are found for each
 * byte. The text input holds the actual place in the text, while m_Position only counts decoded
 * bytes, so reading the text elsewhere in between puts the two out of step.
 */
#include "BinaryInputFromTextInput.h"

#include "TextInput.h"
#include "ZVChar.h"

namespace {

bool IsHexDigit(int cp)
{
    return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'F') || (cp >= 'a' && cp <= 'f');
}

} // namespace

CBinaryInputFromTextInput::CBinaryInputFromTextInput(BinaryStringLength mode, CTextInput* text,
                                                     TextToBinaryMode textMode)
    : CBinaryInput(mode), m_TextMode(textMode), m_pText(text), m_Position(0)
{
}

bool CBinaryInputFromTextInput::NextDigit(int& value) const
{
    int cp = 0;
    while (m_pText->ReadCodePoint(cp)) {
        if (IsHexDigit(cp)) {
            value = CZVChar::NumericValue(cp);
            return true;
        }
    }
    return false;
}

void CBinaryInputFromTextInput::Read(void* buffer, unsigned n)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    for (unsigned i = 0; i < n; ++i) {
        int high = 0;
        int low = 0;
        if (!NextDigit(high) || !NextDigit(low))
            throw EOFException(m_Position, n);
        // The first digit is the high half: the text "4 A" gives (4 << 4) | 10 = 0x4A, the blank
        // having been skipped.
        out[i] = static_cast<unsigned char>((high << 4) | low);
        ++m_Position;
    }
}

bool CBinaryInputFromTextInput::IsEOF() const
{
    int cp = 0;
    CZVTextLocation where;
    while (m_pText->ReadCodePointWithLocation(cp, where)) {
        if (IsHexDigit(cp)) {
            // The test has consumed this digit, so it goes back with its location; otherwise the
            // next Read would start half a byte late.
            m_pText->ReplaceCodePoint(cp, where);
            return false;
        }
    }
    return true;
}

bool CBinaryInputFromTextInput::Seek(unsigned p)
{
    // Skipped characters make the place of byte p impossible to compute, so it is reached by
    // decoding from the start.
    m_pText->ResetPosition();
    m_Position = 0;
    for (unsigned i = 0; i < p; ++i) {
        int high = 0;
        int low = 0;
        ++m_Position;
        if (!NextDigit(high) || !NextDigit(low))
            return false;
    }
    return true;
}
