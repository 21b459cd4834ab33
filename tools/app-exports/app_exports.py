#!/usr/bin/env python3
"""Writes the linker version script of the program's App library.

The App library the tests link exports every symbol. The copy the program loads exports only
its entry point and its data symbols (vtables, type information, static and inline variables):
data may be shared with the other libraries' copies of the same inline entities, so it stays
visible exactly as before. Its functions are already bound inside the library at link time
(-Bsymbolic-functions), so leaving them out changes no call; it leaves some 23,000 names out of
the tables the dynamic linker maps and searches when the program loads the App.

usage: app_exports.py LIBRARY ENTRY_POINT OUTPUT
"""
import subprocess
import sys


def defined_data_symbols(library):
    table = subprocess.run(["readelf", "--dyn-syms", "--wide", library], check=True, capture_output=True,
                           text=True).stdout
    names = set()
    for line in table.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":") or not fields[0][:-1].isdigit():
            continue
        kind, binding, section, name = fields[3], fields[4], fields[6], fields[7]
        if section == "UND" or binding == "LOCAL" or kind == "FUNC":
            continue
        names.add(name.split("@")[0])
    return names


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    library, entry, output = sys.argv[1:]
    names = defined_data_symbols(library)
    if not names:
        sys.exit(f"app_exports.py: no data symbols in {library}")
    lines = ["{", "  global:", f'    "{entry}";']
    lines += [f'    "{name}";' for name in sorted(names)]
    lines += ["  local: *;", "};", ""]
    text = "\n".join(lines)
    try:
        with open(output, encoding="utf-8") as existing:
            if existing.read() == text:
                return  # unchanged: the program's library is not linked again for it
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
