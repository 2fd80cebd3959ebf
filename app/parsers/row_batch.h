#pragma once

#include "services/base/sqlite_db.h"

#include <QByteArray>
#include <QVariant>

#include <vector>

namespace lumaret {

// A block of result rows copied out of a statement into one buffer, so that the thread stepping
// SQLite allocates almost nothing per row and other threads can turn the rows into records.
// Cells keep their storage class; text and blobs live in a shared byte arena.
class RowBatch final {
public:
    // columns: the statement's column indexes to keep, in the order the accessors number them.
    explicit RowBatch(std::vector<int> columns) : _columns(std::move(columns)) {}

    void capture(const SqlStatement &st);
    // Drops the rows, keeping the room they took for the next ones.
    void clear()
    {
        _cells.clear();
        _arena.resize(0);
    }
    qsizetype size() const { return qsizetype(_cells.size() / _columns.size()); }

    SqlStatement::Type type(qsizetype row, int c) const { return cell(row, c).type; }
    bool isNull(qsizetype row, int c) const { return type(row, c) == SqlStatement::Type::Null; }
    qint64 integer(qsizetype row, int c) const;
    double real(qsizetype row, int c) const;
    QByteArrayView bytes(qsizetype row, int c) const;  // text (UTF-8) or blob bytes
    // The cell as SqlStatement::value gives it.
    QVariant value(qsizetype row, int c) const;
    // Plain text form: "" for null, decimal for integers, UTF-8 for text and blobs.
    QString text(qsizetype row, int c) const;
    // Whether the cell holds the number 1.
    bool isOne(qsizetype row, int c) const;

private:
    struct Cell {
        SqlStatement::Type type = SqlStatement::Type::Null;
        qint32 length = 0;  // text and blobs
        union {
            qint64 integer = 0;
            double real;
            qint64 offset;  // text and blobs: where the bytes start in the arena
        };
    };
    const Cell &cell(qsizetype row, int c) const { return _cells[size_t(row) * _columns.size() + size_t(c)]; }

    std::vector<int> _columns;
    std::vector<Cell> _cells;
    QByteArray _arena;
};

}  // namespace lumaret
