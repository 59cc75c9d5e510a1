#!/usr/bin/env python3
"""Compares two folders written by journey_dumps.sh, dump by dump and field by field.

Usage: compare_dumps.py BEFORE_DIR AFTER_DIR [-v]

Random identifiers (32 hex digits) and wall-clock stamps are not differences. Prints
the other differing fields with how often they differ (-v: every one, with its file,
line and both values), and every differing line that is not a dump. Exit status 0
when nothing differs.
"""
import json, re, sys, collections, os
TIME = re.compile(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z')
ID = re.compile(r'\b[0-9a-f]{32}\b')
def walk(a, b, path, out):
    if type(a) != type(b):
        out.append((path, a, b)); return
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b: out.append((path + '/' + k, a.get(k), b.get(k)))
            else: walk(a[k], b[k], path + '/' + k, out)
    elif isinstance(a, list):
        if len(a) != len(b): out.append((path + '[len]', len(a), len(b)))
        for i, (x, y) in enumerate(zip(a, b)): walk(x, y, path + '[%d]' % i, out)
    elif a != b:
        if isinstance(a, str) and TIME.sub('', ID.sub('', a)) == TIME.sub('', ID.sub('', b)):
            return  # only random identifiers or wall-clock stamps differ
        out.append((path, a, b))
def lines(p):
    return open(p, encoding='utf-8', errors='replace').read().splitlines()
A, B = sys.argv[1], sys.argv[2]
verbose = '-v' in sys.argv[3:]
plain = 0
total = collections.Counter()
for name in sorted(os.listdir(A)):
    la, lb = lines(os.path.join(A, name)), lines(os.path.join(B, name))
    if len(la) != len(lb):
        plain += 1
        print(name, 'line count', len(la), len(lb))
    for i, (x, y) in enumerate(zip(la, lb)):
        if x == y: continue
        try: ja, jb = json.loads(x), json.loads(y)
        except Exception:
            if TIME.sub('', ID.sub('', x)) != TIME.sub('', ID.sub('', y)):
                plain += 1
                print(name, i + 1, 'text:', x[:150], '|', y[:150])
            continue
        out = []; walk(ja, jb, '', out)
        for path, va, vb in out:
            key = re.sub(r'\[\d+\]', '[]', path)
            total[key] += 1
            if verbose: print(name, i + 1, path, repr(va)[:80], repr(vb)[:80])
for k, v in total.most_common(): print(v, k)
sys.exit(1 if total or plain else 0)
