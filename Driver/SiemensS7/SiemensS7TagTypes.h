#pragma once

// The S7 plug-in's channel, PLC and memory-block tag types, registered when
// the library loads. Each is built on first use by its metadata function.
// The TCP channel, TCP PLC and memory block create their run-time tags; the
// serial channels and PLC are not built yet and create none.
class MetadataTagType;
class TagConfiguration;

MetadataTagType& MetadataSiemensS7Channel();
MetadataTagType& MetadataSiemensS7ChannelSerial();
MetadataTagType& MetadataSiemensS7ChannelSerialMPI();
MetadataTagType& MetadataSiemensS7ChannelSerialPPI();
MetadataTagType& MetadataSiemensS7ChannelTCP();
MetadataTagType& MetadataSiemensS7PLC();
MetadataTagType& MetadataSiemensS7PLCSerial();
MetadataTagType& MetadataSiemensS7PLCTCP();
MetadataTagType& MetadataSiemensS7MemoryBlock();

// The plug-in's own configuration bytes after the kit's part of each
// creatable type.
namespace SiemensS7ConfigurationSize {
constexpr unsigned int ChannelMPI = 8 + 8 + 1 + 1 + 1 + 1 + 1;   // Port, Mode, adapter settings
constexpr unsigned int ChannelPPI = 8 + 8 + 1;                   // Port, Mode, HostAddress
constexpr unsigned int ChannelTCP = 8 + 8;                       // Host, Port
constexpr unsigned int PLCSerial = 8 + 1;                        // Channel, Address
constexpr unsigned int PLCTCP = 8 + 8 + 8;                       // Channel, SourceTSAP, DestinationTSAP
constexpr unsigned int MemoryBlock = 8 + 8 + 8 + 8 + 2;          // the whole block: scan times, PLC, address, count
} // namespace SiemensS7ConfigurationSize
