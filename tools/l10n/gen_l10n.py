#!/usr/bin/python3
"""Generates the C++ localisation tables of Tesmo Desktop from the text files.

Input: one JSON file per language in --texts (en.json, de.json, ...). en.json is the template:
besides the texts it carries the description of each key in an "@key" entry:
  "placeholders": {"name": "text" | "int"}   the key takes that one argument; a key may take
                                             two ({"name": "text", "count": "int"}), passed in
                                             the order listed
  "plural": "count"                          the key takes an integer count; its value is an
                                             object with the forms "=0", "=1" and "other". With
                                             two arguments "placeholders" lists both, the count
                                             among them as "int"
  "sameInAllLanguages": true                 every language must use the English text
  "sameAs": "otherKey"                       in every language the text equals otherKey's text
The other files hold "@@locale" and every key with its text (or its plural forms).

Output (--out): app_localizations.h/.cpp (the abstract table and the lookup),
app_localizations_<lang>.h/.cpp (one implementation per language) and
app_localizations_catalog.h (every key by name, for tests and tools).

Every inconsistency is reported and ends the run with exit status 1, so that a language that
lacks a key or uses another parameter stops the build instead of reaching a user.
Standard library only.
"""
import argparse
import json
import os
import re
import sys

LANGUAGES = ["de", "en", "es", "fr", "ja", "pt", "zh"]  # lookup order
PLURAL_FORMS = ("=0", "=1", "other")
PLACEHOLDER_RE = re.compile(r"\{(\w*)\}")

errors = []


def error(msg):
    errors.append(msg)


def load_json(path):
    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                error(f"{os.path.basename(path)}: key '{k}' appears twice")
            seen[k] = v
        return seen

    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=no_duplicates)
    except FileNotFoundError:
        error(f"{path}: missing")
    except json.JSONDecodeError as e:
        error(f"{path}: not valid JSON: {e}")
    return None


class Key:
    def __init__(self, name, meta):
        self.name = name
        self.params = []        # [(parameter name, "text" | "int")], in argument order
        self.plural = False
        self.same_in_all = bool(meta.get("sameInAllLanguages", False))
        self.same_as = meta.get("sameAs")
        unknown = set(meta) - {"placeholders", "plural", "sameInAllLanguages", "sameAs", "description"}
        if unknown:
            error(f"en.json: @{name} has unknown fields {sorted(unknown)}")
        self.plural_param = meta.get("plural")
        if self.plural_param is not None:
            self.plural = True
        if "placeholders" in meta:
            ph = meta["placeholders"]
            if not isinstance(ph, dict) or not 1 <= len(ph) <= 2:
                error(f"en.json: @{name}: a key takes one or two placeholders")
            elif any(t not in ("text", "int") for t in ph.values()):
                error(f"en.json: @{name}: placeholder type must be text or int")
            else:
                self.params = list(ph.items())
        if self.plural:
            if not self.params:
                self.params = [(self.plural_param, "int")]
            elif (self.plural_param, "int") not in self.params:
                error(f"en.json: @{name}: the plural count {self.plural_param} must be one of the placeholders, as int")

    @property
    def param(self):
        """The parameter of a key with one argument (the first of two)."""
        return self.params[0][0] if self.params else None

    @property
    def param_type(self):
        return self.params[0][1] if self.params else None

    @property
    def names(self):
        return [n for n, _ in self.params]

    @property
    def kind(self):
        if len(self.params) == 2:
            return "two"
        if self.plural:
            return "plural"
        if self.param:
            return self.param_type
        return "plain"


def check_text(lang, key, text, form=None):
    """A text uses each of the key's parameters exactly once (plural forms for 0 and 1 may leave
    the count out)."""
    where = f"{lang}.json: {key.name}" + (f" [{form}]" if form else "")
    if not isinstance(text, str):
        error(f"{where}: text expected")
        return
    names = PLACEHOLDER_RE.findall(text)
    stray = [n for n in names if n not in key.names]
    if stray:
        error(f"{where}: unknown parameter(s) {', '.join('{' + n + '}' for n in stray)}")
    for param in key.names:
        count = names.count(param)
        optional = form in ("=0", "=1") and param == key.plural_param
        if count > 1:
            error(f"{where}: parameter {{{param}}} used {count} times")
        elif count == 0 and not optional:
            error(f"{where}: parameter {{{param}}} missing")
    remaining = PLACEHOLDER_RE.sub("", text)
    if "{" in remaining or "}" in remaining:
        error(f"{where}: unbalanced brace")


def check_value(lang, key, value):
    if key.plural:
        if not isinstance(value, dict):
            error(f"{lang}.json: {key.name}: plural forms expected (an object with =0, =1, other)")
            return
        for form in value:
            if form not in PLURAL_FORMS:
                error(f"{lang}.json: {key.name}: unknown plural form '{form}'")
        if "other" not in value:
            error(f"{lang}.json: {key.name}: plural form 'other' missing")
        for form, text in value.items():
            if form in PLURAL_FORMS:
                check_text(lang, key, text, form)
    else:
        if isinstance(value, dict):
            error(f"{lang}.json: {key.name}: plain text expected, found plural forms")
            return
        check_text(lang, key, value)


def load_all(texts_dir):
    template = load_json(os.path.join(texts_dir, "en.json"))
    if template is None:
        return None, None
    keys = []
    for name, value in template.items():
        if name.startswith("@"):
            continue
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", name):
            error(f"en.json: '{name}' is not a valid member name")
            continue
        meta = template.get("@" + name, {})
        keys.append(Key(name, meta))
    names = {k.name for k in keys}
    for name in template:
        if name.startswith("@") and not name.startswith("@@") and name[1:] not in names:
            error(f"en.json: description {name} has no key")
    for k in keys:
        if k.same_as and k.same_as not in names:
            error(f"en.json: @{k.name}: sameAs names unknown key {k.same_as}")

    tables = {}
    for lang in LANGUAGES:
        data = template if lang == "en" else load_json(os.path.join(texts_dir, f"{lang}.json"))
        if data is None:
            continue
        if data.get("@@locale") != lang:
            error(f"{lang}.json: \"@@locale\" must be \"{lang}\"")
        entries = {n: v for n, v in data.items() if not n.startswith("@")}
        if lang != "en":
            for n in data:
                if n.startswith("@") and n != "@@locale":
                    error(f"{lang}.json: descriptions ({n}) belong in en.json only")
        for n in entries:
            if n not in names:
                error(f"{lang}.json: '{n}' is not a key of en.json")
        for k in keys:
            if k.name not in entries:
                error(f"{lang}.json: key '{k.name}' missing")
                continue
            check_value(lang, k, entries[k.name])
        tables[lang] = entries

    en = tables.get("en", {})
    for lang, entries in tables.items():
        for k in keys:
            if k.name not in entries:
                continue
            if k.same_in_all and lang != "en" and entries[k.name] != en.get(k.name):
                error(f"{lang}.json: {k.name} must be the same as in English")
            if k.same_as and k.same_as in entries and entries[k.name] != entries[k.same_as]:
                error(f"{lang}.json: {k.name} must be the same text as {k.same_as}")
    return keys, tables


# ---------------------------------------------------------------------------------------------
# C++ output

def cpp_literal(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return 'QStringLiteral(u"' + "".join(out) + '")'


def cpp_expr(text, key):
    """The C++ expression that builds one text with the arguments inserted."""
    types = dict(key.params)
    parts = []
    pos = 0
    for m in PLACEHOLDER_RE.finditer(text):
        if m.group(1) not in types:
            continue
        if m.start() > pos:
            parts.append(cpp_literal(text[pos:m.start()]))
        param = m.group(1)
        arg = param if types[param] == "text" else f"QString::number({param})"
        parts.append(arg if parts or types[param] == "int" else f"QString({arg})")
        pos = m.end()
    if not parts:
        return cpp_literal(text)
    if pos < len(text):
        parts.append(cpp_literal(text[pos:]))
    return " + ".join(parts)


def signature(key, cls=None, virtual=False):
    prefix = f"{cls}::" if cls else ""
    args = ", ".join(f"const QString& {n}" if t == "text" else f"qint64 {n}" for n, t in key.params)
    return f"QString {prefix}{key.name}({args}) const"


def class_name(lang):
    return "AppLocalizations" + lang.capitalize()


HEADER_NOTE = "// Generated by tools/l10n/gen_l10n.py from tesmo_desktop/core/l10n/texts/*.json. Do not edit.\n"


def write(path, content):
    # Leave unchanged files alone so that nothing is rebuilt without need.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def gen_base_header(keys):
    members = []
    for k in keys:
        members.append(f"  virtual {signature(k)} = 0;")
    counts = {kind: sum(1 for k in keys if k.kind == kind) for kind in ("plain", "text", "int", "plural", "two")}
    return HEADER_NOTE + f"""#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

#include "tesmo_desktop/core/l10n/app_locale.h"

class QObject;

namespace tesmo {{

// Every text a person reads: one member per key ({len(keys)} keys: {counts['plain']} plain, {counts['text']} with a text
// argument, {counts['int']} with an integer argument, {counts['plural']} plural counts, {counts['two']} with two arguments).
// One implementation per language;
// instances hold nothing but their language code and may be created and shared freely.
class AppLocalizations {{
 public:
  explicit AppLocalizations(QString localeName) : localeName_(std::move(localeName)) {{}}
  virtual ~AppLocalizations() = default;

  // The language code of this table ("de", "en", ...); plural selection uses it.
  const QString& localeName() const {{ return localeName_; }}

  // The table of the localisation scope that encloses context (see AppLocalizationsScope).
  // Outside any scope (a widget not yet placed in its window) it gives the English table and
  // logs that once; a text lookup never ends the program.
  static const AppLocalizations& of(const QObject* context);

  // The language codes that have a table, in alphabetical order.
  static QStringList supportedLanguageCodes();

{chr(10).join(members)}

 private:
  QString localeName_;
}};

// A new table for the language of locale. Throws std::invalid_argument for a language without
// a table.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

}}  // namespace tesmo
"""


def gen_base_source(keys):
    branches = []
    for lang in LANGUAGES:
        branches.append(f'  if (code == QLatin1String("{lang}")) return std::make_unique<{class_name(lang)}>();')
    includes = "\n".join(f'#include "tesmo_desktop/core/l10n/app_localizations_{lang}.h"' for lang in LANGUAGES)
    codes = ", ".join(f'QStringLiteral("{lang}")' for lang in LANGUAGES)
    return HEADER_NOTE + f"""#include "tesmo_desktop/core/l10n/app_localizations.h"

#include <stdexcept>

{includes}

namespace tesmo {{

namespace {{
std::unique_ptr<AppLocalizations> create(const QString& code) {{
{chr(10).join(branches)}
  return nullptr;
}}

[[noreturn]] void unsupported(const QString& text) {{
  throw std::invalid_argument(
      ("AppLocalizations.delegate failed to load unsupported locale \\"" + text +
       "\\". This is likely an issue with the localizations generation tool: the table was generated "
       "without this language.")
          .toStdString());
}}
}}  // namespace

QStringList AppLocalizations::supportedLanguageCodes() {{
  return {{{codes}}};
}}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale) {{
  if (auto table = create(locale.languageCode)) return table;
  unsupported(locale.name());
}}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {{
  if (auto table = create(QLocale::languageToCode(locale.language()))) return table;
  unsupported(locale.name());
}}

}}  // namespace tesmo
"""


def gen_lang_header(lang, keys):
    cls = class_name(lang)
    members = "\n".join(f"  {signature(k)} override;" for k in keys)
    return HEADER_NOTE + f"""#pragma once
#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {{

class {cls} final : public AppLocalizations {{
 public:
  {cls}() : AppLocalizations(QStringLiteral("{lang}")) {{}}

{members}
}};

}}  // namespace tesmo
"""


def gen_lang_source(lang, keys, entries):
    cls = class_name(lang)
    bodies = []
    for k in keys:
        value = entries[k.name]
        if k.plural:
            lines = []
            count = k.plural_param
            if "=0" in value:
                lines.append(f"  if ({count} == 0) return {cpp_expr(value['=0'], k)};")
            if "=1" in value:
                lines.append(f"  if ({count} == 1) return {cpp_expr(value['=1'], k)};")
                # The language's CLDR category "one" may hold other counts than 1 (French and
                # Portuguese: 0). A form for 1 that writes the digit itself would then claim one
                # where there is none, so only a form that inserts the count stands for the category.
                if "{" + count + "}" in value["=1"]:
                    lines.append(f"  if (pluralCategoryIsOne(localeName(), {count})) return {cpp_expr(value['=1'], k)};")
            lines.append(f"  return {cpp_expr(value['other'], k)};")
            body = "\n".join(lines)
        else:
            body = f"  return {cpp_expr(value, k)};"
        bodies.append(f"{signature(k, cls)} {{\n{body}\n}}\n")
    return HEADER_NOTE + f"""#include "tesmo_desktop/core/l10n/app_localizations_{lang}.h"
#include "tesmo_desktop/core/l10n/plural_rules.h"

namespace tesmo {{

{chr(10).join(bodies)}
}}  // namespace tesmo
"""


def gen_catalog(keys):
    rows = []
    for k in keys:
        if k.kind == "plain":
            call = f"return l.{k.name}();"
        elif k.kind == "text":
            call = f"return l.{k.name}(arg.toString());"
        elif k.kind == "two":
            conv = lambda i, t: f"arg.toList().value({i}).toString()" if t == "text" else f"arg.toList().value({i}).toLongLong()"
            call = f"return l.{k.name}({', '.join(conv(i, t) for i, (_, t) in enumerate(k.params))});"
        else:
            call = f"return l.{k.name}(arg.toLongLong());"
        kind = {"plain": "Plain", "text": "Text", "int": "Integer", "plural": "Plural", "two": "TwoArguments"}[k.kind]
        param = f'"{k.param}"' if k.param else "nullptr"
        same_as = f'"{k.same_as}"' if k.same_as else "nullptr"
        extra = ", nullptr, false, false, nullptr"
        if k.kind == "two":
            (second, second_type) = k.params[1]
            plural = f'"{k.plural_param}"' if k.plural else "nullptr"
            extra = (f', "{second}", {str(k.params[0][1] == "int").lower()}, {str(second_type == "int").lower()}, {plural}')
        rows.append(
            f'      {{"{k.name}", AppLocalizationsKey::{kind}, {param}, {str(k.same_in_all).lower()}, {same_as},\n'
            f"       [](const AppLocalizations& l, const QVariant& arg) {{ {call} }}{extra}}},")
    return HEADER_NOTE + f"""#pragma once
// Every key of AppLocalizations by name, for tests and tools that walk the whole table.
#include <QVariant>
#include <functional>
#include <vector>

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {{

struct AppLocalizationsKey {{
  // TwoArguments: text takes a QVariantList with both arguments, in order.
  enum Kind {{ Plain, Text, Integer, Plural, TwoArguments }};
  const char* name;
  Kind kind;
  const char* param;  // nullptr for plain keys; the first of two arguments
  bool sameInAllLanguages;
  const char* sameAs;  // key whose text this key repeats in every language, or nullptr
  // A plain function (each key's is a lambda without captures): a std::function per key made
  // every source that includes this catalog take minutes to compile.
  QString (*text)(const AppLocalizations&, const QVariant&);
  // Keys with two arguments only: the second one, which of the two are integers, and the one
  // that is a plural count (nullptr without plural forms).
  const char* param2 = nullptr;
  bool paramIsInteger = false;
  bool param2IsInteger = false;
  const char* pluralParam = nullptr;
}};

inline const std::vector<AppLocalizationsKey>& appLocalizationsCatalog() {{
  static const std::vector<AppLocalizationsKey> keys = {{
{chr(10).join(rows)}
  }};
  return keys;
}}

}}  // namespace tesmo
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--texts", required=True, help="folder with en.json, de.json, ...")
    ap.add_argument("--out", help="folder for the generated C++ files (omit to check only)")
    args = ap.parse_args()

    keys, tables = load_all(args.texts)
    if errors:
        for e in errors:
            print(f"gen_l10n: error: {e}", file=sys.stderr)
        print(f"gen_l10n: {len(errors)} error(s); no tables written", file=sys.stderr)
        return 1
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        write(os.path.join(args.out, "app_localizations.h"), gen_base_header(keys))
        write(os.path.join(args.out, "app_localizations.cpp"), gen_base_source(keys))
        write(os.path.join(args.out, "app_localizations_catalog.h"), gen_catalog(keys))
        for lang in LANGUAGES:
            write(os.path.join(args.out, f"app_localizations_{lang}.h"), gen_lang_header(lang, keys))
            write(os.path.join(args.out, f"app_localizations_{lang}.cpp"), gen_lang_source(lang, keys, tables[lang]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
