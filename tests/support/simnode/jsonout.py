"""JSON text the way the node writes it: amounts as decimal numbers with
eight places (12.50000000), everything else compact."""

import json


class Amt(int):
    """An amount in satoshis that is written in coins."""


def amt(sats):
    return Amt(int(sats))


def dumps(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, Amt):
        s = "-" if v < 0 else ""
        a = abs(int(v))
        return "%s%d.%08d" % (s, a // 100000000, a % 100000000)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return json.dumps(v)
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, (list, tuple)):
        return "[" + ",".join(dumps(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ",".join(json.dumps(str(k), ensure_ascii=False) + ":" + dumps(x) for k, x in v.items()) + "}"
    raise TypeError("cannot write %r" % (v,))
