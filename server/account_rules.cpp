// SPDX-License-Identifier: MIT
#include "account_rules.h"

#include <QRegularExpression>

namespace kq::server {

namespace {
// Explicit ASCII ranges rather than QChar::isLetter, so letters of other scripts are rejected.
bool nameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'.' || u == u'-';
}
} // namespace

QString nameError(const QString& name)
{
    // size() counts UTF-16 units, but every allowed character is one unit, so for any name that
    // passes, this is the character count.
    if (name.size() < 3 || name.size() > 15)
        return QStringLiteral("name_invalid");
    for (const QChar c : name) {
        if (!nameChar(c))
            return QStringLiteral("name_invalid");
    }
    return {};
}

QString passwordError(const QString& password)
{
    // Characters, not bytes or UTF-16 units: "äöüßéè" is six characters.
    return password.toUcs4().size() < 6 ? QStringLiteral("password_short") : QString();
}

QString emailError(const QString& email)
{
    // The pattern requires one @, no whitespace, and a domain with at least one dot and no empty
    // labels, so "a@b" and "a@b..c" fail. It is static, so it is compiled once.
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    if (email.size() > 254 || !shape.match(email).hasMatch())
        return QStringLiteral("email_invalid");
    return {};
}

QString nameKey(const QString& name)
{
    // Every store lookup that needs uniqueness should compare these lowered forms.
    return name.toLower();
}

QString guestName(const QString& localName)
{
    QString name;
    for (const QChar c : localName) {
        if (nameChar(c))
            name.append(c);
        // Only kept characters count toward 15. For example, "Jo Ann!" becomes "JoAnn", while "a
        // b" keeps "ab" and falls back to "Guest".
        if (name.size() == 15)
            break;
    }
    return name.size() < 3 ? QStringLiteral("Guest") : name;
}

} // namespace kq::server
