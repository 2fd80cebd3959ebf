#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace lumaret::test {

// Creates (or extends) the SQLite database at path by running sql, a script of statements.
// Throws std::runtime_error with SQLite's message on failure.
void runSqlScript(const QString &path, const QString &sql);

// Runs sql once per row of values, binding each value in order (text, integer, real, blob or
// null as the QVariant holds), inside one transaction.
void insertRows(const QString &path, const QString &sql, const QList<QVariantList> &rows);

// Rows for one INSERT statement.
struct InsertBatch {
    QString sql;
    QList<QVariantList> rows;
};
// Runs the batches in order over one connection and one transaction.
void insertBatches(const QString &path, const QList<InsertBatch> &batches);

}  // namespace lumaret::test
