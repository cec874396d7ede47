#pragma once

// The data address of a symbolic Logix controller tag: a tag name with up to
// three array indexes, followed by any number of structure member steps that
// may each carry one index ("Line1_Motors[2,0].Status.Bits[3]"). Names hold
// letters, digits, underscores and colons (program-scoped names such as
// "Program:Main.Count") but no blanks.
//
// The address encodes as a CIP request path: ANSI extended symbol segments
// for the names and element segments for the indexes, either from the tag
// name or from a symbol instance id. Every encoder writes exactly as many
// 16-bit words as its size function gives; the caller's buffer must hold
// twice that many bytes.
#include "DataAddress.h"

#include <list>
#include <string>

class CParseContext;

class PROPERTY_MODEL_API DataAddressABLogixTag : public DataAddress {
public:
    static constexpr unsigned char MaxArrayIndexes = 3;
    // A name segment carries its length in one byte: longer names are
    // refused by the parser, and names set by code are encoded cut to it.
    static constexpr unsigned int MaxNameBytes = 255;

    class PROPERTY_MODEL_API ArrayIndex {
    public:
        ArrayIndex() = default;
        explicit ArrayIndex(unsigned int index) : m_Index(index) {}

        unsigned int GetIndex() const { return m_Index; }
        bool operator==(ArrayIndex const& other) const { return m_Index == other.m_Index; }
        bool operator!=(ArrayIndex const& other) const { return m_Index != other.m_Index; }

        // A decimal number that fits 32 bits; else the unexpected-token error
        // expecting "Array Index".
        bool ParseIndex(CParseContext& context);
        // The element segment of the index: its size in words and its bytes
        // (returns the byte count).
        unsigned int GetOperatorSymbolicAddressWords() const;
        unsigned int GetSymbolicAddress(unsigned char* buffer) const;

    private:
        unsigned int m_Index = 0;
    };

    // One ".Member" or ".Member[index]" step.
    class PROPERTY_MODEL_API PostFixOperator {
    public:
        PostFixOperator() = default;
        explicit PostFixOperator(std::string const& member) : m_StructMember(member) {}
        PostFixOperator(std::string const& member, unsigned int index)
            : m_StructMember(member), m_HasArray(1), m_ArrayIndex(index)
        {
        }
        PostFixOperator(PostFixOperator const&) = default;
        PostFixOperator(PostFixOperator&&) noexcept = default;
        PostFixOperator& operator=(PostFixOperator const&) = default;
        PostFixOperator& operator=(PostFixOperator&&) noexcept = default;

        std::string const& GetStructMember() const { return m_StructMember; }
        bool HasArray() const { return m_HasArray != 0; }
        ArrayIndex const& GetArrayIndex() const { return m_ArrayIndex; }
        // Names compare case-sensitively; the index counts only when present.
        bool operator!=(PostFixOperator const& other) const;

        // The member name after the '.', then an optional "[index]".
        bool ParseOperator(CParseContext& context);
        void PrintOperator(CTextOutput& out) const;
        unsigned int GetOperatorSymbolicAddressWords() const;
        unsigned int GetSymbolicAddress(unsigned char* buffer) const;

    private:
        std::string m_StructMember;
        unsigned char m_HasArray = 0;
        ArrayIndex m_ArrayIndex;
    };

    DataAddressABLogixTag() = default;
    DataAddressABLogixTag(DataAddressABLogixTag const&) = default;
    DataAddressABLogixTag& operator=(DataAddressABLogixTag const&) = default;
    ~DataAddressABLogixTag() override;

    std::string const& GetTagRef() const { return m_TagName; }
    unsigned char GetTagRefArrayIndexCount() const { return m_IndexCount; }
    // Index i (below 3) of the tag name; only the first GetTagRefArrayIndexCount() are used.
    ArrayIndex const& GetArrayIndex(unsigned char i) const { return m_Indexes[i < MaxArrayIndexes ? i : 0]; }
    std::list<PostFixOperator> const& GetPostfixOperators() const { return m_Operators; }

    // Parses with the messages discarded.
    bool ParseAddress(CTextInput& in) override;
    // Parses the whole input, logging the first fault to the context. The
    // address is not to be used after a failure.
    bool ParseAddress(CParseContext& context);
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

    void AddPostfixOperator(PostFixOperator const& op) { m_Operators.push_back(op); }
    void AppendStructOperator(std::string const& member) { m_Operators.emplace_back(member); }
    // Takes the other's name and indexes; the member steps stay as they are.
    void SetTagRef(DataAddressABLogixTag const* other);
    // True when other names the same tag element and its member steps begin
    // with all of this address's steps: reading this address reads other too.
    bool IsBaseAddressForRelativeAddress(DataAddressABLogixTag const* other) const;

    // The request path by name: its size in words, and its bytes (returns the
    // byte count, twice the word count).
    unsigned int GetSymbolicAddressSizeInWords() const;
    unsigned int GetSymbolicAddress(unsigned char* buffer) const;
    // The request path through the symbol object's instance instanceId
    // followed by the indexes and member steps.
    unsigned int GetSymbolicAddressSizeInWords(unsigned int instanceId) const;
    unsigned int GetSymbolicAddress(unsigned int instanceId, unsigned char* buffer) const;

    // A name segment: 0x91, the length, the bytes, a pad byte when the length
    // is odd. Returns the byte count.
    static unsigned int AddStringToTxFrame(std::string const& text, unsigned char* buffer);
    static unsigned int GetStringLengthInWords(std::string const& text);
    // A logical segment of the given type (0x28 element, 0x24 instance) in its
    // 8-, 16- or 32-bit form. Returns the byte count.
    static unsigned int AddIntegerToTxFrame(unsigned int value, unsigned char segmentType, unsigned char* buffer);
    static unsigned int GetIntegerLengthInWords(unsigned int value);

private:
    unsigned int GetElementAndMemberWords() const;
    unsigned int AddElementsAndMembers(unsigned char* buffer) const;

    std::string m_TagName;
    unsigned char m_IndexCount = 0;
    ArrayIndex m_Indexes[MaxArrayIndexes];
    std::list<PostFixOperator> m_Operators;
};
