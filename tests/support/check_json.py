"""Lists what a JSON file holds, read by Python's own json module: every object with its keys
in file order, and every number as int or float, one per line:

    object .value0.system_config.element system_id,syncbox_index,serial_numbers,board_types
    number .value0.system_config.element.system_id int

Array elements are written [i]. Exits with 1, naming the key, when an object holds a key twice,
and with 2 when the file is not JSON (NaN, Infinity and -Infinity are accepted)."""

import json
import sys


class Duplicate(Exception):
    pass


def pairs(items):
    keys = [k for k, _ in items]
    for k in keys:
        if keys.count(k) > 1:
            raise Duplicate(k)
    return items  # kept as a list of pairs, in file order


def walk(value, path, out):
    if isinstance(value, list) and id(value) in objects:
        out.append("object %s %s" % (path or ".", ",".join(k for k, _ in value)))
        for k, v in value:
            walk(v, "%s.%s" % (path, k), out)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            walk(v, "%s[%d]" % (path, i), out)
    elif isinstance(value, bool):
        pass
    elif isinstance(value, int):
        out.append("number %s int" % path)
    elif isinstance(value, float):
        out.append("number %s float" % path)


objects = set()


def hook(items):
    items = pairs(items)
    objects.add(id(items))
    return items


def main():
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            document = json.load(f, object_pairs_hook=hook)
    except Duplicate as e:
        print("duplicate key %s" % e)
        return 1
    except ValueError as e:
        print("not JSON: %s" % e)
        return 2
    out = []
    walk(document, "", out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
