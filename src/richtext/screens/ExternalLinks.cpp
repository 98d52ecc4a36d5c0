/*
 * Passes links that the link policy allows to one opener shared by the whole process, or to the
 * desktop while that opener is empty.
 */
#include "richtext/screens/ExternalLinks.h"

#include "richtext/LinkPolicy.h"

#include <QDesktopServices>

namespace tarno::richtext {
namespace {

ExternalLinkOpener& currentOpener()
{
    static ExternalLinkOpener opener;
    return opener;
}

} // namespace

bool openExternalLink(const QUrl& url)
{
    if (!isExternallyOpenable(url))
        return false;
    if (const auto& opener = currentOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
    // True means the policy let the link through; the result of openUrl is not looked at.
    return true;
}

ExternalLinkOpener setExternalLinkOpener(ExternalLinkOpener opener)
{
    ExternalLinkOpener previous = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return previous;
}

} // namespace tarno::richtext
