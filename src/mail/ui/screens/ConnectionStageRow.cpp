/*
 * Lays out the outcome of one connection test stage as a seal beside two lines of text. The row is
 * fixed once built, and it keeps a copy of the stage so that stage() stays valid after the
 * caller's list is gone.
 */
#include "mail/ui/screens/ConnectionStageRow.h"

#include "mail/ui/screens/MailStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

ConnectionStageRow::ConnectionStageRow(const ConnectionTestStageResult& stage, QWidget* parent)
    : QWidget(parent), m_stage(stage)
{
    setObjectName(u"connectionStageRow"_s);
    setAccessibleName(stage.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QColor tint = stage.success ? systemGreen() : systemRed();
    row->addWidget(
        mailSymbolLabel(stage.success ? u"checkmark.seal.fill"_s : u"xmark.seal.fill"_s, tint, 15, this), 0,
        Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* name =
        plainLabel(stage.name, styleFont(TextStyle::subheadline), secondaryColor(this), this);
    name->setObjectName(u"stageName"_s);
    name->setWordWrap(true);
    name->setAccessibleName(stage.name);
    // Only the detail turns red on failure. The stage name keeps its quiet color either way, so
    // the eye goes to the reason.
    QLabel* detail = plainLabel(stage.detail, styleFont(TextStyle::caption),
                                    stage.success ? secondaryColor(this) : systemRed(), this);
    detail->setObjectName(u"stageDetail"_s);
    detail->setWordWrap(true);
    detail->setAccessibleName(stage.detail);
    text->addWidget(name);
    text->addWidget(detail);
    // The text takes the remaining width, which gives the wrapped labels room to break their
    // lines.
    row->addLayout(text, 1);
}

} // namespace tarno::mail
