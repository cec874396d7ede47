#pragma once

// Receives what DNP3HeaderParser finds in a fragment of object headers.
#include "CommProtocolsExport.h"

class COMMPROTOCOLS_API DNP3HeaderParserOutput {
public:
    virtual ~DNP3HeaderParserOutput();

    // One addressed object: its group, variation and index.
    virtual void OnHeaderItem(int group, int variation, int index) = 0;
    // The parse stopped at offset with text (at most 79 characters).
    virtual void OnUnsupportedFeature(unsigned int offset, char const* text) = 0;
};
