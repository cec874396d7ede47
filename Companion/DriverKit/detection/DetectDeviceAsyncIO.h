#pragma once

// Detection over a link protocol: the detector owns the port of the
// candidate it probes (a serial line, a connection), runs the plug-in's link
// protocol on the port's thread and runs the plug-in's probe transactions on
// the detection thread, one request and reply at a time.
//
// For each candidate (port, port mode or host, protocol, device address) the
// detector asks the plug-in for a probe (SetupNextTransaction, which hands
// it over with DetectionContext::SetTransaction), runs it and asks what it
// found (ProcessDetectTransaction):
//   0  no device here: the next candidate
//   2  more to ask: SetupNextTransaction again for the same candidate
//   4  a device: AddDetectedDevice, then the next candidate
// BeginDetection comes before the first candidate (false: nothing is
// probed), EndDetection after the last, also after a cancel, which stops the
// sweep between two probes.
#include "BaseTag.h"
#include "CommMessageHandler.h"
#include "DetectDevice.h"
#include "DriverKitExport.h"
#include "FullDuplexIO.h"
#include "TransactionHost.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CChannelTrans;
class CFdPort;
class CGeneratedConfigFolder;
class CGeneratedConfigTag;
class CommProtocol;
class CZVModule;

// The candidate a probe is for, and the probe.
class DRIVERKIT_API DetectionContext {
public:
    DetectionContext();
    ~DetectionContext();
    DetectionContext(DetectionContext const&) = delete;
    DetectionContext& operator=(DetectionContext const&) = delete;

    // The probe to run (the context owns it) and how long to wait for each
    // reply.
    void SetTransaction(CChannelTrans* transaction, unsigned int timeoutMs);
    CChannelTrans* GetTransaction() const { return m_pTransaction.get(); }
    unsigned int GetTimeoutMs() const { return m_TimeoutMs; }
    void ClearTransaction();

    std::string m_Protocol;
    std::string m_Port;       // serial port, or host
    std::string m_PortMode;   // serial mode ("Baud=9600 ..."), or the TCP port
    unsigned int m_Address = 0;
    // The TSAP pair of an ISO-on-TCP candidate ("" for others).
    std::string m_IsoTsapPair;
    // Probes already made for the candidate (0 for the first).
    unsigned int m_Step = 0;

private:
    std::unique_ptr<CChannelTrans> m_pTransaction;
    unsigned int m_TimeoutMs = 1000;
};

class DRIVERKIT_API CDetectDeviceAsyncIO : public CDetectDevice,
                                           public CFullDuplexIO,
                                           public CCommMessageHandler,
                                           public TransactionHost {
public:
    explicit CDetectDeviceAsyncIO(CDriverInstance* instance);

    // The link protocol probes are framed with, made by the plug-in over
    // this detector (as its port and its handler); the detector owns it.
    void SetCommProtocol(CommProtocol* protocol);
    CommProtocol* GetCommProtocol() const { return m_pProtocol.get(); }

    // What the sweep found, as generated configuration: the detector's root
    // folder, written into the detected configuration at the end.
    CGeneratedConfigFolder& GetGeneratedRoot() { return *m_pRoot; }
    // A line of the detection log from the module's message.
    void PrintResourceString(CZVModule const& module, unsigned int id, ...);

    // Detection slots.
    virtual bool BeginDetection();
    virtual bool SetupNextTransaction(DetectionContext& context) = 0;
    virtual int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) = 0;
    virtual void AddDetectedDevice(DetectionContext& context);
    virtual void EndDetection();

    // CFullDuplexIO, to the current port.
    void SetCommProtocolTimeout(CZVTimestamp const& when) override;
    void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                    IOTxFrameBuffer const* frame) override;
    // A line break on the current port (links that start with a break).
    void IOSendBreak(int duration) override;
    // CCommMessageHandler, on the port's thread.
    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override;
    void TxMessageFailed(int reason) override;
    void LogCommProtocolVA(std::string const& name, char const* format, va_list args) override
        __attribute__((format(printf, 3, 0)));
    // TransactionHost: probes log into the detection log.
    bool IsDriverLogLevelVerbose(int level) const override;
    void TransactionPrintLogVA(TagIdentification const& tag, int level, char const* format, va_list args) override
        __attribute__((format(printf, 4, 0)));

protected:
    ~CDetectDeviceAsyncIO() override;

    // The port of the candidate; false (logged) when it cannot be opened.
    bool OpenSerialPort(std::string const& device, std::string const& mode);
    bool AttachStreamSocket(int fd);
    bool AttachDatagramSocket(int fd);
    void ClosePort();
    // Probes the candidate until the plug-in has its answer; true when it
    // found a device.
    bool ProbeCandidate(DetectionContext& context);
    // Counts a candidate in the progress.
    void CountCandidate(std::string const& text);

private:
    // A new port of the name, opened by open, then started.
    bool OpenPort(std::string const& name, std::function<bool(CFdPort&)> const& open);
    bool StartPort();
    // Runs the context's transaction to its end.
    void RunTransaction(DetectionContext& context);

    std::unique_ptr<CommProtocol> m_pProtocol;
    std::unique_ptr<CFdPort> m_pPort;
    std::unique_ptr<CGeneratedConfigFolder> m_pRoot;
    unsigned int m_RequestNumber = 0;
    int m_Candidates = 0;

    // Frames received while a transaction runs, in arrival order: a device
    // may answer one request with several frames (an acknowledgement, then
    // the data), and the next arrives before the step that takes it starts.
    struct ReceivedFrame {
        std::vector<unsigned char> m_Bytes;
        int m_Protocol = 0;
    };
    std::mutex m_ReplyLock;
    std::condition_variable m_ReplyArrived;
    bool m_bCollecting = false;
    bool m_bSendFailed = false;
    std::deque<ReceivedFrame> m_Replies;
};
