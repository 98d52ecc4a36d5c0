#pragma once

#include <QUrl>

namespace tarno {

// Shows a folder selected in the desktop's file manager: ShowItems of
// org.freedesktop.FileManager1 on the session bus, asynchronously; when no
// file manager answers there, the folder's parent opens in the desktop's
// default handler.
void revealInFileManager(const QUrl& folder);

// The folder form: shows the folder's own contents (ShowFolders of
// org.freedesktop.FileManager1, asynchronously); when no file manager
// answers there, the folder opens in the desktop's default handler.
void showFolderInFileManager(const QUrl& folder);

} // namespace tarno
