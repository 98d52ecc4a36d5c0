/*
 * Shows the path of the models folder, a button that opens it, and a note on what keeps the model
 * from being used. The row drives the watch: showing the row starts it, and hiding or destroying
 * the row stops it. Each looked signal leads to refresh(), which reads folder and state from the
 * watch again, so the row keeps no copy of them beyond its labels. The watch is not owned and may
 * vanish first, so later uses test the pointer.
 */
#include "speech/screens/ModelFolderRow.h"

#include "platform/SystemColors.h"
#include "platform/screens/FileManagerReveal.h"
#include "preferences/L10n.h"
#include "speech/ModelFolderWatch.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarno::speech {

ModelFolderRow::ModelFolderRow(ModelFolderWatch& watch, QWidget* parent) : QWidget(parent), m_watch(&watch)
{
    setObjectName(QStringLiteral("modelFolderRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* title = new QLabel(preferences::localized(u"model.folder.label"), this);
    row->addWidget(title);
    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("modelFolderPath"));
    // Plain text, so that a folder name with markup characters is shown as it is.
    m_path->setTextFormat(Qt::PlainText);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_path->setWordWrap(true);
    QFont mono = m_path->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(mono.pointSizeF() * 0.9);
    m_path->setFont(mono);
    row->addWidget(m_path, 1);
    m_open = new QPushButton(preferences::localized(u"model.folder.open"), this);
    m_open->setObjectName(QStringLiteral("openModelFolderButton"));
    // In a dialog a push button may otherwise be pressed by the Enter key, which would open the
    // file manager unasked.
    m_open->setAutoDefault(false);
    m_open->setAccessibleName(m_open->text());
    connect(m_open, &QPushButton::clicked, this, [this] {
        // Asked at the click, not remembered from the last refresh. It is empty when the watch is
        // gone, and then no folder is made.
        const QString folder = m_watch ? m_watch->folder() : QString();
        if (folder.isEmpty())
            return;
        // The user is about to put files there.
        QDir().mkpath(folder);
        showFolderInFileManager(QUrl::fromLocalFile(folder));
    });
    row->addWidget(m_open, 0, Qt::AlignTop);
    column->addLayout(row);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("modelFolderNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    QPalette palette = m_note->palette();
    palette.setColor(QPalette::WindowText, systemOrange());
    m_note->setPalette(palette);
    column->addWidget(m_note);

    connect(&watch, &ModelFolderWatch::looked, this, &ModelFolderRow::refresh);
    // Shows the path without waiting for the first look; the note stays hidden as long as the
    // watch has no state.
    refresh();
}

ModelFolderRow::~ModelFolderRow()
{
    // A row destroyed while shown hears no hide event.
    if (m_watch)
        m_watch->stop();
}

// A problem takes precedence: a state with both a problem and missing files names only the
// problem.
QString ModelFolderRow::noteFor(const ModelFolderState& state)
{
    if (!state.problem.isEmpty())
        return preferences::localizedFormat(u"model.folder.unusable", {state.problem});
    if (!state.missing.isEmpty())
        return preferences::localizedFormat(u"model.folder.missing.files",
                                            {state.missing.join(preferences::localized(u"model.folder.list.separator"))});
    return {};
}

void ModelFolderRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_watch)
        m_watch->start();
}

void ModelFolderRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_watch)
        m_watch->stop();
}

void ModelFolderRow::refresh()
{
    if (!m_watch)
        return;
    const QString folder = QDir::toNativeSeparators(m_watch->folder());
    m_path->setText(folder);
    m_path->setAccessibleName(folder);
    // The state is tested before it is read, since there is none until the watch has looked.
    const QString note = m_watch->state() ? noteFor(*m_watch->state()) : QString();
    m_note->setText(note);
    m_note->setAccessibleName(note);
    // A hidden label takes no room in the column, so the row shrinks when there is nothing to say.
    m_note->setVisible(!note.isEmpty());
}

} // namespace tarno::speech
