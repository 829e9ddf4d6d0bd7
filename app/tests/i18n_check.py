#!/usr/bin/env python3
"""Checks the translation catalogues: every entry finished, every plural form given, the same
placeholders as the source, Chinese text in the Chinese catalogue, and (with lupdate) every
translatable text of the sources present.

usage: i18n_check.py <app folder> [lupdate]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Entries that are the same in every language: product and protocol names, example addresses.
SAME_EVERYWHERE = re.compile(r"^(Palvane|AI|API Key|Skills|HTTP|stdio|MCP: stdio|(ws|turn|stun):.*)$")
PLACEHOLDER = re.compile(r"%(\d+|n)")
HAN = re.compile("[\u4e00-\u9fff]")
# Plural forms per language (Qt's rules: English one/other, Chinese a single form).
FORMS = {"en_US": 2, "zh_CN": 1}


def check(path, language):
    faults = []
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            where = f"{os.path.basename(path)}: {name}: {source!r}"
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            if kind is not None:
                faults.append(f"{where}: {kind}")
                continue
            if message.get("numerus") == "yes":
                texts = [f.text or "" for f in translation.iter("numerusform")]
                if len(texts) != FORMS[language]:
                    faults.append(f"{where}: {len(texts)} plural forms, {FORMS[language]} expected")
            else:
                texts = [translation.text or ""]
            for text in texts:
                if text.strip() == "" and source.strip() != "":
                    faults.append(f"{where}: empty")
                elif sorted(set(PLACEHOLDER.findall(text))) != sorted(set(PLACEHOLDER.findall(source))):
                    faults.append(f"{where}: placeholders differ in {text!r}")
                elif language == "zh_CN" and not HAN.search(text) and not SAME_EVERYWHERE.match(source):
                    faults.append(f"{where}: not translated ({text!r})")
                elif language == "en_US" and message.get("numerus") == "yes" and "(s)" in text:
                    faults.append(f"{where}: plural left unresolved ({text!r})")
    return faults


def new_texts(app, path, lupdate):
    """Texts of the sources that the catalogue lacks, found by lupdate on a copy."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(path))
        shutil.copy(path, copy)
        folders = [os.path.join(app, d) for d in ("qml/views", "qml/pages", "qml/tessalycomponent", "src")]
        out = subprocess.run([lupdate, *folders, "-extensions", "qml,js,cpp,h", "-ts", copy, "-locations", "none",
                              "-no-obsolete"], capture_output=True, text=True, check=True).stdout
        found = re.search(r"\((\d+) new", out)
        if not found:
            return [f"{os.path.basename(path)}: lupdate said {out!r}"]
        missing = []
        for context in ET.parse(copy).getroot().iter("context"):
            for message in context.iter("message"):
                translation = message.find("translation")
                if translation is not None and translation.get("type") in ("unfinished", "vanished", "obsolete"):
                    missing.append(f"{os.path.basename(path)}: {context.findtext('name')}: "
                                   f"{message.findtext('source')!r}: {translation.get('type')} after lupdate")
        return missing


def main():
    app = sys.argv[1]
    lupdate = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    faults = []
    for language in FORMS:
        path = os.path.join(app, "i18n", language + ".ts")
        faults += check(path, language)
        if lupdate:
            faults += new_texts(app, path, lupdate)
    for fault in faults:
        print(fault)
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
