#pragma once

#include "diary/DiaryMood.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;

class QHBoxLayout;

namespace tarno::diary {

class DiaryViewModel;
class GradientDisc;
class DiaryPanel;

// One chip of the mood bar: all entries, those without a mood, or one mood.
struct MoodChip
{
    enum class Kind
    {
        all,
        normal,
        mood
    };
    Kind kind = Kind::all;
    DiaryMood mood = DiaryMood::happy;

    static MoodChip all() { return {Kind::all}; }
    static MoodChip normal() { return {Kind::normal}; }
    static MoodChip of(DiaryMood m) { return {Kind::mood, m}; }
};

// The eight filter chips under the diary's input; the selection and the
// counts follow the view model.
class MoodFilterView final : public QWidget
{
    Q_OBJECT

public:
    explicit MoodFilterView(DiaryViewModel& viewModel, QWidget* parent = nullptr);

    static bool isChipSelected(const DiaryViewModel& viewModel, const MoodChip& chip);
    static void selectChip(DiaryViewModel& viewModel, const MoodChip& chip);
    static int chipCount(const DiaryViewModel& viewModel, const MoodChip& chip);

    // In bar order.
    QList<QWidget*> chips() const;
    QString chipTitle(int index) const;
    QString chipCountText(int index) const;
    bool chipLooksSelected(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Chip;
    void refresh();

    DiaryViewModel& m_viewModel;
    static constexpr int chipWidth = 80;
    static constexpr int chipMinimumWidth = 56;
    QList<Chip*> m_chips;
    QHBoxLayout* m_strip = nullptr;
    // What the chips show: the filters as they were, and whether the entries
    // changed since.
    struct Shown
    {
        std::optional<DiaryMood> mood;
        bool normalOnly = false;
        bool noSearch = true;
        bool operator==(const Shown&) const = default;
    };
    Shown m_shown;
    bool m_stale = true;
};

} // namespace tarno::diary
