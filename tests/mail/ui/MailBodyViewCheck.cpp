// mail_body_view_check [--show-images] FILE
// Shows FILE's UTF-8 HTML in one mail body view inside a scroll area in an
// 800 px wide window and prints "height <n>" each time the view takes a
// height; exits 0 three seconds after the first, 1 after 30 s without one.
#include "mail/ui/screens/EmailBodyWebView.h"
#include "richtext/screens/WebEngineSetup.h"

#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    bool showImages = false;
    const char* path = nullptr;
    // The last argument that is not the flag wins as the path, and so does a mistyped option,
    // which then fails at the open below with exit code 2.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--show-images") == 0)
            showImages = true;
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: mail_body_view_check [--show-images] FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    const QString html = QString::fromUtf8(file.readAll());

    // Appended, so flags already set in the environment stay in force. The web engine reads this
    // variable when it starts, so a value set after that has no effect.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-background-networking --disable-component-update";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    tarno::richtext::prepareWebEngine();
    QApplication app(argc, argv);

    QWidget window;
    window.resize(800, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll);
    // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it and the
    // view inside it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new tarno::mail::EmailBodyWebView(html, std::nullopt, showImages, content);
    column->addWidget(body);
    column->addStretch();
    scroll->setWidget(content);

    // Both handlers share this by reference, which holds because they run inside app.exec(), while
    // main's locals are alive.
    bool first = true;
    QObject::connect(body, &tarno::mail::EmailBodyWebView::heightApplied, &app, [&](int height) {
        std::printf("height %d\n", height);
        std::fflush(stdout);
        if (first) {
            first = false;
            QTimer::singleShot(3000, &app, [] { QCoreApplication::exit(0); });
        }
    });
    // Checks the flag when it fires: with a first height at 29 s it does nothing, and the other
    // timer ends the run at about 32 s with 0.
    QTimer::singleShot(30000, &app, [&] {
        if (first)
            QCoreApplication::exit(1);
    });
    window.show();
    return app.exec();
}
