#pragma once

// A DNP3 channel over TCP. Initiating (the default, and every channel
// configured before "EndPointType" existed): one connection the server
// opens to "Host":"Port". Listening ("EndPointType" 1): a DNP3TcpServer on
// "Port" (20000 when empty) that outstations connect to. Which of the two,
// and a listening channel's master address, are fixed for the tag's life.
#include "DNP3TagChannel.h"

#include <cstdint>
#include <mutex>
#include <string>

class DNP3TcpServer;

MetadataTagType& MetadataDNP3ChannelTCP();

class DNP3TagChannelTCP : public DNP3TagChannel {
public:
    // Bytes of the TCP record after the channel record ("EndPointType" is
    // the last byte from version 367 on).
    static constexpr unsigned int TCPPartSize = 27;
    static constexpr unsigned int TCPPartSizeBefore367 = 26;
    static constexpr unsigned int EndPointTypeVersion = 367;
    static constexpr uint16_t DefaultListeningPort = 20000;

    // What a new accepted link's transaction queue takes.
    struct QueueSettings {
        int64_t m_ReplyTimeoutMs = 1000;
        unsigned int m_Tries = 1;
    };

    explicit DNP3TagChannelTCP(TagCreationContext& context);
    ~DNP3TagChannelTCP() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    // Listening: configuration version 367 or later with "EndPointType" 1.
    static bool IsListeningConfiguration(TagConfiguration const& configuration);
    // The listening port of a "Port" text: 20000 when empty; false for
    // anything but a decimal number 1-65535.
    static bool ParseListeningPort(std::string const& text, uint16_t& port);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool IsListeningChannel() const override { return m_bListening; }
    // A listening channel's links carry no routed data.
    void OnRxRoutedData(uint8_t const* data, unsigned int size) override;

    bool AddOutstation(uint16_t address) override;
    void RemoveOustation(uint16_t address) override;

    // The current settings, for links accepted from now on.
    DNP3DataLinkSettings GetDataLinkSettings() const;
    QueueSettings GetQueueSettings() const;
    DNP3TcpServer* GetListeningEndPoint() const { return m_pListeningEndPoint; }

private:
    mutable std::mutex m_SettingsMutex;
    DNP3DataLinkSettings m_DataLink;
    QueueSettings m_Queue;
    bool m_bListening = false;
    // The channel's task when listening (owned as the channel task).
    DNP3TcpServer* m_pListeningEndPoint = nullptr;
};
