#pragma once

// What a request needs to know of an Omron memory address: the Host Link
// letter, the FINS area codes, the word (or flag) number as each protocol
// numbers it, the bit number and the EM bank.
//
// Counters share the timers' address space: over Host Link a counter's
// number is its own plus 2048, over FINS plus 0x8000. Timer and counter
// completion flags (TS, CS) are read one item per flag: by "RG" over Host
// Link and from FINS area 0x09.
#include <cstdint>

class DataAddressRegs;
class DataAddressRegsOmron;

struct OmronMemoryArea {
    enum Type : uint8_t { CIO = 0, LR = 1, HR = 2, DM = 3, AR = 4, T = 5, TS = 6, C = 7, CS = 8, EM = 9 };
    static constexpr uint8_t FINSFlagArea = 0x09;
    static constexpr unsigned int HostLinkCounterOffset = 2048;
    static constexpr unsigned int FINSCounterOffset = 0x8000;

    explicit OmronMemoryArea(DataAddressRegs const& address);

    uint8_t m_Type;
    char m_Letter;
    uint8_t m_FINSWordArea;
    uint8_t m_FINSBitArea;
    unsigned int m_Number; // the word, or the flag of TS and CS
    unsigned int m_Bit;
    unsigned int m_Bank;   // EM only

    bool IsFlagArea() const { return m_Type == TS || m_Type == CS; }
    bool IsCounter() const { return m_Type == C || m_Type == CS; }
    // The FINS area a read or word write uses (0x09 for the flags); 0: none.
    uint8_t FINSReadArea() const { return IsFlagArea() ? FINSFlagArea : m_FINSWordArea; }
    // The numbers each protocol uses for item `offset` items on.
    unsigned int HostLinkNumber(unsigned int offset = 0) const;
    unsigned int FINSNumber(unsigned int offset = 0) const;

private:
    void Decode(DataAddressRegsOmron const& omron);
};
