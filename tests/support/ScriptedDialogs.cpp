// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedDialogs.h"

namespace {

QString describe(const QString &text, int style, const std::optional<QString> &title)
{
    // Gives, for example, "Salvare?" style 4 title "Agenda" in quotes, or (none) when no title was
    // given.
    return QStringLiteral("\"%1\" style %2 title %3")
        .arg(text)
        .arg(style)
        .arg(title ? QLatin1Char('"') + *title + QLatin1Char('"') : QStringLiteral("(none)"));
}

} // namespace

void ScriptedDialogs::expectBox(const QString &text, int style, const std::optional<QString> &title,
                                short answer)
{
    // Entries are answered in the order they were added; this one must match the text exactly.
    script_.append({false, text, style, title, answer, {}});
}

void ScriptedDialogs::expectBoxStartingWith(const QString &text, int style,
                                            const std::optional<QString> &title, short answer)
{
    script_.append({false, text, style, title, answer, {}, true});
}

void ScriptedDialogs::expectInput(const QString &prompt, const QString &title,
                                  const QString &answer)
{
    script_.append({true, prompt, 0, title, 0, answer});
}

short ScriptedDialogs::MsgBox(const QString &prompt, int style, const std::optional<QString> &title)
{
    ++shown_;
    // A box where none, or an input box, was expected is recorded, and the script entry is left in
    // place. The box still returns No for Yes/No button sets and Ok otherwise, so the code can go
    // on.
    if (script_.isEmpty() || script_.first().input) {
        problems_ << QStringLiteral("unexpected box ") + describe(prompt, style, title);
        return (style & 0x7) == YesNo ? No : Ok;
    }
    const Expected expected = script_.takeFirst();
    const bool textMatches =
        expected.prefix ? prompt.startsWith(expected.text) : prompt == expected.text;
    // A box that differs from the expected one still uses up that entry and returns its scripted
    // answer; the mismatch is only recorded.
    if (!textMatches || expected.style != style || expected.title != title)
        problems_ << QStringLiteral("expected box %1, got %2")
                         .arg(describe(expected.text, expected.style, expected.title),
                              describe(prompt, style, title));
    return expected.answer;
}

QString ScriptedDialogs::InputBox(const QString &prompt, const QString &title,
                                  NameSuggestions * /*suggestions*/)
{
    ++shown_;
    // An unexpected input box returns an empty string, as if the user typed nothing. The
    // suggestions are never looked at.
    if (script_.isEmpty() || !script_.first().input) {
        problems_ << QStringLiteral("unexpected input box \"%1\" title \"%2\"").arg(prompt, title);
        return {};
    }
    const Expected expected = script_.takeFirst();
    if (expected.text != prompt || expected.title != title)
        problems_ << QStringLiteral("expected input box \"%1\", got \"%2\" title \"%3\"")
                         .arg(expected.text, prompt, title);
    return expected.typed;
}

bool ScriptedDialogs::allAnswered()
{
    // Every entry never shown counts as a problem. The script is emptied, so a second call reports
    // only new problems. shown_ counts every box, expected or not.
    for (const Expected &missing : script_)
        problems_ << QStringLiteral("box never shown: ") +
                         describe(missing.text, missing.style, missing.title);
    script_.clear();
    const bool ok = problems_.isEmpty();
    if (ok)
        problems_.clear();
    return ok;
}
