#!/usr/bin/env python3
"""Writes the typed catalogue accessors from app/l10n/catalogue_keys.txt.

Usage: generate_l10n_accessors.py KEYS_FILE OUT_DIR

Each line of the keys file is a key name followed by its parameters in call order, each written
name:type with type text, int (plain digits) or grouped (the language's grouped number format).
Blank lines and lines starting with # are ignored. Three files are written into OUT_DIR:
catalogue_keys.h (the key enum and the key table), app_localizations_accessors.inc (the accessor
declarations, included inside AppLocalizations) and app_localizations_accessors.cpp (their bodies).
"""
import os
import re
import sys

TYPES = {"text": ("ParamType::Text", "const QString &"),
         "int": ("ParamType::Int", "int "),
         "grouped": ("ParamType::GroupedInt", "int ")}
CPP_KEYWORDS = {"default", "new", "delete", "class", "int", "char", "template", "this", "operator",
                "namespace", "register", "union", "struct", "switch", "case", "do", "for", "while",
                "if", "else", "return", "auto", "const", "signals", "slots", "emit"}
NAME = re.compile(r"^[a-z][A-Za-z0-9]*$")


def fail(path, line_no, what):
    sys.exit(f"{path}:{line_no}: {what}")


def read_keys(path):
    keys, seen = [], set()
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, *params = line.split()
            if not NAME.match(name) or name in seen:
                fail(path, line_no, f"bad or repeated key name {name!r}")
            seen.add(name)
            parsed = []
            for p in params:
                pname, _, ptype = p.partition(":")
                if not NAME.match(pname) or ptype not in TYPES or pname in CPP_KEYWORDS:
                    fail(path, line_no, f"bad parameter {p!r}")
                if pname in (q for q, _ in parsed):
                    fail(path, line_no, f"repeated parameter {pname!r}")
                parsed.append((pname, ptype))
            keys.append((name, parsed))
    return keys


def keys_header(keys):
    enum = "\n".join(f"    {name}," for name, _ in keys)
    return f"""// Generated from catalogue_keys.txt by generate_l10n_accessors.py. Do not edit.
#pragma once

#include "l10n/message_format.h"

#include <QList>
#include <QString>

#include <vector>

namespace lumaret {{

enum class CatalogueKey : int {{
{enum}
}};

inline constexpr int kCatalogueKeyCount = {len(keys)};

struct CatalogueKeySpec {{
    QString name;
    QList<ParamSpec> params;
}};

// Every key in declaration order, indexed by CatalogueKey.
const std::vector<CatalogueKeySpec> &catalogueKeys();

}}  // namespace lumaret
"""


def signature(name, params):
    args = ", ".join(f"{TYPES[t][1]}{p}" for p, t in params)
    return f"QString {name}({args}) const"


def accessors_inc(keys):
    lines = ["// Generated from catalogue_keys.txt by generate_l10n_accessors.py. Do not edit.",
             "// Included inside the declaration of AppLocalizations."]
    lines += [f"{signature(n, p)};" for n, p in keys]
    return "\n".join(lines) + "\n"


def accessors_cpp(keys):
    out = ["// Generated from catalogue_keys.txt by generate_l10n_accessors.py. Do not edit.",
           '#include "l10n/app_localizations.h"', "", "namespace lumaret {", "",
           "const std::vector<CatalogueKeySpec> &catalogueKeys()", "{",
           "    static const std::vector<CatalogueKeySpec> keys = {"]
    for name, params in keys:
        specs = ", ".join(f'{{QStringLiteral("{p}"), {TYPES[t][0]}}}' for p, t in params)
        out.append(f'        {{QStringLiteral("{name}"), {{{specs}}}}},')
    out += ["    };", "    return keys;", "}", ""]
    for name, params in keys:
        out.append(f"QString AppLocalizations::{name}({', '.join(f'{TYPES[t][1]}{p}' for p, t in params)}) const")
        if params:
            values = ", ".join(f"MessageValue({p})" for p, _ in params)
            out.append(f"{{\n    return format(CatalogueKey::{name}, {{{values}}});\n}}\n")
        else:
            out.append(f"{{\n    return plain(CatalogueKey::{name});\n}}\n")
    out.append("}  // namespace lumaret")
    return "\n".join(out) + "\n"


def write(path, content):
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    keys = read_keys(sys.argv[1])
    out_dir = sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, "catalogue_keys.h"), keys_header(keys))
    write(os.path.join(out_dir, "app_localizations_accessors.inc"), accessors_inc(keys))
    write(os.path.join(out_dir, "app_localizations_accessors.cpp"), accessors_cpp(keys))


if __name__ == "__main__":
    main()
