#pragma once

// What a client reads of an active channel's run-time data block: the
// header and the kit's fields, found through the registered data layout (so
// that a writer and the layout that disagree show in a test).
#include <cstdint>
#include <string>

class CTagDataMemoryBlock;

struct ChannelTagData {
    int64_t m_TimeMS = 0;
    uint16_t m_Quality = 0;
    int m_State = -1;
    std::string m_StateText;
    std::string m_Encryption;

    static ChannelTagData Read(CTagDataMemoryBlock const& block);
};
