"""A value that threads of the runtime may read is never destroyed, and in
one form: a static of src/ (a namespace's variable, or a function's
`static`; the runtime's pools, the server's lanes and its timers run the
code of every module) is a `NeverDestroyed<T>` (base/never_destroyed.h),
whose storage no exit destructs, unless its type has nothing to destroy (a
number, a pointer, an atomic, a mutex, a once flag, an array of them). Any
other is refused: an ordinary value the end would destroy under a thread
still running, and one made with `new` and kept by a pointer or a
reference, a form of its own. A constant is read only when it is a handle
(a shared or unique pointer, or made with `new`), whose copies threads keep;
thread_local values and class members are not read. The rule fails when it
reads no static of the form: it would be checking nothing."""

import re

import common

FORM = "NeverDestroyed"

# Types with nothing to destroy, which need no form.
_PLAIN_TYPE_RE = re.compile(
    r"^(?:std\s*::\s*)?(?:atomic\s*<.*>|atomic_\w+|mutex|once_flag|size_t|ptrdiff_t|u?int(?:8|16|32|64|max|ptr)_t"
    r"|ssize_t|sig_atomic_t|bool|char|wchar_t|char8_t|char16_t|char32_t|float|double|long\s+double"
    r"|(?:(?:un)?signed\s+)?(?:char|short|int|long|long\s+long)(?:\s+int)?|(?:un)?signed)$", re.S)
_QUALIFIER_RE = re.compile(r"\b(?:static|inline|volatile|constinit)\b\s*|\[\[[^\]]*\]\]\s*")
_NOT_A_VALUE_RE = re.compile(
    r"^(?:using|typedef|template|friend|extern|static_assert|namespace|class|struct|union|enum|return|case|"
    r"default|goto|break|continue|co_return|co_yield|throw|delete)\b")
_NAME_AT_END_RE = re.compile(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*$")
_LITERAL_RE = re.compile(r"^(?:[-+]?\d[\w.']*|\"\s*\"|'\s*'|true|false|nullptr)$")
_CALL_RE = re.compile(r"^[\w:]+(?:<[^()]*>)?\(.*\)$", re.S)
_HANDLE_RE = re.compile(r"\b(?:new|make_shared|make_unique|shared_ptr|unique_ptr)\b")


def _scopes(code):
    """What each '{' opens: 'namespace', 'class', 'code' (a function's body,
    or a block inside one) or 'value' (a braced value, `T x{1}`)."""
    opens, stack = {}, []
    for i, c in enumerate(code):
        if c == "}" and stack:
            stack.pop()
        if c != "{":
            continue
        inside = stack[-1] if stack else "namespace"
        head = code[max(code.rfind(";", 0, i), code.rfind("{", 0, i), code.rfind("}", 0, i)) + 1:i].strip()
        if inside == "namespace" and re.match(r"^(?:inline\s+)?namespace\b|^extern\s+\"\s*\"$", head):
            kind = "namespace"
        elif re.search(r"\b(?:class|struct|union|enum)\b", head) and not re.search(r"[=(]", head):
            kind = "class"
        elif not head or re.search(r"(?:[)\]:]|\b(?:else|do|try|mutable|noexcept|const|override|final)"
                                   r"|->\s*[\w:<>,\s*&]+)$", head):
            kind = "code"
        else:
            kind = "value"
        opens[i] = kind
        stack.append(kind)
    return opens


def _statements(code):
    """(position, text, scope) of each statement of a namespace or a
    function that ends in ';', its braced values written `{}`."""
    opens = _scopes(code)
    out, scope, start, buf, in_value = [], ["namespace"], 0, [], 0
    for i, c in enumerate(code):
        if in_value:
            in_value += {"{": 1, "}": -1}.get(c, 0)
            if not in_value:
                buf.append("{}")
            continue
        if c == "{" and opens.get(i) == "value":
            in_value = 1
        elif c in "{}":
            if c == "{":
                scope.append(opens.get(i, "code"))
            elif len(scope) > 1:
                scope.pop()
            buf, start = [], i + 1
        elif c == ";":
            text = "".join(buf)
            if text.strip() and scope[-1] != "class":
                out.append((start + len(text) - len(text.lstrip()), text.strip(), scope[-1]))
            buf, start = [], i + 1
        else:
            buf.append(c)
    return out


def _pieces(text):
    """The text split at its commas outside brackets."""
    pieces, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += 1 if c in "(<[{" else -1 if c in ")>]}" else 0
        if c == "," and depth == 0:
            pieces.append(text[start:i])
            start = i + 1
    return [p.strip() for p in pieces + [text[start:]]]


def _without_template_arguments(text):
    while (shorter := re.sub(r"<[^<>]*>", "", text)) != text:
        text = shorter
    return text


def _open_paren_of_last(text):
    depth = 0
    for i in range(len(text) - 1, -1, -1):
        depth += 1 if text[i] == ")" else -1 if text[i] == "(" else 0
        if depth == 0:
            return i
    return 0


def _gives_arguments(args):
    """Whether a namespace's `T name(args)` gives a value arguments (a
    literal, a call, a sum), not a function its parameters."""
    pieces = [p for p in _pieces(args) if p]
    if not pieces or any(re.search(r"(?<![=!<>])=(?!=)", p) for p in pieces):
        return False
    return any(_LITERAL_RE.match(p) or _CALL_RE.match(p) or re.search(r"\w\s*[-+/%]\s*\w", p) for p in pieces)


def declared(text, scope):
    """(type, name, initializer) of the mutable static a statement defines,
    or None."""
    if scope == "code" and not re.match(r"^static\s", text) or _NOT_A_VALUE_RE.match(text):
        return None
    if re.search(r"\b(?:constexpr|thread_local|operator)\b", text):
        return None
    head, init = text, ""
    if eq := re.search(r"(?<![=!<>])=(?!=)", text):
        head, init = text[:eq.start()].strip(), text[eq.end():].strip()
    elif head.endswith("{}"):
        head, init = head[:-2].strip(), "{}"
    elif head.endswith(")"):
        # A function's own `static` is a value; a namespace's only with arguments.
        at = _open_paren_of_last(head)
        if scope == "namespace" and not _gives_arguments(head[at + 1:-1]):
            return None
        head, init = head[:at].strip(), head[at + 1:-1]
    if "(" in _without_template_arguments(head):
        return None
    head = _pieces(head)[0]  # `T a, b`: the first one's type is theirs
    m = _NAME_AT_END_RE.search(head)
    kind = _QUALIFIER_RE.sub("", head[:m.start()]).strip() if m else ""
    constant = re.search(r"\bconst\s*$", kind) or re.match(r"^const\b", kind) and not kind.endswith("*")
    kind = re.sub(r"^const\s+|\s*\bconst\s*$", "", kind)
    if not kind or constant and not _HANDLE_RE.search(kind + " " + init):
        return None
    return kind, m.group(1), init


def verdict(kind, init):
    """Why a static of that type and initializer may not stand, or None."""
    if re.match(r"^(?:qs\s*::\s*)?" + FORM + r"\s*<", kind):
        return None
    if re.search(r"\bnew\b", init) or kind.endswith("&"):
        return "is made with new and kept by a form of its own"
    if kind.endswith("*") or _PLAIN_TYPE_RE.match(kind):
        return None
    return "is destroyed as the process ends, under threads still running"


def check_file(tree, f, problems):
    code = common.blank_preprocessor(common.blank_comments_and_literals(common.read_text(f.path)))
    for at, text, scope in _statements(code):
        found = declared(text, scope)
        if not found:
            continue
        kind, name, init = found
        why = verdict(kind, init)
        if why is None:
            tree.state["statics"] = tree.state.get("statics", 0) + kind.startswith((FORM, "qs::" + FORM))
            continue
        made = re.match(r"^\*?\s*new\s+([\w:]+(?:<.*>)?)", init)
        held = made.group(1) if made else kind.rstrip("*& ")
        problems.append(f"{f.rel_path}:{common.line_of(code, at)}: the static {name} ({kind}) {why}: "
                        f"make it a {FORM}<{held}> (base/never_destroyed.h)")


def check(tree, problems):
    if not tree.state.get("statics"):
        problems.append(f"statics: no static of src/ is a {FORM}: the rule checks nothing; mend its reading")


_CASE = "#include \"wallet/wallet.h\"\n"

REFUSED = [
    ("a function's ordinary static, made with arguments",
     {"src/wallet/wallet_share.cpp": _CASE + "Share& share() {\n  static Share slots(4 / 2);\n  return slots;\n}\n"},
     ["src/wallet/wallet_share.cpp:3:", "the static slots (Share) is destroyed as the process ends"]),
    ("a namespace's ordinary value, in an unnamed namespace",
     {"src/wallet/wallet_owed.cpp": _CASE + "namespace {\nstruct Owed {\n  int n = 0;\n};\nOwed g_owed;  // a save\n}\n"},
     ["src/wallet/wallet_owed.cpp:6:", "the static g_owed (Owed) is destroyed"]),
    ("a namespace's static text with its value",
     {"src/wallet/wallet_owed.cpp": _CASE + "static std::string g_name =\n    \"x\";\n"},
     ["src/wallet/wallet_owed.cpp:2:", "g_name (std::string) is destroyed"]),
    ("a braced list, the second of two names",
     {"src/wallet/wallet_owed.cpp": _CASE + "std::vector<int> g_first, g_list{1, 2};\n"},
     ["src/wallet/wallet_owed.cpp:2:", "(std::vector<int>) is destroyed"]),
    ("a member function's static inside its class",
     {"src/wallet/wallet_owed.cpp": _CASE + "struct Book {\n  int size() const {\n"
                                            "    static std::map<int, int> seen;\n    return seen.size();\n  }\n};\n"},
     ["src/wallet/wallet_owed.cpp:4:", "seen (std::map<int, int>) is destroyed"]),
    ("a header's inline function's static",
     {"src/wallet/wallet_hook.h": "#pragma once\n#include \"base/text.h\"\n"
                                  "inline std::function<void()>& hook() {\n  static std::function<void()> h;\n"
                                  "  return h;\n}\n",
      "src/wallet/wallet_hook.cpp": "#include \"wallet/wallet_hook.h\"\nvoid fire() { hook()(); }\n"},
     ["src/wallet/wallet_hook.h:4:", "is destroyed"]),
    ("a value made with new, kept by a reference",
     {"src/wallet/wallet_owed.cpp": _CASE + "Owed& owed() {\n  static auto& value = *new Owed;\n  return value;\n}\n"},
     ["src/wallet/wallet_owed.cpp:3:", "the static value (auto&) is made with new and kept by a form of its own"]),
    ("a value made with new, kept by a pointer",
     {"src/wallet/wallet_owed.cpp": _CASE + "Owed& owed() {\n  static Owed* const p = new Owed{1};\n  return *p;\n}\n"},
     ["src/wallet/wallet_owed.cpp:3:", "the static p (Owed*) is made with new"]),
    ("a constant handle, made with make_shared",
     {"src/wallet/wallet_owed.cpp": _CASE + "auto owed() {\n  static const auto kept = std::make_shared<Owed>();\n}\n"},
     ["src/wallet/wallet_owed.cpp:3:", "the static kept (auto) is destroyed as the process ends"]),
    ("a namespace's constant shared pointer",
     {"src/wallet/wallet_owed.cpp": _CASE + "const std::shared_ptr<const Owed> g_owed(make());\n"},
     ["src/wallet/wallet_owed.cpp:2:", "g_owed (std::shared_ptr<const Owed>) is destroyed"]),
    ("nothing left to check", {"src/wallet/wallet_kept.cpp": None}, ["statics:", "checks nothing"]),
]

PASSES = [
    ("constants, thread values, plain types, pointers, class members and functions",
     {"src/wallet/wallet_plain.cpp":
          _CASE + "#include \"base/never_destroyed.h\"\n"
          "namespace {\nconst std::string kName = \"x\";\nconstexpr int kMost = 4;\n"
          "std::mutex g_mu, g_other_mu;\nstd::atomic<std::uint64_t> g_round{0};\nbool g_started = false;\n"
          "char g_text[32 * 1024];\nconst Owed* g_last = nullptr;\nthread_local std::string t_name;\n"
          "NeverDestroyed<std::string> g_kept(\"x\");\nstruct Seen {\n  static int count;\n"
          "  static std::string name();\n  std::vector<int> all;\n};\n}\n"
          "extern std::string g_told;\nusing Names = std::vector<std::string>;\nstatic_assert(kMost > 1);\n"
          "Secret<32> derive(const Key& key, int rounds);\nvoid set_pause(void (*pause)());\n"
          "std::string said(int n = 5);\nstd::vector<int> list(std::function<bool(int)> keep);\n"
          "int counted() {\n  static std::atomic<int> n{0};\n  static const std::string k = \"k\";\n"
          "  static constexpr int kTwice = 2;\n  static std::once_flag once;\n  static Owed* last = nullptr;\n"
          "  static NeverDestroyed<std::map<int, int>> seen;\n"
          "  static const NeverDestroyed<std::shared_ptr<Owed>> kept(std::make_shared<Owed>());\n"
          "  return ++n * kTwice;\n}\n"},
     None),
]
