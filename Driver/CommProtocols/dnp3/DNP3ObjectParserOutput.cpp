/*
 * Gives the output interface its default behaviour, so an implementation needs to override only
 * the objects it cares about. Header items and plain values are dropped silently, while controls,
 * files and configuration status are turned into a call of the pure virtual OnUnsupportedFeature.
 */
#include "DNP3ObjectParserOutput.h"

DNP3ObjectParserOutput::~DNP3ObjectParserOutput() = default;

void DNP3ObjectParserOutput::OnHeaderItem(int, int, int) {}

void DNP3ObjectParserOutput::OnStaticValue(int, int, int, CValue&, unsigned short) {}

void DNP3ObjectParserOutput::OnEventValue(int, int, int, CValue&, unsigned short, CZVTimestamp const&) {}

void DNP3ObjectParserOutput::OnCROBValue(int, int, int, DNP3OutputCommandCROB const&)
{
    // Nothing is thrown, so the parser carries on with the next object. The handlers are not given
    // the read offset, hence the 0.
    OnUnsupportedFeature(0, "CROB not handled");
}

void DNP3ObjectParserOutput::OnBinaryOutputCommandEvent(int, int, int, unsigned char, CZVTimestamp const&)
{
    OnUnsupportedFeature(0, "BinaryOutputCommandEvent not handled");
}

void DNP3ObjectParserOutput::OnAOBValue(int, int, int, CValue const&, unsigned char)
{
    OnUnsupportedFeature(0, "AOB not handled");
}

void DNP3ObjectParserOutput::OnFileCommand(int, int, unsigned char, DNP3FileCommand const*)
{
    // File records arrive as one array per header, so this reports once per header, not once per
    // record.
    OnUnsupportedFeature(0, "FileCommand not handled");
}

void DNP3ObjectParserOutput::OnFileCommandStatus(int, int, unsigned char, DNP3FileCommandStatus const*)
{
    OnUnsupportedFeature(0, "FileCommandStatus not handled");
}

void DNP3ObjectParserOutput::OnFileTransport(int, int, unsigned char, DNP3FileTransport const*)
{
    OnUnsupportedFeature(0, "FileTransport not handled");
}

void DNP3ObjectParserOutput::OnFileTransportStatus(int, int, unsigned char, DNP3FileTransportStatus const*)
{
    OnUnsupportedFeature(0, "FileTransportStatus not handled");
}

void DNP3ObjectParserOutput::OnActivateConfigStatus(DNP3ActivateConfigStatus const*)
{
    OnUnsupportedFeature(0, "ActivateConfigStatus not handled");
}
