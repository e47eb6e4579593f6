#!/usr/bin/python3
"""Compares our hyphenation with Debian's hyphen-* dictionaries (read by pyphen,
an independent implementation of the same pattern method) on a sample of the
words in Debian's word lists, and prints the agreement per language with
examples of the words that differ. It also runs pyphen on our own pattern
files: that comparison checks the algorithm alone (the same patterns must give
the same breaks), the first one the pattern sets.

A local check, not part of the test run. It needs, from Debian:
  hyphen-en-us hyphen-de hyphen-fr hyphen-es hyphen-it hyphen-nl hyphen-da
  hyphen-sv hyphen-no hyphen-pl hyphen-pt-pt python3-pyphen
  wamerican wngerman wfrench wspanish witalian wdutch wdanish wswedish
  wnorwegian wpolish wportuguese
and the pattern files (scripts/assets-hyphenation BUILD/assets/hyphenation).

  tests/print/hyphen_debian_compare.py BUILD/bin/orvelle [WORDS_PER_LANGUAGE]
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

import pyphen

# Book language -> (Debian dictionary, Debian word list, our minimums)
LANGUAGES = {
    "en": ("hyph_en_US.dic", "american-english", (2, 3)),
    "de": ("hyph_de_DE.dic", "ngerman", (2, 3)),
    "fr": ("hyph_fr.dic", "french", (2, 3)),
    "es": ("hyph_es_ES.dic", "spanish", (2, 3)),
    "it": ("hyph_it_IT.dic", "italian", (2, 3)),
    "nl": ("hyph_nl_NL.dic", "dutch", (2, 3)),
    "da": ("hyph_da_DK.dic", "danish", (2, 3)),
    "sv": ("hyph_sv_SE.dic", "swedish", (2, 3)),
    "no": ("hyph_nb_NO.dic", "bokmaal", (2, 3)),
    "pl": ("hyph_pl_PL.dic", "polish", (2, 3)),
    "pt": ("hyph_pt_PT.dic", "portuguese", (2, 4)),
}


def find(name, folders):
    for folder in folders:
        hits = glob.glob(os.path.join(folder, "**", name), recursive=True)
        if hits:
            return hits[0]
    return None


def sample(path, count):
    with open(path, encoding="utf-8", errors="replace") as f:
        words = [w.strip() for w in f]
    # Plain lower-case words of six letters or more; capitals and
    # possessives say nothing more about the patterns.
    words = [w for w in words if len(w) >= 6 and w.isalpha() and w == w.lower()]
    step = max(1, len(words) // count)
    return words[::step][:count]


def dic_from_patterns(json_path):
    """Our pattern file written as a Debian dictionary, so pyphen can check our
    algorithm on the very same patterns (boundary mark "_" becomes ".")."""
    with open(json_path, encoding="utf-8") as f:
        record = json.load(f)
    lines = ["UTF-8"]
    for length, group in record["patterns"].items():
        n = int(length)
        lines += [group[i:i + n].replace("_", ".") for i in range(0, len(group) - n + 1, n)]
    out = tempfile.NamedTemporaryFile("w", suffix=".dic", delete=False, encoding="utf-8")
    out.write("\n".join(lines) + "\n")
    out.close()
    return out.name


FILES = {"en": "en-us", "de": "de", "fr": "fr", "es": "es", "it": "it", "nl": "nl", "da": "da", "sv": "sv",
         "no": "nb-no", "pl": "pl", "pt": "pt"}


def marked(word, points):
    out, last = [], 0
    for p in points:
        out.append(word[last:p])
        last = p
    out.append(word[last:])
    return "-".join(out)


def main():
    orvelle = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    patterns = os.path.join(os.path.dirname(os.path.abspath(orvelle)), "..", "assets", "hyphenation")
    for lang, (dic_name, list_name, (left, right)) in LANGUAGES.items():
        dic = find(dic_name, ["/usr/share/hyphen"])
        words_path = find(list_name, ["/usr/share/dict"])
        if not dic or not words_path:
            print(f"{lang}: skipped (no {dic_name if not dic else list_name})")
            continue
        words = sample(words_path, count)
        theirs = pyphen.Pyphen(filename=dic, left=left, right=right)
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as args:
            json.dump({"lang": lang, "words": words}, args)
        ours = json.loads(subprocess.run([orvelle, "call", "ov_hyphen_points", args.name],
                                         check=True, capture_output=True, text=True).stdout)
        os.unlink(args.name)
        own_dic = dic_from_patterns(os.path.join(patterns, FILES[lang] + ".json"))
        own = pyphen.Pyphen(filename=own_dic, left=left, right=right)
        os.unlink(own_dic)
        differ, algorithm = [], []
        for word, points in zip(words, ours):
            expected = [int(p) for p in theirs.positions(word)]
            if points != expected:
                differ.append((marked(word, points), marked(word, expected)))
            same_patterns = [int(p) for p in own.positions(word)]
            if points != same_patterns:
                algorithm.append((marked(word, points), marked(word, same_patterns)))
        same = len(words) - len(differ)
        print(f"{lang}: {same}/{len(words)} words agree with Debian ({100 * same / max(1, len(words)):.1f} %); "
              f"with pyphen on our own patterns {len(words) - len(algorithm)}/{len(words)}")
        for mine, debian in differ[:6]:
            print(f"    ours {mine:<28} debian {debian}")
        for mine, other in algorithm[:6]:
            print(f"    ours {mine:<28} pyphen on our patterns {other}")


if __name__ == "__main__":
    main()
