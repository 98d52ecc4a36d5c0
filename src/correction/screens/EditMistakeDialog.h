#pragma once

#include "correction/CommonMistake.h"
#include "correction/screens/MistakeSheet.h"

namespace tarno::correction {

// The sheet that changes the pair of one entry; it also shows the entry's
// counts as they were when it opened.
class EditMistakeDialog final : public MistakeSheet
{
    Q_OBJECT

public:
    explicit EditMistakeDialog(CommonMistake mistake, QWidget* parent = nullptr);

    const CommonMistake& mistake() const { return m_mistake; }

private:
    CommonMistake m_mistake;
};

} // namespace tarno::correction
