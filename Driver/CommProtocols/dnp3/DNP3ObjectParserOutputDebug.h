#pragma once

// Prints every report of DNP3ObjectParser as a line of text: values as their
// literal declaration with the quality text (and the event time), controls
// with their fields, errors as two lines marked "***". Header items and the
// file and activate-configuration reports keep the base class's defaults.
#include "CommProtocolsExport.h"
#include "DNP3ObjectParserOutput.h"

class CTextOutput;

class COMMPROTOCOLS_API DNP3ObjectParserOutputDebug : public DNP3ObjectParserOutput {
public:
    // The output is not owned and must outlive this object.
    explicit DNP3ObjectParserOutputDebug(CTextOutput& out) : m_Out(out) {}

    void OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality) override;
    void OnEventValue(int group, int variation, int index, CValue& value, unsigned short quality,
                      CZVTimestamp const& time) override;
    void OnCROBValue(int group, int variation, int index, DNP3OutputCommandCROB const& crob) override;
    void OnBinaryOutputCommandEvent(int group, int variation, int index, unsigned char status,
                                    CZVTimestamp const& time) override;
    void OnAOBValue(int group, int variation, int index, CValue const& value, unsigned char status) override;
    void OnUnsupportedFeature(unsigned int offset, char const* text) override;

private:
    // "g%dv%d[%d] = <declaration> (<quality text>)" without the line end.
    void PrintValue(int group, int variation, int index, CValue const& value, unsigned short quality);

    CTextOutput& m_Out;
};
