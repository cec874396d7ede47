/*
 * Builds the abstract tag types as function-local statics linked into one tree. The base data,
 * data point, alarm and channel types hang directly under MetadataTagBase, and the six value kinds
 * under the data point type. Calling a function creates its parent first, so the order in which
 * libraries ask for types does not matter.
 */
#include "MetadataTagKinds.h"

#include "DriverKitModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "ZVModule.h"

namespace {

// An abstract kit type: no driver, no help link, no flags.
class AbstractType : public MetadataTagType {
public:
    AbstractType(char const* name, MetadataTagType& base, unsigned int descriptionId)
        : MetadataTagType(g_DriverKitModule, name, 100, base, nullptr, descriptionId, nullptr, 0)
    {
    }
};

} // namespace

MetadataTagType& MetadataTagBaseData()
{
    static AbstractType type("BaseTagData", MetadataTagBase(), DK_MSG_TAG_BASE_DATA);
    return type;
}

MetadataTagType& MetadataTagDataPoint()
{
    static AbstractType type("DataPoint", MetadataTagBase(), DK_MSG_DATA_POINT);
    return type;
}

MetadataTagType& MetadataTagDataPointAnalog()
{
    // The parent is fetched as a constructor argument, so it is complete before this type exists
    // and, being a static finished earlier, is destroyed after it.
    static AbstractType type("DataPointAnalog", MetadataTagDataPoint(), DK_MSG_DATA_POINT_ANALOG);
    return type;
}

MetadataTagType& MetadataTagDigital()
{
    static AbstractType type("DataPointDigital", MetadataTagDataPoint(), DK_MSG_DATA_POINT_DIGITAL);
    return type;
}

MetadataTagType& MetadataTagDword()
{
    static AbstractType type("DataPointDword", MetadataTagDataPoint(), DK_MSG_DATA_POINT_DWORD);
    return type;
}

MetadataTagType& MetadataTagLword()
{
    static AbstractType type("DataPointLword", MetadataTagDataPoint(), DK_MSG_DATA_POINT_LWORD);
    return type;
}

MetadataTagType& MetadataTagString()
{
    static AbstractType type("DataPointString", MetadataTagDataPoint(), DK_MSG_DATA_POINT_STRING);
    return type;
}

MetadataTagType& MetadataTagWord()
{
    static AbstractType type("DataPointWord", MetadataTagDataPoint(), DK_MSG_DATA_POINT_WORD);
    return type;
}

// The sizes are part of the stored state format: never change them.
unsigned int GetTagAnalogDataSize() { return 51; }
// A tag type's own fields follow the block, so those of a digital tag start at offset 46; another
// size here would shift them in data already stored.
unsigned int GetTagDigitalDataSize() { return 46; }
unsigned int GetTagDwordDataSize() { return 43; }
unsigned int GetTagLwordDataSize() { return 51; }
unsigned int GetTagStringDataSize() { return 678; }
unsigned int GetTagWordDataSize() { return 39; }

MetadataTagType& MetadataTagAlarm()
{
    static AbstractType type("AlarmBase", MetadataTagBase(), DK_MSG_ALARM);
    return type;
}

MetadataTagType& MetadataTagChannel()
{
    static AbstractType type("ChannelBase", MetadataTagBase(), DK_MSG_CHANNEL);
    return type;
}
