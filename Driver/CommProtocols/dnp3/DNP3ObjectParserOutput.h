#pragma once

// Receives every object that DNP3ObjectParser decodes, one call per index.
// The DNP3 driver implements it; DNP3ObjectParserOutputDebug prints it.
// Records and arrays passed in belong to the parser and live for the call.
#include "CommProtocolsExport.h"

class CValue;
class CZVTimestamp;
class DNP3ActivateConfigStatus;
class DNP3FileCommand;
class DNP3FileCommandStatus;
class DNP3FileTransport;
class DNP3FileTransportStatus;
struct DNP3OutputCommandCROB;

class COMMPROTOCOLS_API DNP3ObjectParserOutput {
public:
    virtual ~DNP3ObjectParserOutput();

    // An object named without values (a read request, class data). Default: nothing.
    virtual void OnHeaderItem(int group, int variation, int index);
    // A static value with its quality (system quality codes, 192 good). Default: nothing.
    virtual void OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality);
    // An event value with its quality and time. Default: nothing.
    virtual void OnEventValue(int group, int variation, int index, CValue& value, unsigned short quality,
                              CZVTimestamp const& time);
    // The defaults below report "<kind> not handled" to OnUnsupportedFeature
    // at offset 0; the parse goes on.
    virtual void OnCROBValue(int group, int variation, int index, DNP3OutputCommandCROB const& crob);
    virtual void OnBinaryOutputCommandEvent(int group, int variation, int index, unsigned char status,
                                            CZVTimestamp const& time);
    virtual void OnAOBValue(int group, int variation, int index, CValue const& value, unsigned char status);
    virtual void OnFileCommand(int group, int variation, unsigned char count, DNP3FileCommand const* items);
    virtual void OnFileCommandStatus(int group, int variation, unsigned char count, DNP3FileCommandStatus const* items);
    virtual void OnFileTransport(int group, int variation, unsigned char count, DNP3FileTransport const* items);
    virtual void OnFileTransportStatus(int group, int variation, unsigned char count,
                                       DNP3FileTransportStatus const* items);
    virtual void OnActivateConfigStatus(DNP3ActivateConfigStatus const* status);
    // A parse error (the parse has stopped) or a report the output does not
    // handle; text holds at most 79 characters.
    virtual void OnUnsupportedFeature(unsigned int offset, char const* text) = 0;
};
