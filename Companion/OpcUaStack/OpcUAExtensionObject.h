#pragma once

// An ExtensionObject of the binary encoding: the node id of the body's
// encoding, an encoding byte (0 no body, 1 binary, 2 XML) and the body as a
// byte string. A binary body of a structure this library knows is decoded
// into its OpcUAType; any other body is kept as it came, so that it is
// written back byte for byte.
#include "OpcUANodeId.h"

#include <cstddef>
#include <memory>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class OpcUAType;

// A body (an OpcUAType) that knows the length of its binary encoding without
// making it: an extension object writes the length and then the body straight
// to its output, not through a copy of the body's bytes. For bodies of many
// megabytes.
class OPCUA_STACK_API OpcUAKnownSizeBody {
public:
    virtual ~OpcUAKnownSizeBody() = default;
    virtual size_t GetBinaryEncodingSize() const = 0;
};

class OPCUA_STACK_API OpcUAExtensionObject {
public:
    static constexpr uint32_t UADataType = 22;

    enum Encoding : uint8_t { NoBody = 0, BinaryBody = 1, XmlBody = 2 };

    OpcUAExtensionObject() = default;
    // An object holding a copy of the structure, with its binary encoding id.
    explicit OpcUAExtensionObject(OpcUAType const& body) { SetBody(body); }

    OpcUANodeId const& GetTypeId() const { return m_TypeId; }
    Encoding GetEncoding() const { return m_Encoding; }
    // True when the type id is that binary encoding id, or the decoded body
    // is of that data type.
    bool IsDataType(uint32_t id) const;
    // The decoded body, or null for an empty or opaque one.
    OpcUAType const* GetBody() const { return m_Body.get(); }
    template <class T>
    T const* GetBodyAs() const
    {
        return dynamic_cast<T const*>(m_Body.get());
    }
    // The body bytes of an opaque object.
    std::string const& GetOpaqueBody() const { return m_OpaqueBody; }

    void SetBody(OpcUAType const& body);
    // The same without a copy: the object keeps the structure.
    void SetBody(std::unique_ptr<OpcUAType> body);
    void SetOpaqueBody(OpcUANodeId typeId, Encoding encoding, std::string body);
    void Clear();

    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;

    // Equal type ids, encodings and body bytes.
    bool operator==(OpcUAExtensionObject const& other) const;

private:
    OpcUANodeId m_TypeId;
    Encoding m_Encoding = NoBody;
    std::shared_ptr<OpcUAType const> m_Body;
    std::string m_OpaqueBody;
};
