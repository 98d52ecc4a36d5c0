#pragma once

#include "correction/screens/MistakeSheet.h"

namespace tarno::correction {

// The sheet that adds a pair to the dictionary.
class AddMistakeDialog final : public MistakeSheet
{
    Q_OBJECT

public:
    explicit AddMistakeDialog(QWidget* parent = nullptr);
};

} // namespace tarno::correction
