#pragma once

// Something that can feed a range of its bytes to a ZVDataSink, so that a
// checksum can run over part of a frame without copying it.
#include "CommProtocolsExport.h"

class ZVDataSink;

class COMMPROTOCOLS_API CopyDataToZVDataSink {
public:
    // Feeds count bytes starting at offset to the sink, in order.
    virtual void CopyDataToDataSink(unsigned int offset, unsigned int count, ZVDataSink* sink) const = 0;

protected:
    CopyDataToZVDataSink() = default;
    CopyDataToZVDataSink(CopyDataToZVDataSink const&) = default;
    CopyDataToZVDataSink& operator=(CopyDataToZVDataSink const&) = default;
    ~CopyDataToZVDataSink() = default;
};
