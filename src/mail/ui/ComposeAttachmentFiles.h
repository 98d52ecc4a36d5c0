#pragma once

#include "mail/store/EmailAttachment.h"
#include "platform/Result.h"

#include <QString>

namespace tarno::mail {

// Why a chosen file was not attached, with the log text of each case.
struct AttachmentImportError
{
    enum class Kind
    {
        inaccessible, // not a readable regular file: "无法访问文件"
        unreadable,   // a read failed during the copy: "无法读取文件"
        saveFailed,   // the copy could not be written: "保存附件失败"
    };

    Kind kind = Kind::inaccessible;
    QString description; // the system's reason, for saveFailed
};

// The MIME type of a file: the type database's answer for its name and
// contents, else (when it only knows the default type) the extension table
// of the compose window.
QString mimeTypeForFile(const QString& path);
// The extension table alone, compared in lower case.
QString mimeTypeForExtension(const QString& suffix);

// The folder of this process's attachment copies, inside our private
// temporary folder; removed when the application quits.
QString composeAttachmentRoot();

// Copies a chosen file, streamed, to <root>/<attachment id>/<safe name>
// (folder 0700, file created exclusively with mode 0600) and describes it as
// an attachment: a fresh id, the file's own name, the MIME type and the
// bytes copied. The copy stays until the program quits: the transport reads
// it when the mail is sent.
tarno::Result<EmailAttachment, AttachmentImportError>
copyAttachmentFile(const QString& path, const QString& root = composeAttachmentRoot());

} // namespace tarno::mail
