#pragma once

#include <QString>

namespace tarno::mail {

// The style block that wraps every mail body; the image-hiding rule only
// when images are not allowed.
QString mailBodyStyleBlock(bool showImages);

// The page shown for a mail's HTML: the body tag stripped of its attributes
// and the style block placed in the head (one is made when there is none).
QString buildMailBodyPage(const QString& htmlBody, bool showImages);

// Identifies what a body view shows; the same key never reloads.
QString mailBodyContentKey(const QString& htmlBody, bool showImages);

// The measuring script: placeholder pictures for images that fail, then the
// page's size as {"status": "success", "height": ..., "width": ...}, with the
// width the page was laid out at ("viewportWidth"). It runs
// in a world of its own, since the mail's own scripts stay off; the value it
// evaluates to is the report.
QString mailBodyMeasurementScript();

} // namespace tarno::mail
