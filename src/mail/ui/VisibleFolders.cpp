/*
 * Picks the folders worth listing by dropping names that are blank or still encoded.
 * visibleFolders() tests a trimmed copy of each name and passes every "&...-" run in it to
 * isModifiedUtf7Run(). A plain name such as "A&B-C" stays, because the run "B" holds only 6 bits
 * and cannot be a character.
 */
#include "mail/ui/VisibleFolders.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

int modifiedBase64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return u - u'A';
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 26;
    if (u >= u'0' && u <= u'9')
        return u - u'0' + 52;
    if (u == u'+')
        return 62;
    if (u == u',')
        return 63;
    return -1;
}

bool holdsEncodedRun(const QString& name)
{
    static const QRegularExpression run(u"&([A-Za-z0-9+,/]+)-"_s);
    QRegularExpressionMatchIterator it = run.globalMatch(name);
    while (it.hasNext()) {
        if (isModifiedUtf7Run(it.next().capturedView(1)))
            return true;
    }
    return false;
}

} // namespace

bool isModifiedUtf7Run(QStringView run)
{
    const qsizetype bits = run.size() * 6;
    if (bits < 16)
        return false;
    quint32 buffer = 0;
    int pending = 0;
    for (const QChar c : run) {
        const int value = modifiedBase64Value(c);
        if (value < 0)
            return false;
        buffer = (buffer << 6) | quint32(value);
        pending += 6;
        // A finished 16-bit unit is dropped, since only the leftover matters. Three characters
        // give 18 bits and leave 2, which may be padding; four give 24 and leave 8, which is too
        // many.
        if (pending >= 16)
            pending -= 16;
        buffer &= (1u << pending) - 1;
    }
    // What is left must be padding: fewer bits than one character, all zero.
    return pending < 6 && buffer == 0;
}

QList<EmailFolder> visibleFolders(const QList<EmailFolder>& folders)
{
    QList<EmailFolder> shown;
    for (const EmailFolder& folder : folders) {
        const QString name = folder.name.trimmed();
        if (name.isEmpty())
            continue;
        if (name.contains(u"=?") || name.contains(u"?="))
            continue;
        if (holdsEncodedRun(name))
            continue;
        // The folder goes in as it came, with its name untrimmed.
        shown.append(folder);
    }
    return shown;
}

} // namespace tarno::mail
