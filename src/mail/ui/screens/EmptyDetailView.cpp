/*
 * Builds a fixed placeholder in its constructor: a symbol above a localized hint, with nothing to
 * update afterwards.
 */
#include "mail/ui/screens/EmptyDetailView.h"

#include "mail/ui/screens/MailStyle.h"
#include "preferences/L10n.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

EmptyDetailView::EmptyDetailView(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"emptyDetail"_s);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    // This stretch and the one added last share the spare height equally, so the symbol and the
    // hint stay in the middle of the column whatever its height.
    column->addStretch();
    QLabel* icon = mailSymbolLabel(u"doc.text"_s, secondaryColor(this), 48, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    const QString text = preferences::localized(u"选择一封邮件查看详情");
    QLabel* label = plainLabel(text, styleFont(TextStyle::headline), secondaryColor(this), this);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(label);
    column->addStretch();
}

} // namespace tarno::mail
