#pragma once

// A FINS end point: network number, node number and unit number.
#include "IORxFrame.h"

#include <cstdint>

struct OmronFINSEndPoint {
    uint8_t m_Network = 0;
    uint8_t m_Node = 0;
    uint8_t m_Unit = 0;

    OmronFINSEndPoint() = default;
    OmronFINSEndPoint(uint8_t network, uint8_t node, uint8_t unit) : m_Network(network), m_Node(node), m_Unit(unit) {}
    // The three bytes at bytes[0..2].
    explicit OmronFINSEndPoint(uint8_t const* bytes) : m_Network(bytes[0]), m_Node(bytes[1]), m_Unit(bytes[2]) {}
    // The three bytes of a received frame from offset.
    OmronFINSEndPoint(IORxFrame const& frame, unsigned int offset)
        : m_Network(frame.GetUint8(offset)), m_Node(frame.GetUint8(offset + 1)), m_Unit(frame.GetUint8(offset + 2))
    {}

    bool operator==(OmronFINSEndPoint const& other) const = default;
};
