#include "correction/screens/AddMistakeDialog.h"

#include "app/L10n.h"

namespace tarno::correction {

AddMistakeDialog::AddMistakeDialog(QWidget* parent)
    : MistakeSheet(app::localized(u"手动添加常错词"), app::localized(u"添加"), parent)
{
    setObjectName(QStringLiteral("addMistakeDialog"));
}

} // namespace tarno::correction
