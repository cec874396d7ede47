// The BACnet device tag on a running task with a clock the test moves: its
// transactions go to a bare queue whose link records each request, and a
// small BACnet device in the test answers them (Who-Is, ReadProperty and
// ReadPropertyMultiple from a table of encoded values). Covers the
// discovery, the object-list cache across restarts, the tag scan, "Refresh"
// and the registration of the device's tag types.
#include "BACnetDriver.h"
#include "BACnetTagChannel.h"
#include "BACnetTagDevice.h"
#include "BACnetTestFrames.h"
#include "DeviceRig.h"
#include "FakeChannel.h"
#include "FakePLCDevice.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TagFileCollection.h"
#include "TaskQueueReq.h"
#include "ClientAccessContext.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVObjPropertyType.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace bacnet_test;

// Runs a BACnet device tag against a simulated peer, from discovery to tag reads, and checks how
// its types are registered. AddDevice builds and configures the tag on the task, and attaching it
// to the channel starts a chain of transactions. Pump carries the chain on: it takes the next
// request from the link, has MiniDevice answer it from a table and feeds the reply to the queue,
// which may lead to further requests. Tests steer the outcome by changing table entries or setting
// failProperty. Rigs that share one tag file collection stand for restarts of the same device.
constexpr uint32_t DeviceInstance = 1234;
// Marks a property without an array index. It can't be 0, because index 0 of an array is a real
// entry that holds the number of elements.
constexpr uint32_t NoIndex = 0xFFFFFFFF;
// Object type 8 with the instance: 0x02000000 | 0x4D2 is 0x020004D2, which appears as 20004D2h in
// a transaction name.
constexpr uint32_t DeviceObject = (8u << 22) | DeviceInstance;

// --- a small BACnet device --------------------------------------------------------------

void PutContext(Bytes& out, unsigned int tag, uint32_t value)
{
    // Takes one, two or four bytes: 0x4C needs one, 1234 two. Three aren't used, so 0x10000 goes
    // out as four with a leading zero.
    unsigned int const length = value < 0x100 ? 1 : value < 0x10000 ? 2 : 4;
    // Tag number in the high four bits, 0x08 for a context tag, then the length. Tag 1 with the
    // value 0x4C becomes 19 4C.
    out.push_back(static_cast<unsigned char>((tag << 4) | 0x08 | length));
    for (int i = static_cast<int>(length) - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes ApplicationString(std::string const& text)
{
    Bytes out;
    // The character set byte counts towards the length, so "Dev" has length 4 and fits in the tag
    // byte as 74, while "Zone 1 Temp" has 12 and needs 75 0C.
    size_t const length = text.size() + 1;
    if (length <= 4) {
        out.push_back(static_cast<unsigned char>(0x70 | length));
    } else {
        out.push_back(0x75);
        // One length byte serves up to 253, since higher values announce a longer length field.
        // The text may therefore have at most 252 characters.
        out.push_back(static_cast<unsigned char>(length));
    }
    out.push_back(0x00);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes ApplicationObject(uint32_t identifier)
{
    // C4 is application tag 12, an object identifier, with four bytes of data. Unlike the numbers
    // of PutContext it keeps its full width.
    return {0xC4, static_cast<unsigned char>(identifier >> 24), static_cast<unsigned char>(identifier >> 16),
            static_cast<unsigned char>(identifier >> 8), static_cast<unsigned char>(identifier)};
}

// A peer whose answers come from a map keyed by object, property and index. The constructor enters
// what a device needs to get on line, with three objects and protocol 1.14. A property without an
// entry gets an error reply.
struct MiniDevice {
    using Key = std::tuple<uint32_t, uint32_t, uint32_t>;

    MiniDevice()
    {
        Set(DeviceObject, 97, H("83 00 00 02")); // services: ReadPropertyMultiple (bit 14)
        Set(DeviceObject, 121, ApplicationString("V"));
        Set(DeviceObject, 70, ApplicationString("M"));
        Set(DeviceObject, 62, H("22 05 C4"));
        Set(DeviceObject, 107, H("91 03"));
        Set(DeviceObject, 98, H("21 01"));
        Set(DeviceObject, 139, H("21 0E"));
        Set(DeviceObject, 112, H("91 00"));
        // Array properties have an entry per index: 0 holds the count of 2, then come 0x55 for
        // property 85 and 0x4D for property 77.
        Set(DeviceObject, 371, H("21 02"), 0);
        Set(DeviceObject, 371, H("91 55"), 1);
        Set(DeviceObject, 371, H("91 4D"), 2);
        SetRevision(7);
        SetObjects({{DeviceObject, "Dev"}, {AnalogInput(1), "Zone 1 Temp"}, {AnalogValue(1), "Setpoint"}});
        Set(AnalogInput(1), 85, H("44 41 AC 00 00")); // 21.5
        Set(AnalogValue(1), 85, H("44 41 48 00 00")); // 12.5
    }
    void Set(uint32_t object, uint32_t property, Bytes const& value, uint32_t index = NoIndex)
    {
        values[{object, property, index}] = value;
    }
    void SetRevision(uint32_t revision) { Set(DeviceObject, 155, Bytes{0x21, static_cast<unsigned char>(revision)}); }
    void SetObjects(std::vector<std::pair<uint32_t, std::string>> const& objects)
    {
        // Entries above the new count aren't removed. After a change from three objects to two,
        // index 3 can still be read, so a driver that ignored the count would get an old object
        // and no error.
        Set(DeviceObject, 76, Bytes{0x21, static_cast<unsigned char>(objects.size())}, 0);
        for (size_t i = 0; i < objects.size(); ++i) {
            Set(DeviceObject, 76, ApplicationObject(objects[i].first), static_cast<uint32_t>(i + 1));
            Set(objects[i].first, 77, ApplicationString(objects[i].second));
        }
    }
    // Null means there is no such entry. NoIndex and 0 are different keys, so an array stored by
    // index isn't found when asked for as a whole.
    Bytes const* Find(uint32_t object, uint32_t property, uint32_t index) const
    {
        auto const found = values.find({object, property, index});
        return found != values.end() ? &found->second : nullptr;
    }

    // The reply to a request; empty: none.
    Bytes Answer(Bytes const& request)
    {
        // Recorded before anything is decided, so requests that get no reply are in the list too.
        requests.push_back(request);
        // A Who-Is gets an I-Am with the identifier 0x020004D2 and the length 0x05C4, which is
        // 1476. The limits in the request aren't compared with the instance.
        if (request.size() >= 2 && request[0] == 0x10 && request[1] == 0x08)
            return H("10 00 C4 02 00 04 D2 22 05 C4 91 03 22 01 04");
        // A confirmed request starts with 00 here and has four bytes of head. The invoke id in the
        // third and the service in the fourth go back in the reply.
        if (request.size() < 4 || request[0] != 0x00)
            return {};
        unsigned char const id = request[2];
        unsigned char const service = request[3];
        size_t at = 4;
        // Reads one context tag with its value and moves on behind it. Opening and closing tags
        // carry no data, so their length field, 6 or 7, is returned instead. A request that ends
        // too early makes at() throw rather than read past the end.
        auto context = [&](unsigned int& tag) -> uint32_t {
            unsigned char const b = request.at(at++);
            tag = b >> 4;
            unsigned int const length = b & 7;
            if (length >= 6)
                return length; // opening 6, closing 7
            uint32_t value = 0;
            for (unsigned int i = 0; i < length; ++i)
                value = (value << 8) | request.at(at++);
            return value;
        };
        Bytes const error = {0x50, id, service, 0x91, 0x02, 0x91, 0x20};
        // Class object, code unknown-object: fails any read.
        Bytes const failure = {0x50, id, service, 0x91, 0x01, 0x91, 0x1F};
        // Looks for the property number right after a one-byte tag: 19 is context tag 1 in
        // ReadProperty, 09 is context tag 0 in ReadPropertyMultiple. One setting thus makes both
        // kinds of read fail.
        auto asks = [&](uint32_t property) {
            for (size_t i = 4; i + 1 < request.size(); ++i)
                if ((request[i] == 0x19 || request[i] == 0x09) && request[i + 1] == property)
                    return true;
            return false;
        };
        // Comes before the services are told apart, so a ReadPropertyMultiple that has the
        // property among others fails as a whole. Zero turns this off.
        if (failProperty != 0 && asks(failProperty))
            return failure;
        if (service == 12) {
            unsigned int tag = 0;
            uint32_t const object = context(tag);
            uint32_t const property = context(tag);
            uint32_t index = NoIndex;
            // The index is optional, and bytes left over after the property mean that it's there.
            if (at < request.size())
                index = context(tag);
            Bytes const* value = Find(object, property, index);
            if (value == nullptr)
                return error;
            Bytes reply = {0x30, id, 12};
            // PutContext would shorten a small identifier and write 1 as 09 01. The tag is
            // therefore overwritten, the data cut off and all four bytes added by hand.
            PutContext(reply, 0, object);
            reply[3] = 0x0C; // object identifiers take four bytes
            reply.resize(4);
            for (int i = 3; i >= 0; --i)
                reply.push_back(static_cast<unsigned char>(object >> (8 * i)));
            PutContext(reply, 1, property);
            if (index != NoIndex)
                PutContext(reply, 2, index);
            // 3E and 3F are the opening and closing tag 3. The value between them is stored in
            // encoded form and goes in unchanged.
            reply.push_back(0x3E);
            reply.insert(reply.end(), value->begin(), value->end());
            reply.push_back(0x3F);
            return reply;
        }
        if (service == 14) {
            Bytes reply = {0x30, id, 14};
            // One round per object in the request. The results of an object are enclosed in 1E and
            // 1F, as its properties are in the request.
            while (at < request.size()) {
                unsigned int tag = 0;
                at++; // 0C
                uint32_t object = 0;
                for (int i = 0; i < 4; ++i)
                    object = (object << 8) | request.at(at++);
                reply.push_back(0x0C);
                for (int i = 3; i >= 0; --i)
                    reply.push_back(static_cast<unsigned char>(object >> (8 * i)));
                reply.push_back(0x1E);
                at++; // 1E
                while (request.at(at) != 0x1F) {
                    uint32_t const property = context(tag);
                    uint32_t index = NoIndex;
                    // Context tag 1 after the property is its array index. The closing tag 1F has
                    // the same number in its high bits and has to be excluded, or the end of the
                    // list would be taken for an index.
                    if ((request.at(at) >> 4) == 1 && request.at(at) != 0x1F)
                        index = context(tag);
                    // The tag numbers differ between the two directions: the property goes from 0
                    // in the request to 2 in the reply, the index from 1 to 3.
                    PutContext(reply, 2, property);
                    if (index != NoIndex)
                        PutContext(reply, 3, index);
                    Bytes const* value = Find(object, property, index);
                    // An unknown property gets its own error between 5E and 5F, and the loop goes
                    // on, so the other properties still return their values.
                    if (value == nullptr) {
                        for (unsigned char b : H("5E 91 02 91 20 5F"))
                            reply.push_back(b);
                        continue;
                    }
                    reply.push_back(0x4E);
                    reply.insert(reply.end(), value->begin(), value->end());
                    reply.push_back(0x4F);
                }
                at++; // 1F
                reply.push_back(0x1F);
            }
            return reply;
        }
        return error;
    }

    // Whether a ReadProperty of object-list[index] was asked.
    bool AskedObjectListIndex(uint32_t index) const
    {
        // Builds what follows the four-byte head of the request: for index 1 that is 0C 02 00 04
        // D2 19 4C 29 01, where 4C is property 76.
        Bytes expected = {0x0C};
        for (int i = 3; i >= 0; --i)
            expected.push_back(static_cast<unsigned char>(DeviceObject >> (8 * i)));
        for (unsigned char b : H("19 4C"))
            expected.push_back(b);
        PutContext(expected, 2, index);
        // The size is compared first, which makes reading request[3] valid and allows nothing
        // after the index. A read of the same entry with ReadPropertyMultiple doesn't count.
        for (Bytes const& request : requests)
            if (request.size() == expected.size() + 4 && request[3] == 12 &&
                std::equal(expected.begin(), expected.end(), request.begin() + 4))
                return true;
        return false;
    }

    std::map<Key, Bytes> values;
    std::vector<Bytes> requests;
    // A read asking for this property (below 256) is answered with an error.
    uint32_t failProperty = 0;
};

// --- the rig ----------------------------------------------------------------------------

template <typename Tag>
class OnTask : public Tag {
public:
    using Tag::Tag;
    // The base class is a template parameter, so this-> is needed for the compiler to look the
    // method up in it.
    void UseTask(CDriverTask& task) { this->SetOwnTask(&task); }
};

// A channel whose connection is set without a socket.
class TestChannel : public BACnetTagChannelIP {
public:
    using BACnetTagChannelIP::BACnetTagChannelIP;
    // Without this call the device goes to a configuration error and sends nothing. The port is
    // the one that the rig's replies come from.
    void ConfigureDirect() { m_Connection.SetDirectConnection("47808", "127.0.0.0/8"); }
};

// Joins the tag with its channel, files, points and peer. AddDevice has to come before Point, Read
// and FireScan, since these use the device.
struct DeviceRig : TDeviceRig<OnTask<BACnetTagDevice>> {
    std::unique_ptr<TestChannel> channel;
    // Shared so that a test can hand the same files to several rigs in turn; the cached object
    // list then outlives the device that wrote it.
    std::shared_ptr<TagFileCollection> files;
    std::unique_ptr<CFakeIOPoint> pointPrototype = CFakeIOPoint::Create(collection, "PointPrototype", 64);
    std::vector<std::unique_ptr<CFakeIOPoint>> points;
    MiniDevice peer;
    ZVSocketAddress const from = Loopback(47808);
    // Number of requests already taken from the link, and so the position of the next one. It is
    // kept between calls of Pump, so no request is answered twice.
    size_t answered = 0;

    explicit DeviceRig(bool configured = true,
                       std::shared_ptr<TagFileCollection> sharedFiles = nullptr)
        : files(sharedFiles ? sharedFiles
                            : std::make_shared<TagFileCollection>(nullptr, "Plant.Dev", MetadataBACnetDevice(),
                                                                  nullptr))
    {
        TagCreationContext context{collection, MetadataBACnetChannelIP(), "Plant.Line"};
        context.m_Identification = {3, 1};
        channel = std::make_unique<TestChannel>(context);
        if (configured)
            channel->ConfigureDirect();
        RouteAndStart();
    }
    // The points go first because they are attached to the device, and the task stops before the
    // device is taken apart. The device pointer belongs to the base class, whose members are
    // destroyed after those of this struct, so the explicit reset is needed to keep the order.
    ~DeviceRig()
    {
        points.clear();
        Stop();
        if (device)
            device->RemoveFromParent(TagConfigChangeClientEdit);
        // The device goes before the prototype, the files and the channel.
        pointPrototype.reset();
        device.reset();
    }

    // The device "Plant.Dev"; no timers run unless the test fires them.
    BACnetTagDevice& AddDevice(bool attach = true)
    {
        TagCreationContext context{collection, MetadataBACnetDevice(), "Plant.Dev"};
        context.m_Identification = {1, 1};
        // The context takes a bare pointer, so the rig has to keep the files alive for as long as
        // the device uses them.
        context.m_pTagFiles = files.get();
        // The full name is needed because inside the rig OnTask means the inherited method that
        // Run calls.
        auto* made = new ::ZV_TEST_FILE_ID::OnTask<BACnetTagDevice>(context);
        device.reset(made);
        made->UseTask(task);
        made->SetTransactionQueue(queue.get(), &host);
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(378, MetadataBACnetDevice()), 0,
                                  {{"DeviceInstance", CValue(DeviceInstance)},
                                   {"CommCheckInterval", CValue(0LL, ET_TIME)},
                                   {"TagScanInterval", CValue(0LL, ET_TIME)}});
        // The order matters: configuration first, then the loaded state, and attaching last,
        // because that starts discovery. With attach false the device sends nothing until the test
        // attaches it.
        Run([&] {
            made->ChangeConfiguration(TagConfigChangeClientEdit, configuration);
            made->InitialiseTagsAfterLoadState();
            if (attach)
                made->AttachToParent("Line", channel.get());
        });
        return *made;
    }

    template <typename Fn>
    void Run(Fn fn)
    {
        OnTask(fn);
    }
    void Settle() { RunPosted(3); }
    // Answers every request sent, one at a time, until the link is quiet.
    void Pump()
    {
        // The bound ends a run in which the device keeps asking. Otherwise the loop leaves through
        // the return once no new request has come.
        for (int guard = 0; guard < 200; ++guard) {
            Settle();
            std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
            if (answered >= sent.size())
                return;
            Bytes const reply = peer.Answer(sent[answered].m_Bytes);
            // Counted before the check for an empty reply, so a request without an answer is
            // passed over and not tried again.
            ++answered;
            if (reply.empty())
                continue;
            Run([&] {
                // The queue gets the sender along with the frame: the hints carry the bytes of the
                // address and, separately, their length.
                IORxFrameByteArray frame(reply.data(), static_cast<unsigned int>(reply.size()));
                MessageHintsReceive hints(0);
                hints.WriteToBinaryDataBlob(&from, sizeof from.m_IPv4);
                hints.SetIntValue(CommProtocolBACnetIP::ReceiveHintAddressLength, sizeof from.m_IPv4);
                queue->ProcessSolicitedReply(hints, frame);
            });
        }
    }
    // An I/O point reading the item through the device.
    CFakeIOPoint& Point(std::string const& item)
    {
        TagCreationContext context{collection, pointPrototype->GetMetadataTagType(),
                                   "Plant.P" + std::to_string(points.size())};
        // The vector holds pointers, so a reference returned for an earlier point stays valid when
        // the vector grows.
        points.push_back(std::make_unique<CFakeIOPoint>(context, 64));
        points.back()->AttachTo(*device, item);
        return *points.back();
    }
    // The point's value as "<REAL> q<quality>", or "none q<quality>".
    std::string Read(CFakeIOPoint& point)
    {
        CValue value;
        CValueQualityTimestampStatus vqts;
        device->GetBACnetDataSource().IOReadVMValue(&point, value, vqts);
        // A result that isn't a REAL reads "none". std::to_string writes six decimals, so 21.5
        // with quality 192 gives "21.500000 q192".
        std::string const text = value.GetType() == ET_REAL ? std::to_string(value.GetREAL()) : "none";
        return text + " q" + std::to_string(vqts.m_Quality);
    }
    void FireScan()
    {
        // Calls the handler directly, because AddDevice sets the scan interval to 0 and the timer
        // isn't expected to fire by itself.
        Run([&] { device->OnTimeout(&device->GetTagScanTimer(), CZVTimestamp(), 0); });
    }
    bool Logged(std::string const& text) const { return collection.HasLine(text); }
    std::vector<std::string> Completed() const { return host.GetCompletedNames(); }
};

std::string Joined(std::vector<std::string> const& names)
{
    std::string text;
    for (std::string const& name : names)
        text += (text.empty() ? "" : " | ") + name;
    return text;
}

// --- registration -----------------------------------------------------------------------

TEST(BACnetDeviceRegistration, TypesPropertiesAndSizes)
{
    MetadataTagType const& device = ZVTestTagType("BACnetDevice");
    EXPECT_EQ(&device, &MetadataBACnetDevice());
    EXPECT_EQ(device.GetTargetVersion(), 378u);
    EXPECT_EQ(device.GetBaseClass(), &MetadataTagPLCDevice());
    EXPECT_EQ(device.GetDriverType(), &BACnetDriver());
    EXPECT_EQ(device.GetDescriptionId(), 121u);
    EXPECT_EQ(std::string(device.GetHelpLink()), "/drivers/bacnet/bacnet-tag-device.html");
    EXPECT_EQ(device.GetFlags(), 0x83u);
    ASSERT_NE(device.GetCreatable(), nullptr);
    EXPECT_EQ(static_cast<int>(device.GetCreatable()->GetIcon()), 14);
    EXPECT_EQ(device.GetRuntimeDataType(false), &MetadataBACnetDeviceData());

    MetadataTagType const& data = ZVTestTagType("BACnetDeviceData");
    EXPECT_EQ(data.GetTargetVersion(), 100u);
    EXPECT_EQ(data.GetBaseClass(), &MetadataTagPLCDeviceData());
    EXPECT_EQ(data.GetDescriptionId(), 121u);
    ASSERT_EQ(data.GetTimers().size(), 1u);
    EXPECT_EQ(data.GetTimers()[0]->GetName(), "TagScanTimer");

    struct Row {
        MetadataTagType const& type;
        char const* name;
        unsigned int description;
        unsigned int flags;
    };
    Row const rows[] = {
        {device, "Channel", 6707, 0x211}, // 0x201 and the reference flag       {device, "DeviceInstance", 6708, 0x401},
        {device, "TagScanInterval", 6709, 0x1}, {device, "TagScanOffset", 6710, 0x1},
        {data, "DestinationAddress", 6713, 0xC},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CZVObjPropertyType const* property = row.type.FindProperty(row.name);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetDescResourceId(), row.description);
        EXPECT_EQ(property->GetFlags() & 0xFFFF, row.flags);
    }
    EXPECT_EQ(data.FindProperty("DestinationAddress")->GetLength(), 32u);
    EXPECT_EQ(device.FindProperty("TagScanInterval")->GetDefaultValue().GetLINT(), 5000);
    EXPECT_EQ(device.FindProperty("DeviceInstance")->GetElementaryType(), ET_UDINT);

    // The configuration part after the kit's device part, and the data part
    // after the kit's device data.
    unsigned int configurationSize = 0;
    unsigned int dataSize = 0;
    BACnetTagDevice::GetSizes(378, configurationSize, dataSize);
    // GetSizes leaves out the part of the tag base, so that is subtracted below, while the total
    // size of the layout includes it.
    unsigned int const kitConfiguration = BaseTagPLCDevice::GetPLCDeviceConfigSize(378);
    EXPECT_EQ(configurationSize, kitConfiguration - GetSizeOfTagBaseConfigStr(378) + 28);
    EXPECT_EQ(dataSize, BaseTagPLCDevice::GetPLCDeviceDataSize() + 50);
    MetadataTagMemoryLayout const layout(378, device);
    EXPECT_EQ(layout.GetTotalSize(), kitConfiguration + 28);
    struct Offset {
        char const* name;
        unsigned int offset;
    };
    // The offsets count from the end of the kit's part. The last field starts at 20 and takes
    // eight bytes, which gives the 28 used above.
    for (Offset const o : {Offset{"Channel", 0}, Offset{"DeviceInstance", 8}, Offset{"TagScanInterval", 12},
                           Offset{"TagScanOffset", 20}}) {
        MetadataTagMemoryLayout::Field const* field = layout.FindField(o.name);
        ASSERT_NE(field, nullptr) << o.name;
        EXPECT_EQ(field->m_Offset, kitConfiguration + o.offset) << o.name;
    }
    MetadataTagDataLayout const dataLayout(100, data);
    EXPECT_EQ(dataLayout.GetTotalSize(), BaseTagPLCDevice::GetPLCDeviceDataSize() + 50);

    CMetadataTagFile const* file = device.FindTagFile("ObjectList", 378);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetStringLengthMode(), 2u);
    EXPECT_EQ(file->GetFlags(), 16u);
    EXPECT_EQ(file->GetDescriptionId(), 130u);
    // The checks in the loop run only if the command is there, so this flag is needed to notice
    // its absence.
    bool refresh = false;
    for (CMetadataTagCommand const* command : device.GetOwnTagCommands())
        if (command->GetName() == "Refresh") {
            refresh = true;
            EXPECT_EQ(command->GetAccessRight(), 0u);
            EXPECT_EQ(command->GetDisplayId(), 140u);
        }
    EXPECT_TRUE(refresh);
}

TEST(BACnetDeviceRegistration, DestinationAddressText)
{
    struct Case {
        uint16_t network;
        std::vector<unsigned char> mac;
        char const* text;
    };
    // The third text has exactly 32 characters, 15 before the address and 17 for six bytes with
    // their spaces. Two more address bytes therefore have to be cut.
    Case const cases[] = {
        {0, {}, "NET 0, ADR"},
        {5, {0x21}, "NET 5, ADR 21"},
        {65534, {0x0A, 0x00, 0x00, 0x01, 0xBA, 0xC0}, "NET 65534, ADR 0A 00 00 01 BA C0"},
        // Cut at 32 bytes.
        {65534, {0x0A, 0x00, 0x00, 0x01, 0xBA, 0xC0, 0x11, 0x22}, "NET 65534, ADR 0A 00 00 01 BA C0"},
    };
    for (Case const& c : cases) {
        BACnetDeviceAddress address;
        // One address byte is set directly, several are parsed from a frame, and none leaves the
        // address as constructed.
        if (c.mac.size() == 1) {
            address.SetMSTPAddress(c.network, c.mac[0]);
        } else if (!c.mac.empty()) {
            // The network goes high byte first, then the address length and the bytes: 65534 with
            // six bytes starts FF FE 06.
            Bytes encoded = {static_cast<unsigned char>(c.network >> 8), static_cast<unsigned char>(c.network),
                             static_cast<unsigned char>(c.mac.size())};
            encoded.insert(encoded.end(), c.mac.begin(), c.mac.end());
            IORxFrameByteArray frame(encoded.data(), static_cast<unsigned int>(encoded.size()));
            address.ParseFromRxFrame(0, frame);
        }
        std::string const text = BACnetTagDevice::PrintDestinationAddress(address);
        EXPECT_LE(text.size(), 32u);
        EXPECT_EQ(text, std::string(c.text).substr(0, 32)) << c.text;
    }
}

// --- discovery --------------------------------------------------------------------------

TEST(BACnetDeviceDiscovery, WhoIsThenServicesIdentityCheckAndObjects)
{
    DeviceRig rig;
    BACnetTagDevice& device = rig.AddDevice();
    rig.Pump();
    // The sequence depends on the peer's data: the object query is there because the cache is
    // empty, and the last read because revision 14 has a property list.
    EXPECT_EQ(Joined(rig.Completed()), "Who-Is 1234/4D2h | Read Supported Services Device 1234 | Query Device 1234 | "
                                       "Comm Check Device 1234 | Query Objects Device 1234 | "
                                       "Read Properties Object 20004D2h");
    EXPECT_TRUE(device.IsDeviceFound());
    EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
    EXPECT_EQ(device.GetConnectedModelName(), "V M");
    BACnetDeviceInformation const& info = device.GetBACnetDeviceInformation();
    EXPECT_TRUE(info.SupportsReadPropertyMultiple());
    EXPECT_FALSE(info.SupportsReadRange());
    EXPECT_EQ(info.GetMaxAPDULengthAccepted(), 1476u);
    EXPECT_EQ(info.m_DatabaseRevision, 7u);
    EXPECT_EQ(info.m_ObjectCount, 3u);
    EXPECT_TRUE(info.SupportsPropertyList());
    // The cache starts at revision 0 with no objects. The peer reports 7 and 3, and this
    // difference leads to the update.
    EXPECT_TRUE(rig.Logged("Cached ObjectList DatabaseRevision = 0, ObjectCount = 0"));
    EXPECT_TRUE(rig.Logged("Updating ObjectList..."));
    EXPECT_EQ(device.GetDestinationAddressText(), "NET 0, ADR");

    // The list is cached in the tag file and reaches the data source.
    BACnetDeviceObjects cached;
    // Read back with a separate object, so the result comes from the file and not from the
    // device's memory.
    cached.InitialiseDeviceObjectList(rig.files.get(), "ObjectList");
    EXPECT_EQ(cached.GetDatabaseRevision(), 7u);
    ASSERT_EQ(cached.GetObjectCount(), 3u);
    EXPECT_EQ(cached.GetObjects().at(AnalogInput(1)).m_Name, "Zone 1 Temp");
    EXPECT_EQ(device.GetBACnetDataSource().GetObjectsCopy().GetObjectCount(), 3u);
}

// Protocol 1.13 has no property list: the device is not asked for one.
TEST(BACnetDeviceDiscovery, PropertyListOnlyWhenTheProtocolHasIt)
{
    DeviceRig rig;
    rig.peer.Set(DeviceObject, 139, H("21 0D"));
    BACnetTagDevice& device = rig.AddDevice();
    rig.Pump();
    EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
    EXPECT_FALSE(device.GetBACnetDeviceInformation().SupportsPropertyList());
    for (std::string const& name : rig.Completed())
        EXPECT_EQ(name.find("Read Properties Object"), std::string::npos);
}

TEST(BACnetDeviceDiscovery, UnconfiguredNetworkQueuesNothing)
{
    DeviceRig rig(false);
    BACnetTagDevice& device = rig.AddDevice();
    rig.Pump();
    EXPECT_TRUE(rig.link.GetSent().empty());
    EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateConfigError);
    EXPECT_EQ(device.GetDeviceQuality(), 4);
    EXPECT_EQ(device.GetDeviceStateText(), "The BACnetNetwork is not configured correctly on the channel");
    EXPECT_FALSE(device.IsCommCheckInProgress());
}

// A failed check takes the device off line and back to Who-Is; the tags
// keep their values with the device's quality.
TEST(BACnetDeviceDiscovery, FailedCommCheckStartsAgainWithWhoIs)
{
    DeviceRig rig;
    BACnetTagDevice& device = rig.AddDevice();
    rig.Pump();
    ASSERT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
    rig.peer.failProperty = 112;
    rig.Run([&] { device.BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    rig.Pump();
    EXPECT_FALSE(device.IsDeviceFound());
    EXPECT_FALSE(device.IsDeviceOnline());
    EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateWaitForConnection);
    EXPECT_EQ(device.GetDeviceQuality(), 4);
    EXPECT_EQ(device.GetDeviceStateText(), "Service 12, Class 1, Error 31 (Unknown object)");

    // The number of requests so far is also the position of the first one sent after the failure.
    size_t const before = rig.link.GetSent().size();
    rig.peer.failProperty = 0;
    rig.Run([&] { device.BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    rig.Pump();
    // Has to be an ASSERT, since the next check would otherwise index past the end of the list.
    ASSERT_GT(rig.link.GetSent().size(), before);
    // Context tags 0 and 1 hold the low and the high limit, both 0x4D2, so the request is for
    // instance 1234 alone.
    EXPECT_EQ(Hex(rig.link.GetSent()[before].m_Bytes), "10 08 0A 04 D2 1A 04 D2");
    EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
}

TEST(BACnetDeviceDiscovery, FailedStepsSetTheirStates)
{
    struct Case {
        char const* name;
        uint32_t property; // answered with an error
        bool multiple;
        // Ends with the step that failed: a transaction that got an error is still reported as
        // completed, and no later step may follow it.
        std::string completed;
    };
    Case const cases[] = {
        {"supported services", 97, true, "Who-Is 1234/4D2h | Read Supported Services Device 1234"},
        {"query device, single reads", 121, false,
         "Who-Is 1234/4D2h | Read Supported Services Device 1234 | Query Device 1234"},
        {"query device, multiple reads", 121, true,
         "Who-Is 1234/4D2h | Read Supported Services Device 1234 | Query Device 1234"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        rig.peer.failProperty = c.property;
        // Clears bit 14 of the supported services, so the device should be read one property at a
        // time. The peer would still answer service 14.
        if (!c.multiple)
            rig.peer.Set(DeviceObject, 97, H("83 00 00 00"));
        BACnetTagDevice& device = rig.AddDevice();
        rig.Pump();
        EXPECT_EQ(Joined(rig.Completed()), c.completed);
        EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateWaitForConnection);
        EXPECT_EQ(device.GetDeviceQuality(), 4);
        EXPECT_FALSE(device.IsDeviceOnline());
        EXPECT_NE(device.GetDeviceStateText().find("Class 1, Error 31"), std::string::npos)
            << device.GetDeviceStateText();
        // The next check starts again with Who-Is and reads the device.
        EXPECT_FALSE(device.IsDeviceFound());
        rig.peer.failProperty = 0;
        rig.Run([&] { device.BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
        rig.Pump();
        EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
        EXPECT_EQ(device.GetConnectedModelName(), "V M");
        EXPECT_EQ(device.GetCachedObjects().GetObjectCount(), 3u);
    }
}

// --- the object-list cache across restarts -------------------------------------------------

TEST(BACnetDeviceObjectCache, RestartReadsObjectsOnlyWhenTheDeviceChanged)
{
    // Lives outside the blocks below, so the files pass from one rig to the next while everything
    // else is built again. The order of the blocks matters, as each starts from the file that the
    // one before has left.
    auto files = std::make_shared<TagFileCollection>(nullptr, "Plant.Dev", MetadataBACnetDevice(), nullptr);
    {
        DeviceRig first(true, files);
        first.AddDevice();
        first.Pump();
        // Makes sure that the list was read here; without this the later check that nothing was
        // asked would prove little.
        ASSERT_TRUE(first.peer.AskedObjectListIndex(1));
    }
    {
        // Same revision and count: no object query.
        DeviceRig again(true, files);
        BACnetTagDevice& device = again.AddDevice();
        // Checked before Pump, when no reply has arrived yet, so the three objects must come from
        // the file.
        EXPECT_EQ(device.GetCachedObjects().GetObjectCount(), 3u);
        again.Pump();
        EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
        EXPECT_TRUE(again.Logged("Cached ObjectList DatabaseRevision = 7, ObjectCount = 3"));
        EXPECT_TRUE(again.Logged("Cached ObjectList is up to date:"));
        EXPECT_TRUE(again.Logged("0000001h: Type 0 (Analog_Input), Instance 1 'Zone 1 Temp'"));
        EXPECT_FALSE(again.peer.AskedObjectListIndex(1));
    }
    {
        // A decode failure leaves the cached file as it was.
        DeviceRig broken(true, files);
        broken.peer.SetRevision(8);
        // 21 05 is the number 5 where a character string is expected, so decoding the name fails.
        // The device still gets on line.
        broken.peer.Set(AnalogValue(1), 77, H("21 05"));
        BACnetTagDevice& device = broken.AddDevice();
        broken.Pump();
        EXPECT_TRUE(broken.peer.AskedObjectListIndex(1));
        EXPECT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
        BACnetDeviceObjects cached;
        cached.InitialiseDeviceObjectList(files.get(), "ObjectList");
        EXPECT_EQ(cached.GetDatabaseRevision(), 7u);
        EXPECT_EQ(cached.GetObjectCount(), 3u);
        EXPECT_EQ(device.GetCachedObjects().GetDatabaseRevision(), 7u);
    }
    {
        // A new revision: read again and the file replaced.
        DeviceRig changed(true, files);
        changed.peer.SetRevision(8);
        // This replaces indexes 1 and 2, while index 3 keeps its entry from the constructor. That
        // index 3 isn't asked for shows that the device follows the new count.
        changed.peer.SetObjects({{DeviceObject, "Dev"}, {AnalogInput(2), "Zone 2 Temp"}});
        BACnetTagDevice& device = changed.AddDevice();
        changed.Pump();
        EXPECT_TRUE(changed.peer.AskedObjectListIndex(2));
        EXPECT_FALSE(changed.peer.AskedObjectListIndex(3));
        BACnetDeviceObjects cached;
        cached.InitialiseDeviceObjectList(files.get(), "ObjectList");
        EXPECT_EQ(cached.GetDatabaseRevision(), 8u);
        ASSERT_EQ(cached.GetObjectCount(), 2u);
        EXPECT_EQ(cached.GetObjects().at(AnalogInput(2)).m_Name, "Zone 2 Temp");
        EXPECT_EQ(device.GetCachedObjects().GetObjectCount(), 2u);
    }
}

// --- tag scan and "Refresh" ----------------------------------------------------------------

TEST(BACnetDeviceScan, TimerReadsTheTagsOfAnOnlineDevice)
{
    DeviceRig rig;
    // Not attached yet, so the points can be added and a scan fired while the device is off line.
    BACnetTagDevice& device = rig.AddDevice(false);
    // Two ways to address an object: by its quoted name, which has to be found in the object list,
    // and by type and instance.
    CFakeIOPoint& byName = rig.Point("'Zone 1 Temp'.PresentValue");
    CFakeIOPoint& byType = rig.Point("AnalogValue:1.PresentValue");
    // Not on line yet: nothing is read.
    rig.FireScan();
    EXPECT_TRUE(rig.Logged("Timeout with device offline. Tag Scan transaction not queued."));
    EXPECT_TRUE(rig.link.GetSent().empty());

    rig.Run([&] { device.AttachToParent("Line", rig.channel.get()); });
    rig.Pump();
    ASSERT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
    size_t const before = rig.host.GetCompleted().size();
    rig.FireScan();
    rig.Pump();
    // Exactly one more transaction, so both points are read together.
    ASSERT_EQ(rig.host.GetCompleted().size(), before + 1);
    EXPECT_EQ(rig.host.GetCompleted().back().m_Name, "Read Properties");
    EXPECT_EQ(rig.Read(byName), std::to_string(21.5f) + " q192");
    EXPECT_EQ(rig.Read(byType), std::to_string(12.5f) + " q192");

    // Off line: the values stay with the device's quality.
    rig.peer.failProperty = 112;
    rig.Run([&] { device.BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    rig.Pump();
    ASSERT_FALSE(device.IsDeviceOnline());
    EXPECT_EQ(rig.Read(byName), std::to_string(21.5f) + " q4");
    size_t const sent = rig.link.GetSent().size();
    rig.FireScan();
    rig.Settle();
    EXPECT_EQ(rig.link.GetSent().size(), sent);
}

TEST(BACnetDeviceScan, RefreshNeedsTheRightAndAnOnlineDeviceAndCompletesWithTheRead)
{
    DeviceRig rig;
    BACnetTagDevice& device = rig.AddDevice(false);
    CFakeIOPoint& point = rig.Point("'Zone 1 Temp'.PresentValue");
    // Keeps apart whether ExecuteTagCommand finished at once and whether the request was completed
    // in the end, because the two differ when the device is on line.
    struct Result {
        bool done;
        bool completed;
        uint8_t code;
    };
    auto refresh = [&](uint32_t rights) {
        CClientAccessContext const context("user", rights);
        // The request is given up with Release and not deleted, so the completion code has to be
        // read before that.
        auto* request = new TaskQueueReqTagCommand(context, "Plant.Dev", "Refresh", 0, nullptr, nullptr, {});
        Result result{};
        rig.Run([&] { result.done = device.ExecuteTagCommand(request); });
        rig.Pump();
        // A command that ends at once says so by its return value, so either sign counts as
        // completed.
        result.completed = request->IsCompleted() || result.done;
        result.code = request->GetCompletionCode();
        request->Release();
        return result;
    };
    Result const noRight = refresh(0);
    EXPECT_TRUE(noRight.done);
    EXPECT_EQ(noRight.code, 3);
    Result const offline = refresh(0xFFFFFFFF);
    EXPECT_TRUE(offline.done);
    EXPECT_NE(offline.code, 0);

    rig.Run([&] { device.AttachToParent("Line", rig.channel.get()); });
    rig.Pump();
    ASSERT_EQ(device.GetDeviceState(), PLCDeviceStateOnline);
    // The call returns before the read has finished, so done is false. The request is completed
    // with code 0 while Pump delivers the reply.
    Result const online = refresh(0xFFFFFFFF);
    EXPECT_FALSE(online.done);
    EXPECT_TRUE(online.completed);
    EXPECT_EQ(online.code, 0);
    // No scan was fired in this test, so the value comes from the read that the command started.
    EXPECT_EQ(rig.Read(point), std::to_string(21.5f) + " q192");
}

} // namespace ZV_TEST_FILE_ID
