/*
 * Finds a library's strings, bitmaps and data files in constant tables, first by language and then
 * by id, and copies, converts or formats what it finds. The Load and Format methods go through the
 * FindResource methods, which share one language fall-back and one binary search. Lookups change
 * nothing in the module, and the pointers they return lead straight into the tables, so they are
 * valid as long as the tables are.
 */
#include "ZVModule.h"

#include <cstring>

#include "ZVLocale.h"
#include "ZVString.h"
#include "ZVUtf8.h"

namespace {

constexpr int g_EnglishUS = 1033;
// Texts longer than this are cut before formatting.
constexpr unsigned g_FormatBufferSize = 256;

// Binary search of an entry array sorted by ascending m_Id.
template <typename Entry>
Entry const* FindById(Entry const* entries, uint32_t count, unsigned id)
{
    // A null table counts as empty, whatever its count says.
    if (entries == nullptr)
        return nullptr;
    uint32_t low = 0;
    uint32_t high = count;
    // If the id is present, its entry lies in [low, high). With ids 10, 20, 30 and a search for
    // 30, mid is 1 and 20 is too small, so low becomes 2 and the next mid hits. An unsorted table
    // would make entries unfindable.
    while (low < high) {
        // Written this way because low + high could overflow for very large counts.
        uint32_t mid = low + (high - low) / 2;
        if (entries[mid].m_Id == id)
            return &entries[mid];
        if (entries[mid].m_Id < id)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

// The language fall-back shared by strings, bitmaps and data files: the exact
// id, the primary language with its default sub-language, then en-US. Each
// step is tried in turn while the entry has not been found.
template <typename Entry, typename Finder>
Entry const* FindWithFallback(CZVModule const& module, CZVLocale const& locale, Finder find)
{
    int const id = locale.GetLanguageId();
    // The low 10 bits are the primary language and 0x400 is the default sub-language: 3079 (0xC07,
    // German in Austria) gives 0x407, which is 1031, German in Germany. For 1033 all three steps
    // are the same, so a missing id is merely looked up three times.
    int const steps[3] = {id, (id & 0x3FF) | 0x400, g_EnglishUS};
    for (int languageId : steps) {
        if (CZVModule::ResourceLanguage const* language = module.FindResourceLanguage(languageId)) {
            if (Entry const* entry = find(*language))
                return entry;
        }
    }
    return nullptr;
}

} // namespace

CZVModule::ResourceString const* CZVModule::ResourceLanguage::FindString(unsigned id) const
{
    return FindById(m_pStrings, m_StringCount, id);
}

CZVModule::ResourceBitmap const* CZVModule::ResourceLanguage::FindBitmap(unsigned id) const
{
    return FindById(m_pBitmaps, m_BitmapCount, id);
}

CZVModule::ResourceDataFile const* CZVModule::ResourceLanguage::FindDataFile(unsigned id) const
{
    return FindById(m_pDataFiles, m_DataFileCount, id);
}

CZVModule::ResourceLanguage const* CZVModule::ResourceData::FindResourceLanguage(int id) const
{
    if (m_pLanguages == nullptr)
        return nullptr;
    // The languages need no order; if an id appears twice, the first one wins.
    for (int32_t i = 0; i < m_LanguageCount; ++i) {
        if (m_pLanguages[i].m_LanguageId == id)
            return &m_pLanguages[i];
    }
    return nullptr;
}

CZVModule::ResourceLanguage const* CZVModule::FindResourceLanguage(int id) const
{
    return m_pResourceData ? m_pResourceData->FindResourceLanguage(id) : nullptr;
}

CZVModule::ResourceString const* CZVModule::FindResourceString(CZVLocale const& locale, unsigned id) const
{
    return FindWithFallback<ResourceString>(*this, locale,
                                            [id](ResourceLanguage const& l) { return l.FindString(id); });
}

CZVModule::ResourceBitmap const* CZVModule::FindResourceBitmap(CZVLocale const& locale, unsigned id) const
{
    return FindWithFallback<ResourceBitmap>(*this, locale,
                                            [id](ResourceLanguage const& l) { return l.FindBitmap(id); });
}

CZVModule::ResourceDataFile const* CZVModule::FindResourceDataFile(CZVLocale const& locale, unsigned id) const
{
    return FindWithFallback<ResourceDataFile>(*this, locale,
                                              [id](ResourceLanguage const& l) { return l.FindDataFile(id); });
}

unsigned CZVModule::LoadResourceString(CZVLocale const& locale, unsigned id, char* buf, unsigned size) const
{
    ResourceString const* entry = FindResourceString(locale, id);
    if (entry == nullptr || entry->m_pText == nullptr)
        return 0;
    // A null buf or a size of 0 copies nothing, so such a call just asks for the length.
    if (buf != nullptr && size > 0)
        zv_strcpy(buf, size, entry->m_pText);
    // The full length, not the copied one: a result of size or more tells the caller that the text
    // was cut.
    return static_cast<unsigned>(std::strlen(entry->m_pText));
}

bool CZVModule::LoadResourceString(CZVLocale const& locale, unsigned id, std::string& text) const
{
    text.clear();
    ResourceString const* entry = FindResourceString(locale, id);
    if (entry == nullptr || entry->m_pText == nullptr)
        return false;
    // An entry with an empty text leaves the same empty string as a missing one; the return value
    // tells them apart.
    text = entry->m_pText;
    return true;
}

unsigned CZVModule::LoadResourceStringToVMString(CZVLocale const& locale, unsigned id, uint16_t* buf,
                                                 unsigned units) const
{
    ResourceString const* entry = FindResourceString(locale, id);
    // Unlike LoadResourceString, a null buf gives 0 here and not the length.
    if (entry == nullptr || entry->m_pText == nullptr || buf == nullptr)
        return 0;
    auto const* text = reinterpret_cast<uint8_t const*>(entry->m_pText);
    return zv_utf16_from_utf8(text, static_cast<unsigned>(std::strlen(entry->m_pText)), buf, units);
}

unsigned CZVModule::FormatResourceStringVA(CZVLocale const& locale, char* buf, unsigned size, unsigned id,
                                           va_list args) const
{
    char format[g_FormatBufferSize];
    // The resource text itself becomes the printf format, so the arguments must fit its
    // conversions in whichever language the fall-back finds. The length returned may exceed the
    // buffer: a text of 300 bytes returns 300 while format holds its first 255.
    if (LoadResourceString(locale, id, format, sizeof format) != 0 && format[0] != 0)
        return zv_vsprintf_with_elipsis(buf, size, format, args);
    return zv_sprintf_with_elipsis(buf, size, "Resource string %u not found!", id);
}

unsigned CZVModule::FormatResourceString(CZVLocale const& locale, char* buf, unsigned size, unsigned id, ...) const
{
    va_list args;
    va_start(args, id);
    unsigned result = FormatResourceStringVA(locale, buf, size, id, args);
    va_end(args);
    return result;
}

void CZVModule::FormatResourceString(CZVLocale const& locale, std::string& out, unsigned id, ...) const
{
    // The formatted result shares this limit: at most 255 bytes and the terminator reach out.
    char buf[g_FormatBufferSize];
    va_list args;
    va_start(args, id);
    unsigned result = FormatResourceStringVA(locale, buf, sizeof buf, id, args);
    va_end(args);
    // An encoding error leaves the buffer as the formatter left it; give an
    // empty text rather than undefined bytes.
    if (result == ZV_SPRINTF_ENCODING_ERROR)
        out.clear();
    else
        out = buf;
}

bool CZVModule::LoadResourceBitmap(CZVLocale const& locale, unsigned id, ZV_BITMAP& bitmap) const
{
    ResourceBitmap const* entry = FindResourceBitmap(locale, id);
    if (entry == nullptr)
        return false;
    // Both arrays are six 32-bit words, so 24 bytes are copied; changing the size of one means
    // changing the other.
    std::memcpy(bitmap.m_Words, entry->m_Words, sizeof bitmap.m_Words);
    return true;
}

bool CZVModule::LoadResourceDataFile(CZVLocale const& locale, unsigned id, ZV_DATA& data) const
{
    ResourceDataFile const* entry = FindResourceDataFile(locale, id);
    if (entry == nullptr)
        return false;
    data.m_Size = entry->m_Size;
    // The pointer is copied, not the bytes: the caller reads the table's own data and must not
    // free it.
    data.m_pData = entry->m_pData;
    return true;
}
