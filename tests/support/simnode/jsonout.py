"""JSON text the way the node writes it: amounts as decimal numbers with
eight places (12.50000000) or an asset's units (1000 for units 0),
everything else compact."""

import json


class Amt(int):
    """An amount in satoshis that is written in coins, with `places`
    decimals (an asset's amounts have as many as its units)."""
    places = 8


def amt(sats, places=8):
    a = Amt(int(sats))
    a.places = places
    return a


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
        if v.places == 0:
            return "%s%d" % (s, a // 100000000)
        cut = 10 ** (8 - v.places)
        return "%s%d.%0*d" % (s, a // 100000000, v.places, a % 100000000 // cut)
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
