/*
 * Interprets what an MPI adapter sends outside normal data traffic: the text of its reset
 * response, which holds either a version or an error, and the short header of connection messages.
 * The header reader also serves the receive filter, which picks out disconnect notices.
 */
#include "SiemensS7MPI.h"

#include "IORxFrame.h"

#include <cstdio>
#include <cstdlib>

void SiemensS7MPIVersionString::SetFromResetAdapterResponse(IORxFrame const& frame)
{
    std::string text;
    // Stops at the end of the frame, so a short response gives a shorter or empty text instead of
    // a read past the data.
    for (unsigned int i = TextOffset; i < TextOffset + TextLength && i < frame.GetLength(); ++i)
        text += static_cast<char>(frame.GetUint8(i));
    SetText(text);
}

void SiemensS7MPIVersionString::SetText(std::string const& text)
{
    m_Text = text;
    m_Number = 0;
    // Other texts, error texts included, leave the number at 0. "V00.83" gives 83, and reading
    // ends at the first character that is not a digit.
    if (m_Text.rfind("V00.", 0) != 0)
        return;
    unsigned int number = 0;
    for (size_t i = 4; i < m_Text.size(); ++i) {
        char const c = m_Text[i];
        if (c < '0' || c > '9')
            break;
        number = number * 10 + static_cast<unsigned int>(c - '0');
    }
    m_Number = number;
}

bool SiemensS7MPIVersionString::GetError(std::string& text, unsigned int& code) const
{
    // Without this prefix the caller's text and code stay untouched. "E=0313" gives code 0x313 and
    // "Error 0313: Incorrect Baud rate".
    if (m_Text.rfind("E=", 0) != 0)
        return false;
    code = static_cast<unsigned int>(std::strtoul(m_Text.c_str() + 2, nullptr, 16)) & 0xFFFF;
    char const* description = "Unknown error";
    switch (code) {
    case 0x313:
        description = "Incorrect Baud rate";
        break;
    case 0x314:
        description = "HSA paramter error";
        break;
    case 0x315:
        description = "MPI address error";
        break;
    case 0x330:
        description = "Version conflict (wrong adapter type)";
        break;
    default:
        break;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Error %04X: ", code);
    text = std::string(prefix) + description;
    return true;
}

bool SiemensS7MPIUnsolicitedFrame::Read(IORxFrame const& frame)
{
    unsigned int const length = frame.GetLength();
    if (length == 0)
        return false;
    unsigned int offset = 0;
    // The first byte tells where the four fields begin: after 0x00 they are bytes 1 to 4, so 5
    // bytes are needed; after 0x04 they are bytes 3 to 6, so 7 are needed. Shorter frames are
    // refused before any field is set.
    if (frame.GetUint8(0) == 0x00)
        offset = 1;
    else if (frame.GetUint8(0) == 0x04)
        offset = 3;
    else
        return false;
    if (length < offset + 4)
        return false;
    m_Type = frame.GetUint8(offset);
    m_SourceConnection = frame.GetUint8(offset + 1);
    m_DestinationConnection = frame.GetUint8(offset + 2);
    m_Flag = frame.GetUint8(offset + 3);
    return true;
}

bool SiemensS7MPIUnsolicitedMessageFilter::IsRxFrameUnsolicited(IORxFrame const& frame) const
{
    SiemensS7MPIUnsolicitedFrame fields;
    // A frame that cannot be read counts as solicited and goes the normal way; the fields are
    // looked at only after a successful read.
    return fields.Read(frame) && fields.IsDisconnect();
}
