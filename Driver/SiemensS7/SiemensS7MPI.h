#pragma once

// Pieces of the MPI adapter link shared by the MPI channel, its
// transactions and the MPI detector: the per-PLC message numbers of the
// application layer, the adapter's version text, and the filter that marks
// the adapter's unsolicited disconnect notices.
#include "MessageFilter.h"

#include <array>
#include <cstdint>
#include <string>

class IORxFrame;

// One message-number counter per MPI address, all 0 at start. A number is
// taken and the counter moves on; after 255 comes 1, never 0 again until the
// application layer of that PLC is reset.
class SiemensS7MPIMessageNumberMap {
public:
    uint8_t GetNextMessageNumber(uint8_t address)
    {
        uint8_t const number = m_Numbers[address];
        m_Numbers[address] = number == 0xFF ? 1 : static_cast<uint8_t>(number + 1);
        return number;
    }
    void ResetMessageNumber(uint8_t address) { m_Numbers[address] = 0; }
    void ResetAll() { m_Numbers.fill(0); }

private:
    std::array<uint8_t, 256> m_Numbers{};
};

// The six-character version text a Reset or Configure reply carries, and
// its number: "V00.83" is 83; any other text is 0. "E=xxxx" is an adapter
// error code in hexadecimal.
class SiemensS7MPIVersionString {
public:
    static constexpr unsigned int TextOffset = 3;
    static constexpr unsigned int TextLength = 6;

    // Takes the text from offset 3 of the reply (fewer bytes when it ends
    // first).
    void SetFromResetAdapterResponse(IORxFrame const& frame);
    void SetText(std::string const& text);

    std::string const& GetText() const { return m_Text; }
    unsigned int GetNumber() const { return m_Number; }
    // Adapters above version 82 speak the Step 7 transport.
    bool SupportsStep7Transport() const { return m_Number > 82; }
    // Adapters above version 79 take the extended address prefix.
    bool IsV5Adapter() const { return m_Number > 79; }
    // True when the text is an error ("E=" and a code): text becomes
    // "Error %04X: " and the code's description, code the code.
    bool GetError(std::string& text, unsigned int& code) const;

private:
    std::string m_Text;
    unsigned int m_Number = 0;
};

// Marks a received frame as unsolicited when it is the adapter's notice that
// a PLC closed its connection: 00 0C ss dd 80 (short prefix) or
// 04 aa 00 0C ss dd 80 (extended prefix).
class SiemensS7MPIUnsolicitedMessageFilter : public MessageFilter {
public:
    bool IsRxFrameUnsolicited(IORxFrame const& frame) const override;
};

// The fields of an unsolicited application frame: type, the sender's
// connection, ours, the flag. False when the frame is too short for them.
struct SiemensS7MPIUnsolicitedFrame {
    uint8_t m_Type = 0;
    uint8_t m_SourceConnection = 0;
    uint8_t m_DestinationConnection = 0;
    uint8_t m_Flag = 0;

    bool Read(IORxFrame const& frame);
    bool IsDisconnect() const { return m_Type == 0x0C && m_Flag == 0x80; }
};
