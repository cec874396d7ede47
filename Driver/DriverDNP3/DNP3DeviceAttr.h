#pragma once

// The device attributes (group 0) an outstation reports when the master
// brings it on line: texts of variations 252, 250, 249, 248, 243 and 242,
// integers of variations 241 and 240.
#include "DNP3ObjectParserOutput.h"

#include <cstdint>
#include <string>

class DNP3DeviceAttr : public DNP3ObjectParserOutput {
public:
    // The variations read, in the order of the request.
    static constexpr unsigned DeviceAttrCount = 8;
    static unsigned char const DeviceAttr[DeviceAttrCount];

    void OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality) override;
    // Problems of this optional read are not errors: ignored.
    void OnUnsupportedFeature(unsigned int offset, char const* text) override;

    // The text of a text variation (empty when not reported or not one).
    std::string const& GetText(unsigned variation) const;
    // The integer of variation 241 or 240 (0 when not reported).
    int64_t GetInteger(unsigned variation) const;
    // True when the outstation reported the variation.
    bool Has(unsigned variation) const;

private:
    static int SlotOf(unsigned variation);

    std::string m_Texts[DeviceAttrCount];
    int64_t m_Integers[DeviceAttrCount] = {};
    bool m_bReported[DeviceAttrCount] = {};
};
