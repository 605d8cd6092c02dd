"""Lists what a YAML file holds, read by python3-yaml's safe loader: every mapping with its keys in
file order, every sequence with its length, and every scalar with its Python type and value, one
per line:

    map . value0
    map .value0 version,width,height,console,preferences
    scalar .value0.width int 1024
    seq .value0.preferences.scripts 2

A scalar's value is printed with repr(), so that strings show their escapes. Exits with 2 when the
file is not YAML."""

import sys

import yaml


def walk(value, path, out):
    if isinstance(value, dict):
        out.append("map %s %s" % (path or ".", ",".join(str(k) for k in value)))
        for k, v in value.items():
            walk(v, "%s.%s" % (path, k), out)
    elif isinstance(value, list):
        out.append("seq %s %d" % (path or ".", len(value)))
        for i, v in enumerate(value):
            walk(v, "%s[%d]" % (path, i), out)
    else:
        out.append("scalar %s %s %r" % (path or ".", type(value).__name__, value))


def main():
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            document = yaml.safe_load(f)
    except (yaml.YAMLError, UnicodeDecodeError) as e:
        print("not YAML: %s" % e)
        sys.exit(2)
    out = []
    walk(document, "", out)
    print("\n".join(out))


main()
