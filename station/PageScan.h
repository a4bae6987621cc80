// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a damaged station file read straight from its pages: when a
// table's root page (or another page above its rows) is damaged, SQLite
// can find none of the rows below it, though they are whole on their own
// pages. Every cell of every table leaf page that decodes whole is given
// here, with its row id, in the SQLite file format (sqlite.org/fileformat):
// what is lost is only what stood on the damaged pages themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navtex::station {

struct RawValue {
    enum class Kind { Null, Integer, Real, Text, Blob } kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // text or blob
};

struct RawRow {
    std::int64_t rowid = 0;
    std::vector<RawValue> values; // in the table's column order, as stored
};

// Every whole cell of the file's table leaf pages (rows too long for their
// page are left out). Nothing when the file cannot be read or its header
// is not SQLite's.
std::vector<RawRow> ReadLeafRows(const std::string& path);

// A row seen through the interface the journal reads a statement by, its
// columns mapped (`map[i]` the stored column of column i), and the
// defaults of columns added after it was written.
class RawRowView {
public:
    // In a map: the row id itself (an INTEGER PRIMARY KEY is stored so).
    static constexpr int ROWID = -2;

    RawRowView(const RawRow& row, std::vector<int> map, std::vector<std::optional<std::int64_t>> defaults = {})
        : m_row(row)
        , m_map(std::move(map))
        , m_defaults(std::move(defaults))
    {
    }
    bool IsNull(int column) const;
    std::int64_t Int(int column) const;
    std::string Text(int column) const;

private:
    const RawValue* At(int column) const;
    const RawRow& m_row;
    std::vector<int> m_map;
    std::vector<std::optional<std::int64_t>> m_defaults;
};

} // namespace navtex::station
