#pragma once

// The BACnet transactions a device runs on its channel: the broadcast
// Who-Is, and the confirmed ReadProperty (12), ReadPropertyMultiple (14) and
// WriteProperty (15) requests with their replies (simple-ack, complex-ack,
// error, reject, abort).
//
// A confirmed request takes the channel's next invoke id; only a reply from
// the device's address with that invoke id answers it, and anything else that
// arrives while it waits is ignored.
#include "BACnetDeviceObjects.h"
#include "BACnetTagChannel.h"
#include "BACnetValue.h"
#include "ChannelTrans.h"
#include "ZVTimestamp.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BACnetDecoder;
class BACnetErrorPDU;
class BACnetInvokeIDCounter;
class BACnetPropertyValues;
class BACnetTag;


// Receives one unconfirmed service request.
class BACnetTransUSR : public ChannelTransAssociatedWithTaskQueueReq {
public:
    BACnetTransUSR(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request);

    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

protected:
    // The request's service and its content from byte 2 on; true finishes
    // the transaction, false keeps it waiting for the next datagram.
    virtual bool OnRxUnconfirmedServiceRequest(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame,
                                               MessageHintsReceive const& hints) = 0;
    // Set after a datagram that did not finish the transaction: the next
    // BuildRequestFrame sends nothing and the transaction keeps waiting.
    bool m_bWaitOnly = false;
};

// Who-Is with both limits = the device instance, broadcast; completed by the
// I-Am of that device, whose source address becomes the destination.
class BACnetTransUSRWhoIs : public BACnetTransUSR {
public:
    BACnetTransUSRWhoIs(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                        BACnetConnectionInformation const& connection, uint32_t deviceInstance);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;

    // What the I-Am told.
    BACnetDeviceInformation const& GetFoundDevice() const { return m_Found; }

protected:
    bool OnRxUnconfirmedServiceRequest(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame,
                                       MessageHintsReceive const& hints) override;

private:
    BACnetConnectionInformation m_Connection;
    uint32_t m_DeviceInstance;
    bool m_bSent = false;
    BACnetDeviceInformation m_Found;
};

// Confirmed request framing and reply dispatch.
class BACnetTransCSR : public ChannelTransAssociatedWithTaskQueueReq {
public:
    static constexpr unsigned int ServiceReadProperty = 12;
    static constexpr unsigned int ServiceReadPropertyMultiple = 14;
    static constexpr unsigned int ServiceWriteProperty = 15;
    static constexpr unsigned int NoArrayIndex = 0xFFFFFFFF;

    BACnetTransCSR(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                   BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds, uint32_t deviceInstance);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    uint8_t GetInvokeId() const { return m_InvokeId; }
    BACnetDeviceInformation const& GetDeviceInformation() const { return m_Device; }
    uint32_t GetDeviceInstance() const { return m_DeviceInstance; }
    uint32_t GetDeviceObjectIdentifier() const { return BACnetDeviceObjects::MakeObjectIdentifier(8, m_DeviceInstance); }

protected:
    // The hints (to the device) and the APDU header: confirmed request,
    // maximum APDU code 4, the next invoke id, the service.
    void BeginConfirmedServiceRequest(unsigned int service, IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // The request of the transaction's current position.
    virtual void BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    // Replies; each returns true when the transaction is finished.
    virtual bool OnRxSimpleAck(unsigned int service);
    virtual bool OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame);
    virtual bool OnRxError(BACnetErrorPDU const& error);
    // Enters the value (opening tag 3) of a ReadProperty complex-ack; false
    // (and the transaction failed) when a part is missing.
    bool LocateResultReadProperty(BACnetDecoder& decoder, IORxFrame const& frame, uint32_t& object, uint32_t& property,
                                  uint32_t& index);
    // The reply's items from offset on, into the log (level 8 and above).
    void DecodeAndLogResponse(IORxFrame const& frame, unsigned int offset);
    // The first value within the entered value window.
    bool ReadFirstValue(BACnetDecoder& decoder, IORxFrame const& frame, BACnetValue& value);

    BACnetDeviceInformation m_Device;
    BACnetInvokeIDCounter& m_InvokeIds;
    uint32_t m_DeviceInstance;
    uint8_t m_InvokeId = 0;
    unsigned int m_Service = 0;

private:
    bool DispatchReply(IORxFrame const& frame);
    bool m_bWaitOnly = false;
};

// Reads a list of (object, property[, array index]) with ReadPropertyMultiple
// when the device supports it and the list has two entries or more, else one
// ReadProperty per entry; all in one transaction.
class BACnetTransCSRRead : public BACnetTransCSR {
public:
    struct Entry {
        uint32_t m_Object;
        uint32_t m_Property;
        uint32_t m_ArrayIndex = NoArrayIndex;
    };

    using BACnetTransCSR::BACnetTransCSR;

    void AddProperty(uint32_t object, uint32_t property, uint32_t arrayIndex = NoArrayIndex);
    std::vector<Entry> const& GetEntries() const { return m_Entries; }
    bool UsesReadPropertyMultiple() const;

protected:
    void BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame) override;
    bool OnRxError(BACnetErrorPDU const& error) override;

    virtual void OnPropertyValue(uint32_t object, uint32_t property, BACnetValue const& value) = 0;
    virtual void OnInvalidProperty(uint32_t object, uint32_t property, unsigned int errorClass,
                                   unsigned int errorCode);
    // True when an error answering a single read is about that entry alone
    // (it is marked and the next entry read); else the error fails the
    // transaction. The base: errors of class property.
    virtual bool IsErrorOfEntry(BACnetErrorPDU const& error) const;

private:
    bool ProcessReadPropertyAck(BACnetDecoder& decoder, IORxFrame const& frame);
    bool ProcessReadPropertyMultipleAck(BACnetDecoder& decoder, IORxFrame const& frame);
    void LogValue(uint32_t object, uint32_t property, BACnetValue const& value);
    // Moves past the entries the last request covered; true after the last.
    bool Advance();

    std::vector<Entry> m_Entries;
    size_t m_Current = 0;
    size_t m_BatchEnd = 0;
};

// The values and property errors of one (object, property) read, with the
// quality and time they were stored.
class BACnetPropertyValues {
public:
    static constexpr uint16_t QualityGood = 192;
    static constexpr uint16_t QualityConfigError = 4;
    static constexpr int ErrorObjectNotFound = 22;
    static constexpr int ErrorPropertyNotSupported = 25;

    struct Stored {
        BACnetValue m_Value;
        uint16_t m_Quality = QualityGood;
        CZVTimestamp m_Timestamp;
        int m_Error = 0;
    };
    using Key = std::pair<uint32_t, uint32_t>;

    void AddGoodValue(uint32_t object, uint32_t property, BACnetValue const& value, CZVTimestamp const& time);
    // A property the device refused to read: no value, the configuration
    // error quality and the tag error (25, or 22 for an object the device
    // does not hold).
    void AddBadValue(uint32_t object, uint32_t property, CZVTimestamp const& time,
                     int error = ErrorPropertyNotSupported);
    void UpdateQuality(uint16_t quality);
    Stored const* Find(uint32_t object, uint32_t property) const;
    std::map<Key, Stored> const& GetValues() const { return m_Values; }
    size_t GetCount() const { return m_Values.size(); }

private:
    std::map<Key, Stored> m_Values;
};

// The data source's reads: good values and rejected properties into its
// values.
class BACnetTransCSRReadProperties : public BACnetTransCSRRead {
public:
    BACnetTransCSRReadProperties(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                                 BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                                 uint32_t deviceInstance);

    BACnetPropertyValues& GetPropertyValues() { return m_Values; }

protected:
    bool OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame) override;
    bool OnRxError(BACnetErrorPDU const& error) override;
    void OnPropertyValue(uint32_t object, uint32_t property, BACnetValue const& value) override;
    void OnInvalidProperty(uint32_t object, uint32_t property, unsigned int errorClass,
                           unsigned int errorCode) override;
    // Errors of class object too.
    bool IsErrorOfEntry(BACnetErrorPDU const& error) const override;

private:
    BACnetPropertyValues m_Values;
    CZVTimestamp m_ReplyTime;
};

// The device object's system-status.
class BACnetTransCSRDeviceCommCheck : public BACnetTransCSRRead {
public:
    static constexpr uint32_t PropertySystemStatus = 112;

    BACnetTransCSRDeviceCommCheck(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                                  BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                                  uint32_t deviceInstance);

protected:
    void OnPropertyValue(uint32_t object, uint32_t property, BACnetValue const& value) override;
};

// The device object's identity and limits, into a copy of the device
// information.
class BACnetTransCSRQueryDevice : public BACnetTransCSRRead {
public:
    BACnetTransCSRQueryDevice(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                              BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                              uint32_t deviceInstance);

    BACnetDeviceInformation const& GetQueriedDevice() const { return m_Queried; }

protected:
    void OnPropertyValue(uint32_t object, uint32_t property, BACnetValue const& value) override;
    bool OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame) override;

private:
    BACnetDeviceInformation m_Queried;
    std::string m_Vendor;
    std::string m_Model;
    bool m_bHasVersion = false;
    unsigned int m_Version = 1;
    bool m_bHasRevision = false;
    unsigned int m_Revision = 0;
};

// ReadProperty of the device object's protocol-services-supported.
class BACnetTransCSRReadSupportedServices : public BACnetTransCSR {
public:
    static constexpr uint32_t PropertyServicesSupported = 97;

    BACnetTransCSRReadSupportedServices(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                                        BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                                        uint32_t deviceInstance);

    bool SupportsReadPropertyMultiple() const { return m_bReadPropertyMultiple; }
    bool SupportsReadRange() const { return m_bReadRange; }

protected:
    void BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame) override;

private:
    bool m_bReadPropertyMultiple = false;
    bool m_bReadRange = false;
};

// object-list[i] and then the object-name of that object, for i = 1 ... the
// device's object count.
class BACnetTransCSRQueryObjects : public BACnetTransCSR {
public:
    BACnetTransCSRQueryObjects(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                               BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                               uint32_t deviceInstance);

    BACnetDeviceObjects const& GetObjects() const { return m_Objects; }

protected:
    void BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame) override;

private:
    BACnetDeviceObjects m_Objects;
    uint32_t m_Index = 1;
    bool m_bReadingName = false;
    uint32_t m_Object = 0;
};

// property-list[n] of one object: index 0 gives the count.
class BACnetTransCSRQueryProperties : public BACnetTransCSR {
public:
    static constexpr uint32_t PropertyPropertyList = 371;

    BACnetTransCSRQueryProperties(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                                  BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                                  uint32_t deviceInstance, uint32_t object);

    std::vector<uint32_t> const& GetProperties() const { return m_Properties; }

protected:
    void BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool OnRxComplexAck(unsigned int service, BACnetDecoder& decoder, IORxFrame const& frame) override;

private:
    uint32_t m_Object;
    uint32_t m_Index = 0;
    uint32_t m_Count = 0;
    std::vector<uint32_t> m_Properties;
};

// WriteProperty of one value; a simple-ack succeeds.
class BACnetTransCSRWriteProperty : public BACnetTransCSR {
public:
    BACnetTransCSRWriteProperty(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                                BACnetDeviceInformation const& device, BACnetInvokeIDCounter& invokeIds,
                                uint32_t deviceInstance, uint32_t object, uint32_t property, BACnetValue const& value);

    uint32_t GetObject() const { return m_Object; }
    uint32_t GetProperty() const { return m_Property; }
    BACnetValue const& GetValue() const { return m_Value; }

    // Completes the request; one the device never answered ends with no
    // communication, as a read of the device does.
    void CompleteTransaction() override;

protected:
    void BuildConfirmedRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;

private:
    uint32_t m_Object;
    uint32_t m_Property;
    BACnetValue m_Value;
};
