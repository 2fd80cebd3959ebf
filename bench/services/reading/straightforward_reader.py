#!/usr/bin/env python3
"""A straightforward reader, for comparison with the app's: the same queries on the same
databases, run one after the other with Python's sqlite3 module, every row made a dict.

Usage: straightforward_reader.py QUERIES_JSON
QUERIES_JSON is what `bench_read_backup --queries BACKUP` prints: a list of {"path", "sql"}.
Prints "milliseconds 0 0 rows", as the benchmark's own measuring children do.
"""
import json
import pathlib
import sqlite3
import sys
import time


def read_all(queries):
    records = []
    for query in queries:
        uri = pathlib.Path(query["path"]).absolute().as_uri() + "?mode=ro&immutable=1"
        connection = sqlite3.connect(uri, uri=True)
        try:
            cursor = connection.execute(query["sql"])
            names = [column[0] for column in cursor.description]
            for row in cursor:
                records.append(dict(zip(names, row)))
        finally:
            connection.close()
    return records


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        queries = json.load(f)
    start = time.perf_counter()
    records = read_all(queries)
    elapsed = (time.perf_counter() - start) * 1000
    print(f"{elapsed:.0f} 0 0 {len(records)}")


if __name__ == "__main__":
    main()
