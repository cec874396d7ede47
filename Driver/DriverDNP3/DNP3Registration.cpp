// Registers the plug-in's tag types when the library loads, in a fixed
// order: the driver and its module, the channel groups with the common
// channel type ("SourceAddress"), the serial channel, the TCP channel, then
// the outstation with its data type. The types are built on first use, so
// this one initialiser decides the order.
#include "DNP3TagChannel.h"
#include "DNP3TagChannelSerial.h"
#include "DNP3TagChannelTCP.h"
#include "DNP3TagOutstation.h"
#include "DriverDNP3.h"

namespace {

struct DNP3Registration {
    DNP3Registration()
    {
        DNP3Driver();
        MetadataDNP3Channel();
        MetadataDNP3ChannelSerial();
        MetadataDNP3ChannelTCP();
        MetadataDNP3TagDeviceData();
        MetadataDNP3TagDevice();
    }
};

DNP3Registration const g_DNP3Registration;

} // namespace
