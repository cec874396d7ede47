#pragma once

// A property whose value is the index of one of a fixed list of options; the
// editor shows the option texts, which are messages of the owning type's
// module in the editor's language.
//
// The constructors take the common head, one of the value parts of the base
// (an ElementaryType, whose zero value is the default, or a CValue default),
// then the option count and that many option message ids as further unsigned
// int arguments. The flags are used unchanged. At most MaxOptions options: a
// registration with more throws std::length_error while the library loads.
#include "ZVObjPropertyType.h"

#include <cstdarg>

class PROPERTY_MODEL_API CZVObjPropertyTypeEnum : public CZVObjPropertyType {
public:
    static constexpr int MaxOptions = 32;
    // The longest option text read, terminator included.
    static constexpr int MaxOptionTextSize = 80;

    CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                           unsigned int descriptionId, unsigned int flags, ElementaryType type, int count, ...);
    CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                           unsigned int descriptionId, char const* helpLink, unsigned int flags, ElementaryType type,
                           int count, ...);
    CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                           unsigned int descriptionId, char const* helpLink, unsigned int flags,
                           char const* enableExpression, ElementaryType type, int count, ...);
    CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                           unsigned int descriptionId, unsigned int flags, char const* enableExpression,
                           ElementaryType type, int count, ...);
    CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                           unsigned int descriptionId, unsigned int flags, CValue const& defaultValue, int count, ...);
    CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                           unsigned int descriptionId, unsigned int flags, char const* enableExpression,
                           CValue const& defaultValue, int count, ...);
    ~CZVObjPropertyTypeEnum() override;

    int GetOptionCount() const { return m_OptionCount; }
    unsigned int const* GetOptionIds() const { return m_OptionIds; }

    // The text of option index in the locale's language into text when
    // 0 <= index < count and the text is not empty; otherwise text is left
    // as it was.
    void LookupOptionString(CZVLocale const& locale, int index, std::string& text) const;
    // The index of the first option whose text equals text ignoring case;
    // false, index unchanged, when none does.
    bool LookupOptionIndex(CZVLocale const& locale, char const* text, int& index) const;

    // Field type 2 with the base's fields and description, then the option
    // texts in the locale's language.
    std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale, unsigned int version,
                                                           CZVObject const* object) const override;

private:
    // Throws std::length_error for a count outside 0..MaxOptions; gives name,
    // so that the check runs before the base registers the property type.
    static char const* CheckOptionCount(char const* name, int count);
    void ReadOptionIds(int count, va_list ids);

    int m_OptionCount = 0;
    unsigned int m_OptionIds[MaxOptions] = {};
};
