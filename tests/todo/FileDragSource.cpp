// Another program's drag, as a file manager starts one: a small window that,
// pressed and dragged, offers a file's URL (mode "file") or a text format
// that hands over nothing (mode "empty"). Prints "ready X Y" with the
// global centre of its window once shown, "done" when the drag has ended.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class Source final : public QLabel
{
public:
    Source(QString mode, QString path) : m_mode(std::move(mode)), m_path(std::move(path))
    {
        setText(QStringLiteral("拖我"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->button() == Qt::LeftButton; }
    void mouseMoveEvent(QMouseEvent*) override
    {
        if (!m_pressed)
            return;
        m_pressed = false;
        auto* mime = new QMimeData;
        if (m_mode == QStringLiteral("file"))
            mime->setUrls({QUrl::fromLocalFile(m_path)});
        else
            mime->setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray());
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction | Qt::MoveAction);
        std::printf("done\n");
        std::fflush(stdout);
        // The drop's target asks for the data after the drag has ended here:
        // the process stays to hand it over.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }

private:
    QString m_mode;
    QString m_path;
    bool m_pressed = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 5)
        return 2;
    Source source(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    source.setWindowTitle(QStringLiteral("drag source"));
    source.move(QString::fromLatin1(argv[3]).toInt(), QString::fromLatin1(argv[4]).toInt());
    source.show();
    QTimer::singleShot(300, &source, [&] {
        const QPoint centre = source.mapToGlobal(source.rect().center());
        std::printf("ready %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    return app.exec();
}
