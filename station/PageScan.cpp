// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageScan.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace navtex::station {

namespace {

constexpr std::size_t FILE_HEADER = 100;
constexpr std::uint8_t LEAF_TABLE_PAGE = 0x0D;

std::uint32_t BigEndian(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A varint from `at`, not past `end`; nothing when it runs out.
std::optional<std::uint64_t> Varint(const std::string& b, std::size_t& at, std::size_t end)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(b[at++]);
        if (i == 8)
            return (v << 8) | byte;
        v = (v << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return v;
    }
    return v;
}

std::optional<std::size_t> SerialSize(std::uint64_t type)
{
    static constexpr std::size_t SIZES[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (type < 10)
        return SIZES[type];
    if (type < 12)
        return std::nullopt; // reserved
    return static_cast<std::size_t>((type - 12) / 2);
}

std::optional<RawValue> Decode(const std::string& b, std::size_t at, std::uint64_t type)
{
    RawValue v;
    if (type == 0)
        return v;
    if (type == 8 || type == 9) {
        v.kind = RawValue::Kind::Integer;
        v.integer = static_cast<std::int64_t>(type - 8);
        return v;
    }
    if (type >= 1 && type <= 6) {
        const std::size_t n = *SerialSize(type);
        std::uint64_t u = 0;
        for (std::size_t i = 0; i < n; ++i)
            u = (u << 8) | static_cast<std::uint8_t>(b[at + i]);
        // Sign-extended from its own width.
        const int unused = static_cast<int>(64 - 8 * n);
        v.kind = RawValue::Kind::Integer;
        v.integer = static_cast<std::int64_t>(u << unused) >> unused;
        return v;
    }
    if (type == 7) {
        std::uint64_t u = 0;
        for (std::size_t i = 0; i < 8; ++i)
            u = (u << 8) | static_cast<std::uint8_t>(b[at + i]);
        v.kind = RawValue::Kind::Real;
        std::memcpy(&v.real, &u, sizeof v.real);
        return v;
    }
    const std::size_t n = *SerialSize(type);
    v.kind = type % 2 == 0 ? RawValue::Kind::Blob : RawValue::Kind::Text;
    v.bytes = b.substr(at, n);
    return v;
}

// One cell of a leaf table page, whole on the page, or nothing.
std::optional<RawRow> Cell(const std::string& b, std::size_t at, std::size_t pageEnd, std::size_t usable)
{
    const auto payload = Varint(b, at, pageEnd);
    const auto rowid = Varint(b, at, pageEnd);
    // Longer than a page keeps locally: its end is on overflow pages.
    if (!payload || !rowid || *payload > usable - 35 || at + *payload > pageEnd)
        return std::nullopt;
    const std::size_t end = at + *payload;
    std::size_t header = at;
    const auto headerSize = Varint(b, header, end);
    if (!headerSize || *headerSize > *payload)
        return std::nullopt;
    const std::size_t headerEnd = at + *headerSize;
    std::size_t body = headerEnd;
    RawRow row;
    row.rowid = static_cast<std::int64_t>(*rowid);
    while (header < headerEnd) {
        const auto type = Varint(b, header, headerEnd);
        if (!type)
            return std::nullopt;
        const auto size = SerialSize(*type);
        if (!size || body + *size > end)
            return std::nullopt;
        const auto value = Decode(b, body, *type);
        if (!value)
            return std::nullopt;
        row.values.push_back(*value);
        body += *size;
    }
    if (body != end)
        return std::nullopt;
    return row;
}

} // namespace

std::vector<RawRow> ReadLeafRows(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < FILE_HEADER || b.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0)
        return {};
    std::size_t pageSize = BigEndian(b, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    const std::size_t reserved = static_cast<std::uint8_t>(b[20]);
    if (pageSize < 512 || reserved >= pageSize)
        return {};
    const std::size_t usable = pageSize - reserved;
    std::vector<RawRow> rows;
    for (std::size_t page = 0; (page + 1) * pageSize <= b.size(); ++page) {
        const std::size_t start = page * pageSize;
        const std::size_t header = page == 0 ? start + FILE_HEADER : start;
        if (static_cast<std::uint8_t>(b[header]) != LEAF_TABLE_PAGE)
            continue;
        const std::size_t cells = BigEndian(b, header + 3, 2);
        const std::size_t pageEnd = start + usable;
        for (std::size_t i = 0; i < cells; ++i) {
            const std::size_t pointer = header + 8 + 2 * i;
            if (pointer + 2 > pageEnd)
                break;
            const std::size_t at = start + BigEndian(b, pointer, 2);
            if (at <= header || at >= pageEnd)
                continue;
            if (auto row = Cell(b, at, pageEnd, usable))
                rows.push_back(std::move(*row));
        }
    }
    return rows;
}

const RawValue* RawRowView::At(int column) const
{
    const int stored = column < static_cast<int>(m_map.size()) ? m_map[static_cast<std::size_t>(column)] : column;
    if (stored < 0 || stored >= static_cast<int>(m_row.values.size()))
        return nullptr;
    return &m_row.values[static_cast<std::size_t>(stored)];
}

bool RawRowView::IsNull(int column) const
{
    if (column < static_cast<int>(m_map.size()) && m_map[static_cast<std::size_t>(column)] == ROWID)
        return false;
    const RawValue* v = At(column);
    if (!v)
        return !(column < static_cast<int>(m_defaults.size()) && m_defaults[static_cast<std::size_t>(column)]);
    return v->kind == RawValue::Kind::Null;
}

std::int64_t RawRowView::Int(int column) const
{
    if (column < static_cast<int>(m_map.size()) && m_map[static_cast<std::size_t>(column)] == ROWID)
        return m_row.rowid;
    const RawValue* v = At(column);
    if (!v)
        return column < static_cast<int>(m_defaults.size()) ? m_defaults[static_cast<std::size_t>(column)].value_or(0)
                                                             : 0;
    if (v->kind == RawValue::Kind::Integer)
        return v->integer;
    if (v->kind == RawValue::Kind::Real)
        return static_cast<std::int64_t>(v->real);
    return 0;
}

std::string RawRowView::Text(int column) const
{
    const RawValue* v = At(column);
    if (!v)
        return {};
    if (v->kind == RawValue::Kind::Text || v->kind == RawValue::Kind::Blob)
        return v->bytes;
    if (v->kind == RawValue::Kind::Integer)
        return std::to_string(v->integer);
    return {};
}

} // namespace navtex::station
