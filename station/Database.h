// SPDX-License-Identifier: GPL-3.0-or-later
// The station's SQLite file as its code uses it: prepared statements whose
// values are always bound (never written into SQL), a write transaction that
// takes its lock at once, and failures told in French with the file's path.
// Only the station's own sources include this header.
#pragma once

#include "JournalError.h"

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace navtex::station {

// « Journal des émissions « PATH » : WHAT : REASON. »
[[noreturn]] void FailDatabase(const std::string& path, const std::string& what, const std::string& reason);

// An SQLite result code as the operator reads it; `systemError` is the
// errno SQLite saw, when there was one (sqlite3_system_errno).
std::string SqliteReason(int code, int systemError = 0);

// One prepared statement; values are always bound, never written into SQL.
class Statement {
public:
    Statement(sqlite3* db, const std::string& path, const char* sql, const char* what)
        : m_db(db)
        , m_path(path)
        , m_what(what)
    {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            Fail(rc);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value)
    {
        Check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::string& value)
    {
        Check(sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
    Statement& Bind(int index, double value)
    {
        Check(sqlite3_bind_double(m_stmt, index, value));
        return *this;
    }
    Statement& BindNull(int index)
    {
        Check(sqlite3_bind_null(m_stmt, index));
        return *this;
    }

    // True while there is a row.
    bool Step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail(rc);
        return false;
    }
    void Run()
    {
        while (Step()) {
        }
    }

    sqlite3_stmt* Handle() { return m_stmt; }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double Real(int column) const { return sqlite3_column_double(m_stmt, column); }
    std::string Text(int column) const
    {
        const auto* text = sqlite3_column_text(m_stmt, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            Fail(rc);
    }
    [[noreturn]] void Fail(int rc) { FailDatabase(m_path, m_what, SqliteReason(rc, sqlite3_system_errno(m_db))); }

    sqlite3* m_db;
    const std::string& m_path;
    const char* m_what;
    sqlite3_stmt* m_stmt = nullptr;
};

// A transaction that takes the write lock at once, so that two writers
// never both read and then fail to upgrade; rolled back unless committed.
class WriteTransaction {
public:
    WriteTransaction(sqlite3* db, const std::string& path, const char* what)
        : m_db(db)
        , m_path(path)
        , m_what(what)
    {
        Statement(db, path, "BEGIN IMMEDIATE", what).Run();
    }
    ~WriteTransaction()
    {
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        Statement(m_db, m_path, "COMMIT", m_what).Run();
        m_done = true;
    }

private:
    sqlite3* m_db;
    const std::string& m_path;
    const char* m_what;
    bool m_done = false;
};

} // namespace navtex::station
