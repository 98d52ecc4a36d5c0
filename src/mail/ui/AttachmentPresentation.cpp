/*
 * Chooses an icon name from the MIME type's prefix, with a document as the fallback, and formats
 * byte counts in the default locale.
 */
#include "mail/ui/AttachmentPresentation.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace tarno::mail {

QString attachmentIconName(const QString& mimeType)
{
    if (mimeType.startsWith(u"image/"))
        return u"photo.fill"_s;
    if (mimeType.startsWith(u"video/"))
        return u"video.fill"_s;
    if (mimeType.startsWith(u"audio/"))
        return u"music.note"_s;
    return u"doc.fill"_s;
}

QString attachmentSizeText(qint64 bytes)
{
    // Negative counts are shown as zero.
    return QLocale().formattedDataSize(qMax<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

} // namespace tarno::mail
