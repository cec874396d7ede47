#pragma once

// File transfer with an outstation: one transaction carries one file from
// open to close with the file objects of group 70. DNP3TransFile runs the
// steps (open, transfer, close, abort); DNP3TransFileWrite and
// DNP3TransFileRead add the direction.
#include "DNP3Trans.h"

#include <cstdint>
#include <string>
#include <vector>

class CDriverTaskClock;
class TaskQueueReqTagCommand;

class DNP3TransFile : public DNP3Trans {
public:
    enum Step { StepOpen = 0, StepTransfer, StepClose, StepAbort, StepDone, StepEnded };
    // The largest data block that fits one file transport object (its
    // 16-bit size covers handle, block number and data).
    static constexpr uint32_t MaxTransportData = 0xFFFF - 8;
    static constexpr uint32_t LastBlockFlag = 0x80000000u;

    DNP3TransFile(TransactionHost& host, TagIdentification const& tag, uint16_t address, std::string const& fileName,
                  TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    void OnFileCommandStatus(int group, int variation, unsigned char count,
                             DNP3FileCommandStatus const* items) override;
    void OnFileTransport(int group, int variation, unsigned char count, DNP3FileTransport const* items) override;
    void OnFileTransportStatus(int group, int variation, unsigned char count,
                               DNP3FileTransportStatus const* items) override;
    // A parse problem fails the transfer and ends it.
    void OnUnsupportedFeature(unsigned int offset, char const* text) override;

    // The outstation granted the open: handle and block size are kept.
    virtual void OnFileOpen(DNP3FileCommandStatus const* status);
    // A block of data in the transfer step. The base: unexpected, abort.
    virtual void OnFileTransfer(DNP3FileTransport const* transport);
    // The outstation's answer to a block in the transfer step.
    virtual void OnFileTransferStatus(DNP3FileTransportStatus const* status) = 0;
    virtual void BuildFileOpenRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    virtual void BuildFileTransportRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;

    int GetStep() const { return m_Step; }
    std::string const& GetFileName() const { return m_FileName; }
    uint32_t GetFileHandle() const { return m_FileHandle; }
    uint32_t GetMaximumBlockSize() const { return m_MaximumBlockSize; }

protected:
    // One 70/3 object (qualifier 0x5B) of an open request with this file's name.
    void PutFileCommand(IOTxFrameBuffer& frame, uint64_t creationTimeMs, uint16_t permissions, uint32_t fileSize,
                        uint16_t mode) const;
    // One 70/5 object header and fixed fields for a block of dataLength bytes.
    void PutFileTransportHeader(IOTxFrameBuffer& frame, uint32_t blockNumber, uint32_t dataLength) const;
    // Goes to the abort step, or ends when the abort itself went wrong.
    void GoToAbort();
    bool IsVerbose() const;

    std::string m_FileName;
    int m_Step = StepOpen;
    bool m_bFileObjectSeen = false;
    uint32_t m_FileHandle = 0;
    uint32_t m_MaximumBlockSize = 0;
    // The request number of this run: the request id of the file commands.
    uint16_t m_RequestId = 0;

private:
    void PutCloseOrAbort(IOTxFrameBuffer& frame) const;
};

// Writes a file to the outstation.
class DNP3TransFileWrite : public DNP3TransFile {
public:
    // clock: where the creation time comes from (the system's by default).
    DNP3TransFileWrite(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                       std::string const& fileName, std::vector<unsigned char> data, bool activateAfterWrite,
                       TaskQueueReq* request = nullptr, CDriverTaskClock const* clock = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    void OnFileOpen(DNP3FileCommandStatus const* status) override;
    void OnFileTransferStatus(DNP3FileTransportStatus const* status) override;
    void BuildFileOpenRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFileTransportRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;

    bool GetActivateAfterWrite() const { return m_bActivateAfterWrite; }
    uint32_t GetBytesSent() const { return m_BytesSent; }
    uint64_t GetCreationTime() const { return m_CreationTimeMs; }

private:
    uint64_t m_CreationTimeMs = 0;
    std::vector<unsigned char> m_Data;
    bool m_bActivateAfterWrite;
    uint32_t m_BytesSent = 0;
    uint32_t m_BlockNumber = 0;
    uint32_t m_BlockLength = 0;
};

// Reads a file from the outstation; the command receives the content as an
// array of BYTE in its output argument.
class DNP3TransFileRead : public DNP3TransFile {
public:
    // The largest file read (the outstation announces the size at open).
    static constexpr uint32_t MaxFileSize = 16u * 1024 * 1024;

    DNP3TransFileRead(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                      std::string const& fileName, TaskQueueReqTagCommand* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void OnFileOpen(DNP3FileCommandStatus const* status) override;
    void OnFileTransfer(DNP3FileTransport const* transport) override;
    void OnFileTransferStatus(DNP3FileTransportStatus const* status) override;
    void BuildFileOpenRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFileTransportRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;

    uint32_t GetFileSize() const { return m_FileSize; }
    std::vector<unsigned char> const& GetReceived() const { return m_Buffer; }

private:
    TaskQueueReqTagCommand* m_pCommand;
    uint32_t m_BlockNumber = 0;
    uint32_t m_FileSize = 0;
    std::vector<unsigned char> m_Buffer;
};
