// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// One unfolded content line of a vCard, "group.NAME;PARAM=value;...:value", split into its
// parts; the value stays raw until asked for as text.
class VCardProperty
{
public:
    // Nothing for a line without a colon (no property at all).
    static std::optional<VCardProperty> parse(const QByteArray &line);

    const QByteArray &name() const { return name_; }
    // "item1" of "item1.TEL", as some phones group a property with its label; empty for none.
    const QByteArray &group() const { return group_; }
    const QByteArray &rawValue() const { return value_; }
    // The first value of a parameter, without quotes; empty when it is absent.
    QByteArray parameter(QByteArrayView name) const;
    bool hasType(QByteArrayView type) const;
    // Lower is more preferred: PREF=n (4.0) gives n, TYPE=pref (3.0) or a bare PREF (2.1)
    // gives 1, no preference 101, after the 1-100 of RFC 6350.
    int preference() const;

    // True when the value bytes are in a character set other than UTF-8, as 2.1 allows.
    bool hasForeignCharset() const;
    // The value as text: quoted-printable or base64 undone and the character set applied, still
    // escaped.
    QString decodedValue(qint64 line) const;

    // The same property with another value, in the syntax of vCard 3.0 and 4.0: the group and
    // the parameters as they stand, less the ones named; with `spelledOut`, each parameter as
    // NAME=value, as 2.1's bare "CELL" is not.
    QByteArray withValue(const QByteArray &value, const QList<QByteArrayView> &dropped = {},
                         bool spelledOut = false) const;

    // The same, with a text value of which `plain` is the unescaped form: the mark of its line
    // breaks set as that text needs it.
    QByteArray withText(const QByteArray &value, const QString &plain,
                        QList<QByteArrayView> dropped = {}, bool spelledOut = false) const;
    // "\n" is the only line break an escaped value can hold, so the kind of each break of a
    // text that has any other is marked with this parameter, which other readers ignore:
    // ";X-LINEBREAK=CRLF,LF,CR" gives the kinds in order, the last one standing for every break
    // after it (";X-LINEBREAK=CRLF" for a text of CR LF breaks only). Empty for a text whose
    // breaks are all LF.
    static QString lineBreakParameter(const QString &plain);
    // Unescaped text of this property with each line break as it was written, as its mark says;
    // as it is without a mark, or with one of another meaning.
    QString withLineBreaks(QString text) const;

    // Escaped text back to plain text; version 2 escapes only the semicolon.
    static QString unescape(const QString &text, int version);
    // A structured value split at the semicolons that are not escaped; parts still escaped.
    static QStringList components(const QString &text);
    // The items of a list value, split at the commas that are not escaped; still escaped.
    static QStringList listItems(const QString &text);
    // A quoted parameter value: RFC 6868 carets and backslash escapes, as writers use both.
    static QString unescapeParameter(const QString &text);

private:
    QByteArray group_;
    QByteArray name_;
    QList<std::pair<QByteArray, QByteArray>> parameters_;
    QByteArrayList rawParameters_; // each as the line has it
    QByteArray value_;
};
