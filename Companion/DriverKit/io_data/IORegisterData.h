#pragma once

// The image of a run of a device's registers: a start address, a count and
// the words (or bytes) last read from the device, with the reads of the
// items inside it.
//
// Read types (PLCReadType): 1 bytes, 2 words, 3 words or, for a bit address,
// bits packed 16 to a word from bit 0. An item's place in the image is its
// bit offset from the start address, so a register with a bit number reads
// that bit of the word and a coil reads its bit of the packed words.
// Multi-register values are high word first unless SetBigEndian(false);
// in a byte image, high byte first unless SetBigEndian(false). Texts hold
// two characters a word, high byte first, up to the first NUL.
#include "DriverKitExport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DataAddressRegs;

class DRIVERKIT_API CIORegisterData {
public:
    // Codes of reads that find no value (the data point's configuration
    // error, except ErrorNotRead).
    static constexpr int ErrorOutsideBlock = 20;   // the item lies (partly) outside the image
    static constexpr int ErrorOtherArea = 21;      // another address type or memory area
    static constexpr int ErrorNotRead = 22;        // nothing read yet

    CIORegisterData();
    ~CIORegisterData();
    CIORegisterData(CIORegisterData const&) = delete;
    CIORegisterData& operator=(CIORegisterData const&) = delete;
    CIORegisterData(CIORegisterData&&) noexcept;
    CIORegisterData& operator=(CIORegisterData&&) noexcept;
    // Exchanges two images without making or freeing anything.
    void Swap(CIORegisterData& other) noexcept
    {
        m_pAddress.swap(other.m_pAddress);
        std::swap(m_Count, other.m_Count);
        std::swap(m_ReadType, other.m_ReadType);
        std::swap(m_bBigEndian, other.m_bBigEndian);
        std::swap(m_bHasData, other.m_bHasData);
        std::swap(m_pBuffer, other.m_pBuffer);
        m_Own.swap(other.m_Own);
    }

    // The image over a buffer the caller keeps (null: one of its own), of
    // count units of the read type at the address; the buffer must hold
    // GetBufferSize() bytes. The image is empty (not read) until Store*.
    void SetExternalBuffer(DataAddressRegs const& address, unsigned int count, int readType, void* buffer);
    // The image at the same address over count units of the read type, with
    // a buffer of its own; empty (not read) until Store*.
    void ResetCount(unsigned int count, int readType);
    void SetBigEndian(bool bigEndian) { m_bBigEndian = bigEndian; }
    bool IsBigEndian() const { return m_bBigEndian; }

    DataAddressRegs const* GetAddress() const { return m_pAddress.get(); }
    unsigned int GetCount() const { return m_Count; }
    int GetReadType() const { return m_ReadType; }
    unsigned int GetBufferSize() const;
    // Bits the image covers.
    uint64_t GetSizeInBits() const;
    bool HasData() const { return m_bHasData; }
    void SetHasData(bool hasData) { m_bHasData = hasData; }

    // The item's bit offset in the image when it lies inside (bits long);
    // else ErrorOutsideBlock or ErrorOtherArea.
    int Locate(DataAddressRegs const& item, unsigned int bits, uint64_t& offset) const;
    // bits (1-64) of the item as a number; 0 or an error code.
    int Read(DataAddressRegs const& item, unsigned int bits, uint64_t& raw) const;
    // A text of at most bytes bytes; 0 or an error code.
    int ReadText(DataAddressRegs const& item, unsigned int bytes, std::string& text) const;

    // What a read delivered, from word (byte) first on; the image has data.
    void StoreWords(unsigned int first, uint16_t const* words, size_t count);
    void StoreBytes(unsigned int first, uint8_t const* bytes, size_t count);
    uint16_t const* GetWords() const { return static_cast<uint16_t const*>(m_pBuffer); }
    uint8_t const* GetBytes() const { return static_cast<uint8_t const*>(m_pBuffer); }

private:
    bool IsByteImage() const { return m_ReadType == 1; }
    void MakeOwnBuffer();
    bool Bit(uint64_t offset) const;
    uint64_t Unit(uint64_t index) const;

    std::unique_ptr<DataAddressRegs> m_pAddress;
    unsigned int m_Count = 0;
    int m_ReadType = 2;
    bool m_bBigEndian = true;
    bool m_bHasData = false;
    void* m_pBuffer = nullptr;
    std::vector<uint8_t> m_Own;
};
