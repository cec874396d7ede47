#pragma once

// One ready-made way to bind a tag to a graphic element (a text, a shape, an
// embedded graphic or trend): a named list of (graphic property, binding
// text) pairs that the client evaluates.
#include "CommonModelExport.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

enum BindingType : uint8_t {
    BindingTypeText = 1,
    BindingTypeShape = 2,
    BindingTypeEmbeddedGraphic = 3,
    BindingTypeEmbeddedTrend = 4,
};

class COMMON_MODEL_API CTagGraphicBindingOption {
public:
    struct PropertyBinding {
        std::string m_Property; // the graphic property's name
        std::string m_Binding;  // expression or reference text
    };

    // Bytes a binding text is formatted into (cut with an ellipsis).
    static constexpr unsigned MaxBindingTextBytes = 512;
    static constexpr uint32_t DefaultTextLength = 24;

    CTagGraphicBindingOption() = default;
    // The name is the first nameLength bytes of name.
    CTagGraphicBindingOption(char const* name, unsigned nameLength, BindingType type);
    CTagGraphicBindingOption(CTagGraphicBindingOption const&) = default;
    CTagGraphicBindingOption& operator=(CTagGraphicBindingOption const&) = default;

    std::string const& GetName() const { return m_Name; }
    BindingType GetBindingType() const { return m_Type; }
    uint32_t GetEstimatedTextLength() const { return m_EstimatedTextLength; }
    std::vector<PropertyBinding> const& GetPropertyBindings() const { return m_Bindings; }

    // Characters a Text option reserves for the bound text.
    void SetEstimatedTextLength(unsigned length) { m_EstimatedTextLength = length; }
    // Appends a binding whose text is format formatted with printf rules.
    void AddPropertyBinding(char const* property, char const* format, ...) __attribute__((format(printf, 3, 4)));

    // Name, u8 type, u32 text length (Text options only), u32 count and the
    // (property, binding) string pairs.
    void SaveGraphicBindingOption(CBinaryOutput& out) const;
    // Reads the same, appending the bindings.
    void LoadGraphicBindingOption(CBinaryInput& in);
    // "<name> (<type>):", then one line "\t<property> := <binding>" each.
    void PrintGraphicBindingOption(CTextOutput& out) const;

    // "Text", "Shape", "EmbeddedGraphic", "EmbeddedTrend", else "Unkown".
    static char const* GetBindingTypeName(unsigned type);

private:
    std::string m_Name;
    BindingType m_Type = static_cast<BindingType>(0);
    uint32_t m_EstimatedTextLength = DefaultTextLength;
    std::vector<PropertyBinding> m_Bindings;
};
