#!/usr/bin/env python3
"""Checks that every language key the code looks up has an English text in the shipped English
document, and that every picture the code names is among the built skins.

usage: check-texts.py [--bin DIR] [--keys] [--pictures]
  --bin DIR   the program folder holding language/, skin/, skin_player/ (default build/bin)
  --keys      print the keys found in the code with their defaults (tab separated) and stop
  --pictures  print the picture names found in the code and stop
Exit status 1 when a key or a picture is missing."""
import os
import re
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC_DIRS = ['base', 'browser', 'camdrivers', 'codec', 'console', 'emap', 'eventengine', 'global', 'gui',
            'record', 'search', 'services', 'snapshot', 'webworker']
# The lookups themselves: (key, out text, default) on a language table or environment, and the
# control library's (key, default).
BASE = ['m_F_n_LoadString', 'm_F_n_GetLangStr', 's_F_s_Get']
NAME = r'[A-Za-z_][A-Za-z0-9_\-]*'
LIT = r'(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8|u|QStringView)?\s*\(?\s*u?"((?:[^"\\]|\\.)*)"\s*\)?'
STR = re.compile(r'u?8?"((?:[^"\\]|\\.)*)"')


def sources():
    for d in SRC_DIRS:
        for root, dirs, files in os.walk(os.path.join(ROOT, d)):
            dirs[:] = [x for x in dirs if x not in ('tests', 'tests_viewer', 'screens', 'fuzz', 'bench', 'skin')]
            for f in sorted(files):
                if f.endswith(('.cpp', '.h')):
                    p = os.path.join(root, f)
                    with open(p, encoding='utf-8', errors='replace') as fh:
                        text = fh.read()
                    # Comments hold no lookups.
                    text = re.sub(r'//[^\n]*', '', text)
                    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
                    yield os.path.relpath(p, ROOT), text


def call_args(text, pos):
    """The argument texts of the call whose '(' is at pos."""
    depth, args, cur, i = 0, [], [], pos
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == '\\' else 1
            cur.append(text[i:j + 1])
            i = j + 1
            continue
        if c in '([{':
            depth += 1
            if depth > 1:
                cur.append(c)
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(''.join(cur).strip())
                return args
            cur.append(c)
        elif c == ',' and depth == 1:
            args.append(''.join(cur).strip())
            cur = []
        else:
            cur.append(c)
        i += 1
    return args


def block_end(text, pos):
    """The position of the brace that closes the block opened at pos."""
    depth = 0
    for i in range(pos, min(len(text), pos + 8000)):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                return i
    return pos + 1


def literal(arg):
    m = re.fullmatch(LIT, arg.strip(), flags=re.S)
    return m.group(1) if m else None


def find_wrappers(files):
    """Functions and lambdas that hand one of their parameters to a lookup as the key: name ->
    (index of the key parameter, index of the default parameter or None)."""
    known = {b: (0, 2) for b in BASE[:2]}
    known['s_F_s_Get'] = (0, 1)
    local = {}
    head = re.compile(r'(?:(?:QString|auto|int|bool|void)\s*[&*]?\s+(?:\w+::)*(' + NAME + r')\s*\(([^()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->\s*\w+\s*)?\{)'
                      r'|(?:(' + NAME + r')\s*=\s*\[[^\]]*\]\s*\(([^()]*)\)\s*(?:->\s*\w+\s*)?(?:mutable\s*)?\{)')
    for _ in range(3):
        for path, text in files:
            for m in head.finditer(text):
                name = m.group(1) or m.group(3)
                params = [p.strip() for p in (m.group(2) if m.group(1) else m.group(4)).split(',') if p.strip()]
                pnames = [re.findall(r'(\w+)\s*(?:=.*)?$', p)[0] if re.findall(r'(\w+)\s*(?:=.*)?$', p) else '' for p in params]
                if not pnames or name in BASE:
                    continue
                body = text[m.end():block_end(text, m.end() - 1)]
                for callee, (ki, di) in list(known.items()) + list(local.get(path, {}).items()):
                    for c in re.finditer(r'\b' + callee + r'\s*\(', body):
                        a = call_args(body, c.end() - 1)
                        if len(a) <= ki:
                            continue
                        used = [k for k, pn in enumerate(pnames) if pn and re.search(r'\b' + pn + r'\b', a[ki])]
                        if not used or any(re.fullmatch(r'\s*' + pnames[u] + r'\s*\[.*', a[ki]) for u in used):
                            continue
                        dflt = None
                        if di is not None and len(a) > di:
                            d = [k for k, pn in enumerate(pnames) if pn and re.search(r'\b' + pn + r'\b', a[di])]
                            dflt = d[0] if d else None
                        entry = (used[0], dflt)
                        if name.startswith(('m_F_', 's_F_', 'gDlg_')):
                            known.setdefault(name, entry)
                        else:
                            local.setdefault(path, {}).setdefault(name, entry)
                            # A helper of a kit is seen by the files that include its header.
                            header = os.path.splitext(path)[0] + '.h'
                            if os.path.exists(os.path.join(ROOT, header)):
                                local.setdefault(header, {}).setdefault(name, entry)
                        break
    return known, local


def keys_in_code():
    files = list(sources())
    known, local = find_wrappers(files)
    keys = {}

    def add(key, default, where):
        key = key.strip()  # the lookup drops blanks around a key
        if not key or key in NOT_KEYS:
            return
        cur = keys.setdefault(key, ['', where])
        if default and not cur[0]:
            cur[0] = default

    tables = set()
    # The wait helper takes the caption's and the message's keys.
    known['gDlg_F_b_RunWithWait'] = (1, None)
    for path, text in files:
        names = dict(known)
        names.update(local.get(path, {}))
        for inc in re.findall(r'#include\s+"([^"]+)"', text):
            names.update(local.get(inc, {}))
        for name, (ki, di) in names.items():
            for m in re.finditer(r'(?<![\w.])(?:[\w\]\)]+(?:->|\.|::))?' + name + r'\s*\(', text):
                a = call_args(text, m.end() - 1)
                if len(a) <= ki:
                    continue
                k = literal(a[ki])
                if k is None:
                    incs = [path] + re.findall(r'#include\s+"([^"]+)"', text)
                    for t in re.findall(r'\b([A-Za-z_]\w*)\s*\[', a[ki]):
                        tables.update((inc, t) for inc in incs)
                    continue
                d = literal(a[di]) if di is not None and len(a) > di else None
                add(k, d or '', path)
            if name == 'gDlg_F_b_RunWithWait':
                for m in re.finditer(r'\bgDlg_F_b_RunWithWait\s*\(', text):
                    a = call_args(text, m.end() - 1)
                    for x in a[1:3]:
                        k = literal(x)
                        if k:
                            add(k, '', path)
        # Key tables: files that look keys up from a variable hold them in brace lists of
        # {"Key", "English"} pairs or of plain keys.
        if not table_user(text, names):
            continue
        for m in re.finditer(r'\{([^{}]*)\}', text):
            body = m.group(1)
            items = STR.findall(body)
            if not items or ';' in body:
                continue
            is_key = [bool(re.fullmatch(NAME + ' ?', x)) for x in items]
            bare = re.sub(r'(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)\s*\(\s*(u?"(?:[^"\\]|\\.)*")\s*\)',
                          r'\1', body)
            plain = re.fullmatch(r'(?:\s*u?"(?:[^"\\]|\\.)*"\s*,?)*\s*', bare) is not None
            if plain and all(is_key) and (len(items) != 2 or same_words(items[0], items[1])):
                if len(items) == 2:
                    add(items[0], items[1], path)      # {"Key", "Word"}: the key and its default
                else:
                    for x in items:
                        add(x, '', path)
            elif plain and all(is_key):
                for x in items:
                    add(x, '', path)
            elif True in is_key:
                i = is_key.index(True)                 # {.., "Key", "English text", ..}
                add(items[i], items[i + 1] if i + 1 < len(items) and not items[i + 1].endswith(PICEXT) else '', path)
    # Key lists that a function hands out (a sheet's tab keys).
    for path, text in files:
        for m in re.finditer(r'\b\w*Keys\s*\([^()]*\)\s*(?:const\s*)?(?:override\s*)?\{', text):
            body = text[m.end() - 1:block_end(text, m.end() - 1) + 1]
            for r in re.finditer(r'\breturn\s*(?:QStringList\s*)?\{([^{}]*)\}', body):
                for x in STR.findall(r.group(1)):
                    if re.fullmatch(NAME, x):
                        add(x, '', path)
    # Tables named in a lookup's key, wherever they are defined: their plain keys.
    for path, text in files:
        for name in {t for p, t in tables if p == path}:
            for m in re.finditer(r'\b' + name + r'\s*(?:\[[^\]]*\])*\s*=\s*\{', text):
                body = text[m.end() - 1:block_end(text, m.end() - 1) + 1]
                for x in STR.findall(body):
                    if re.fullmatch(NAME, x):
                        add(x, '', path)
    return keys


PICEXT = ('.png', '.jpg', '.bmp', '.ico')
# File kinds that stand in lists beside keys.
NOT_KEYS = {'bmp', 'png', 'jpg', 'jpeg', 'avi', 'xml', 'txt'}
LANG_DOCS = ['lang_english.xml', 'lang_traditional_chinese.xml', 'lang_simplified_chinese.xml']


def same_words(a, b):
    return re.sub(r'[\s_]', '', a).lower() == re.sub(r'[\s_]', '', b).lower()


def table_user(text, names):
    """Whether the file looks a key up from a variable or a table element."""
    for name, (ki, _) in names.items():
        for m in re.finditer(r'\b' + name + r'\s*\(', text):
            a = call_args(text, m.end() - 1)
            if len(a) <= ki or literal(a[ki]) is not None:
                continue
            # A table element or a loop's key; not a parameter handed on.
            if re.search(r'\[|\w\.\w|->', a[ki]) or re.search(r'(?<![\w])(key|k|sKey|pKey|szKey)\b', a[ki]):
                return True
    return False


PIC = re.compile(r'"(?:skin(?:_player)?/)?([A-Za-z0-9_\-]+\.(?:png|jpg|bmp))"')


def pictures_in_code():
    """Picture files the windows load from the skin folders."""
    pics = {}
    for path, text in sources():
        # The web server's own files are no skin pictures.
        if path.startswith('services/https/'):
            continue
        for m in PIC.finditer(text):
            pics.setdefault(m.group(1), path)
    return pics


def main():
    args = sys.argv[1:]
    bindir = os.path.join(ROOT, 'build', 'bin')
    if '--bin' in args:
        bindir = args[args.index('--bin') + 1]
    keys = keys_in_code()
    if '--keys' in args:
        for k in sorted(keys, key=str.lower):
            print(f'{k}\t{keys[k][0]}\t{keys[k][1]}')
        return 0
    pics = pictures_in_code()
    if '--pictures' in args:
        for p in sorted(pics, key=str.lower):
            print(f'{p}\t{pics[p]}')
        return 0
    doc = os.path.join(ROOT, 'global', 'browser', 'resources', 'lang_english.xml')
    texts = {}
    if os.path.exists(doc):
        for e in ET.parse(doc).getroot():
            texts[e.tag] = e.get('str', '')
    bad_names = sorted(k for k in keys if not re.fullmatch(NAME, k))
    missing = sorted((k for k in keys if re.fullmatch(NAME, k) and k not in texts), key=str.lower)
    empty = sorted((k for k in keys if k in texts and not texts[k].strip()), key=str.lower)
    skins = set()
    for sub in ('skin', 'skin_player'):
        d = os.path.join(bindir, sub)
        if os.path.isdir(d):
            skins.update(os.listdir(d))
    nopic = sorted((p for p in pics if p not in skins), key=str.lower)
    nodoc = [n for n in LANG_DOCS if not os.path.isfile(os.path.join(bindir, 'language', n))]
    for n in LANG_DOCS[1:]:
        other = {e.tag for e in ET.parse(os.path.join(os.path.dirname(doc), n)).getroot()}
        for k in sorted(set(texts) ^ other, key=str.lower):
            print(f'key set differs: {k} ({n})')
            nodoc.append(n)
    for k in missing:
        print(f'missing key: {k} ({keys[k][1]})')
    for k in empty:
        print(f'empty text: {k} ({keys[k][1]})')
    for p in nopic:
        print(f'missing picture: {p} ({pics[p]})')
    for n in sorted(set(nodoc)):
        print(f'language document missing or incomplete: {n}')
    for k in bad_names:
        print(f'note: key "{k}" ({keys[k][1]}) is no element name; the lookup shows its default')
    print(f'{len(keys)} keys looked up, {len(missing)} missing and {len(empty)} empty in {os.path.relpath(doc, ROOT)}; '
          f'{len(pics)} pictures named, {len(nopic)} missing in {bindir}/skin*')
    return 1 if missing or empty or nopic or nodoc else 0


if __name__ == '__main__':
    sys.exit(main())
