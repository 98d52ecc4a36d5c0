#pragma once

// What the video screens' desktop tests share: reading labels, finding the
// file panel and filling it in as a person does, the colour under a point of
// the real screen, screenshots and a fake file manager on the session bus.
#include "DesktopPointer.h"
#include "app/screens/ContentView.h"
#include "preferences/UserPreferences.h"
#include "TestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tarno::video::test {

inline QString labelText(QWidget* root, const QString& name)
{
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

template <class T> T* visibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* typed = qobject_cast<T*>(w); typed && typed->isVisible())
            return typed;
    return nullptr;
}

// The mean grey of a few pixels of the real screen around a global point.
inline int greyAt(QPoint global)
{
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, global.x() - 2, global.y() - 2, 5, 5).toImage();
    int sum = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            sum += qGray(shot.pixel(x, y));
    return shot.isNull() ? -1 : sum / (shot.width() * shot.height());
}

inline void shoot(QWidget* widget, const QString& name)
{
    QTest::qWait(150);
    widget->grab().save(tarno::test::TestEnv::artifactsDir() + u'/' + name);
}

// Fills in the file panel that is opening: into `folder` first when given
// (typed with a slash and Return), then `typed` into the name field, then
// the panel's accept button clicked.
inline void completeFilePanel(const QString& typed, const QString& folder = {})
{
    using tarno::test::clickOn;
    using tarno::test::xdotool;
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = visibleTopLevel<QFileDialog>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 3000));
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}));
    if (!folder.isEmpty()) {
        // Into the folder first, as a person types a folder and Return.
        ASSERT_TRUE(
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), folder + u'/'}));
        QTest::qWait(300);
        if (name->completer() && name->completer()->popup()->isVisible())
            name->completer()->popup()->hide();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(panel->directory()) == QDir(folder); }, 3000));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->text().isEmpty(); }, 3000));
    }
    // The pointer is off the panel, so no hover in the completer's pop-up
    // replaces the text; a loaded machine may still garble it, so it is
    // typed again over a mismatch.
    bool typedIn = false;
    for (int attempt = 0; attempt < 3 && !typedIn; ++attempt) {
        if (attempt > 0) {
            if (name->completer() && name->completer()->popup()->isVisible())
                name->completer()->popup()->hide();
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return name->text().isEmpty(); }, 3000));
        }
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), typed}));
        typedIn = QTest::qWaitFor([&] { return name->text() == typed; }, 5000);
    }
    ASSERT_TRUE(typedIn) << name->text().toStdString();
    // The completer's pop-up would take a Return: the panel's own button.
    QTest::qWait(300);
    if (name->completer() && name->completer()->popup()->isVisible())
        name->completer()->popup()->hide();
    auto* buttons = panel->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = nullptr;
    for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            open = qobject_cast<QPushButton*>(b);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, 3000));
    ASSERT_TRUE(clickOn(open));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleTopLevel<QFileDialog>() == nullptr; }, 5000));
}

// A fake file manager on the session bus that logs its calls and answers
// `method` (ShowItems, ShowFolders).
inline bool startFileManager(QProcess& fileManager, const QString& log, const QString& method)
{
    fileManager.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-l"), log,
                       QStringLiteral("org.freedesktop.FileManager1"),
                       QStringLiteral("/org/freedesktop/FileManager1"),
                       QStringLiteral("org.freedesktop.FileManager1")});
    if (!fileManager.waitForStarted(5000))
        return false;
    for (int i = 0; i < 100; ++i) {
        QProcess add;
        add.start(QStringLiteral("gdbus"),
                  {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                   QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("--object-path"),
                   QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("--method"),
                   QStringLiteral("org.freedesktop.DBus.Mock.AddMethod"), QString(), method,
                   QStringLiteral("ass"), QString(), QString()});
        if (add.waitForFinished(3000) && add.exitCode() == 0)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Whether the file manager's log holds a call of `method` naming `uri`.
inline bool fileManagerWasAsked(const QString& log, const char* method, const QString& uri)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray calls = f.readAll();
    return calls.contains(method) && calls.contains(uri.toUtf8());
}

// A case in the main window, shown and active, with the fake file manager it
// may start; whatever the case left open closes with it.
class MainWindowCase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& preferences = preferences::UserPreferences::shared();
        preferences.setHasCompletedOnboarding(true);
        window = std::make_unique<app::ContentView>(preferences);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(tarno::test::xdotool(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())}));
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get())
                w->close();
        window.reset();
        if (fileManager.state() != QProcess::NotRunning) {
            fileManager.terminate();
            fileManager.waitForFinished(3000);
        }
    }

    // Clicks the sidebar's entry of that name.
    bool openFromTheSidebar(const QString& name)
    {
        QListView* sidebar = window->sidebar();
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QModelIndex index = sidebar->model()->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() == name)
                return tarno::test::clickOn(sidebar->viewport(), sidebar->visualRect(index).center());
        }
        return false;
    }

    std::unique_ptr<app::ContentView> window;
    QProcess fileManager;
};

} // namespace tarno::video::test
