"""The module graph has no cycle (a module naming itself is one)."""


def find_cycles(graph):
    """Returns one cycle (a list of modules, first repeated last) for each
    strongly connected group of modules that loops."""
    index_of, low, on_stack, stack = {}, {}, set(), []
    groups = []
    counter = [0]

    def visit(v):
        # Iterative Tarjan: the module graph is small but recursion limits
        # are not worth thinking about.
        work = [(v, iter(sorted(graph.get(v, ()))))]
        index_of[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index_of:
                    index_of[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index_of[w])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index_of[node]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == node:
                        break
                groups.append(set(group))

    for v in sorted(graph):
        if v not in index_of:
            visit(v)

    cycles = []
    for group in groups:
        start = min(group)
        if len(group) == 1 and start not in graph.get(start, ()):
            continue
        # Shortest way back to the start inside the group.
        previous = {start: None}
        queue = [start]
        found = None
        while queue and found is None:
            nxt = []
            for v in queue:
                for w in sorted(graph.get(v, ())):
                    if w not in group:
                        continue
                    if w == start:
                        found = v
                        break
                    if w not in previous:
                        previous[w] = v
                        nxt.append(w)
                if found is not None:
                    break
            queue = nxt
        path = []
        v = found
        while v is not None:
            path.append(v)
            v = previous[v]
        path.reverse()
        cycles.append(path + [start])
    cycles.sort()
    return cycles


def begin(tree, problems):
    for cycle in find_cycles(tree.graph):
        first = tree.modules[cycle[0]]
        line = next(l for dep, l in first.all_deps() if dep == cycle[1])
        problems.append(
            f"{first.path}:{line}: modules depend on each other in a cycle: "
            + " -> ".join(cycle))


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a cycle",
     {"src/crypto/CMakeLists.txt": "qs_module(crypto DEPS base wallet)\n"},
     ["src/crypto/CMakeLists.txt:1:", "cycle: crypto -> wallet -> crypto"]),
    ("a module naming itself",
     {"src/base/CMakeLists.txt": "qs_module(base DEPS base)\n"},
     ["cycle: base -> base"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("two modules that share the modules they name",
     {"src/market/CMakeLists.txt": "qs_module(market DEPS records crypto)\n",
      "src/market/book.h": "#pragma once\n#include \"records/store.h\"\n#include \"crypto/hash.h\"\n"}, None),
]
