#include "mail/ui/ComposeContacts.h"

#include <QStringList>

namespace tarno::mail {

QList<EmailContact> parseContacts(QStringView text)
{
    QList<EmailContact> contacts;
    for (QStringView piece : text.split(u',')) {
        if (std::optional<EmailContact> contact = parseContact(piece))
            contacts.append(std::move(*contact));
    }
    return contacts;
}

std::optional<EmailContact> parseContact(QStringView text)
{
    // QStringView::trimmed() takes what QChar::isSpace() calls white space:
    // tabs, line breaks, U+3000 and the other Unicode spaces.
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype open = trimmed.lastIndexOf(u'<');
    const qsizetype close = open < 0 ? -1 : trimmed.indexOf(u'>', open + 1);
    EmailContact contact;
    if (close >= 0) {
        contact.email = trimmed.sliced(open + 1, close - open - 1).toString();
        const QStringView name = trimmed.first(open).trimmed();
        if (!name.isEmpty())
            contact.name = name.toString();
    } else {
        contact.email = trimmed.toString();
    }
    return contact;
}

QString addressFieldText(const QList<EmailContact>& contacts)
{
    QStringList addresses;
    addresses.reserve(contacts.size());
    for (const EmailContact& contact : contacts)
        addresses.append(contact.email);
    return addresses.join(QStringLiteral(", "));
}

} // namespace tarno::mail
