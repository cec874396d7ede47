/*
 * Cuts the part that a numeric range names out of a variant and stores it as this data value's
 * value. Arrays go through SelectElements, which copies the chosen elements in row-major order,
 * and byte strings through a substring; both turn their bounds into indexes with Clip. Success
 * leaves the status alone, while a refused range sets only the status and leaves the earlier value
 * in place.
 */
#include "OpcUADataValue.h"

#include "OpcUANumericRange.h"
#include "OpcUAStatusCodes.h"

#include <algorithm>

namespace {

using Dimension = OpcUANumericRange::Dimension;

// The first and one-past-last index that d selects of size elements; false
// when it starts past the end.
bool Clip(Dimension const& d, size_t size, size_t& first, size_t& end)
{
    // A start equal to size is already past the end, so an empty array or string refuses any
    // range.
    if (d.m_Low >= size)
        return false;
    first = d.m_Low;
    // The high bound is inclusive: 2 to 9 over 5 elements gives first 2 and end min(5, 10) = 5.
    end = std::min<size_t>(size, size_t(d.m_High) + 1);
    return true;
}

// The elements of a row-major array of the given dimensions that the
// ranges select, with the dimensions of the part; false when a range starts
// past the end of its dimension.
bool SelectElements(std::vector<OpcUAVariant> const& elements, std::vector<size_t> const& sizes,
                    std::vector<Dimension> const& ranges, std::vector<OpcUAVariant>& part,
                    std::vector<int32_t>& partSizes)
{
    size_t const n = sizes.size();
    std::vector<size_t> first(n), end(n), stride(n, 1);
    // Goes backwards because a stride is the product of the sizes after it: sizes 2, 3, 4 give
    // strides 12, 4, 1. Inserting at the front keeps partSizes in dimension order.
    for (size_t i = n; i-- > 0;) {
        if (!Clip(ranges[i], sizes[i], first[i], end[i]))
            return false;
        if (i + 1 < n)
            stride[i] = stride[i + 1] * sizes[i + 1];
        partSizes.insert(partSizes.begin(), static_cast<int32_t>(end[i] - first[i]));
    }
    std::vector<size_t> index(first);
    for (;;) {
        size_t offset = 0;
        for (size_t i = 0; i < n; ++i)
            offset += index[i] * stride[i];
        // The dimensions and the elements are separate data in the variant, so their product need
        // not match the element count.
        if (offset >= elements.size())
            return false;
        part.push_back(elements[offset]);
        size_t i = n;
        // Counts like an odometer, last dimension fastest: a dimension that reaches its end
        // returns to its first index and carries to the one before. When dimension 0 runs out as
        // well, the final decrement wraps i to size_t(-1), which ends the copy.
        while (i-- > 0) {
            if (++index[i] < end[i])
                break;
            index[i] = first[i];
        }
        if (i == size_t(-1))
            return true;
    }
}

} // namespace

uint32_t OpcUADataValue::SetValue(OpcUAVariant const& value, OpcUANumericRange const& range)
{
    if (range.IsEmpty()) {
        SetValue(value);
        return OpcUAStatusCode::Good;
    }
    std::vector<Dimension> const& ranges = range.GetDimensions();
    OpcUAVariant part;
    if (value.IsArray()) {
        std::vector<size_t> sizes;
        for (int32_t const d : value.GetArrayDimensions())
            sizes.push_back(d > 0 ? size_t(d) : 0);
        // An array without dimensions counts as one-dimensional.
        if (sizes.empty())
            sizes.push_back(value.GetArray().size());
        std::vector<OpcUAVariant> elements;
        std::vector<int32_t> partSizes;
        if (sizes.size() == ranges.size() &&
            SelectElements(value.GetArray(), sizes, ranges, elements, partSizes)) {
            if (partSizes.size() < 2)
                partSizes.clear();
            part.SetArray(value.GetType(), std::move(elements), std::move(partSizes));
            SetValue(part);
            return OpcUAStatusCode::Good;
        }
    } else if (value.GetType() == OpcUAVariant::TypeByteString && ranges.size() == 1) {
        size_t first = 0;
        size_t end = 0;
        if (Clip(ranges[0], value.GetString().size(), first, end)) {
            part.SetByteString(value.GetString().substr(first, end - first));
            SetValue(part);
            return OpcUAStatusCode::Good;
        }
    }
    SetStatus(OpcUAStatusCode::Bad_IndexRangeNoData);
    return OpcUAStatusCode::Bad_IndexRangeNoData;
}
