// Another application for the paste tests: a window with one text field.
// Prints "ready <window id>" once shown, "active" when its window has the
// keyboard focus (keys sent before that are lost) and "text <the field,
// percent-encoded>" on every change, one line each.
#include <QApplication>
#include <QLineEdit>
#include <QUrl>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("tarno paste target"));
    field.setMinimumWidth(400);
    QObject::connect(&field, &QLineEdit::textChanged, &field, [](const QString& text) {
        std::printf("text %s\n", QUrl::toPercentEncoding(text).constData());
        std::fflush(stdout);
    });
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &field, [](QWindow* window) {
        if (window) {
            std::printf("active\n");
            std::fflush(stdout);
        }
    });
    field.show();
    field.activateWindow();
    std::printf("ready %llu\n", static_cast<unsigned long long>(field.winId()));
    std::fflush(stdout);
    return QApplication::exec();
}
