/*
 * Builds the form for changing an existing pair: the base sheet supplies the fields and buttons,
 * and this class adds one row with the entry's count and confidence. Both labels are filled once
 * from the copy held in m_mistake, and the two text fields are left empty here, so setWrong() and
 * setCorrect() have to supply the pair.
 */
#include "correction/screens/EditMistakeDialog.h"

#include "preferences/L10n.h"
#include "correction/CommonMistakeManagementViewModel.h"
#include "correction/screens/CorrectionStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarno::correction {

EditMistakeDialog::EditMistakeDialog(CommonMistake mistake, QWidget* parent)
    : MistakeSheet(preferences::localized(u"编辑常错词"), preferences::localized(u"保存"), parent),
      m_mistake(std::move(mistake))
{
    setObjectName(QStringLiteral("editMistakeDialog"));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* frequency = new QLabel(preferences::localizedFormat(u"出现次数：%lld", {m_mistake.frequency}), this);
    frequency->setObjectName(QStringLiteral("editFrequency"));
    auto* confidence = new QLabel(
        preferences::localizedFormat(u"置信度：%@",
                             {CommonMistakeManagementViewModel::confidenceText(m_mistake.confidence)}),
        this);
    confidence->setObjectName(QStringLiteral("editConfidence"));
    for (QLabel* label : {frequency, confidence}) {
        applyStyle(label, TextStyle::caption, secondaryColor(label->palette()));
        row->addWidget(label);
    }
    // The stretch takes the spare width, so the two labels stay together at the leading edge.
    row->addStretch(1);
    extraRows()->addLayout(row);
}

} // namespace tarno::correction
