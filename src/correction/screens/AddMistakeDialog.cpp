/*
 * A MistakeSheet with two localized texts and its own object name; all else comes from the base.
 */
#include "correction/screens/AddMistakeDialog.h"

#include "preferences/L10n.h"

namespace tarno::correction {

AddMistakeDialog::AddMistakeDialog(QWidget* parent)
    : MistakeSheet(preferences::localized(u"手动添加常错词"), preferences::localized(u"添加"), parent)
{
    setObjectName(QStringLiteral("addMistakeDialog"));
}

} // namespace tarno::correction
