// tarno's speaker-separation service, started by the program's service
// manager through share/tarno/SpeakerDiarization/start_diarization_service.sh.
#include "meeting/diarization/DiarizationServer.h"
#include "meeting/diarization/SpeakerEmbeddingModel.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "speech/OnnxRuntimeLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <unistd.h>

#include <csignal>
#include <cstdio>

using namespace tarno;
using namespace tarno::meeting::diarization;

namespace {

constexpr quint16 kDefaultPort = 50001;
int stopPipe[2] = {-1, -1};

void requestStop(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// The runtime installed beside this program, else the one the build found.
QString runtimeLibrary()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/libonnxruntime.so.1");
    return QFileInfo::exists(beside) ? beside : speech::OnnxRuntimeLibrary::defaultPath();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    // SIGTERM from the manager's stop ends the event loop, so uploads are removed.
    if (::pipe(stopPipe) == 0) {
        auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, requestStop);
        std::signal(SIGINT, requestStop);
    }

    const QString uploads = platform::AppPaths::cacheDir() + QStringLiteral("/diarization-uploads");
    if (!platform::AppPaths::ensurePrivateDir(uploads)) {
        std::fprintf(stderr, "无法创建临时文件夹: %s\n", qPrintable(uploads));
        return 1;
    }
    // What a run that was killed left behind.
    QDir folder(uploads);
    for (const QString& name : folder.entryList({QStringLiteral("upload-*")}, QDir::Files))
        folder.remove(name);

    // Lines go out bare: the manager prefixes each with the service's name.
    std::unique_ptr<SpeakerEmbeddingModel> model;
    const QString modelPath = SpeakerEmbeddingModel::defaultPath();
    if (QFileInfo::exists(modelPath)) {
        model = std::make_unique<SpeakerEmbeddingModel>();
        if (Result<void> loaded = model->load(modelPath, runtimeLibrary()); loaded) {
            logText(QStringLiteral("使用说话人嵌入模型: ") + modelPath);
        } else {
            logText(QStringLiteral("说话人嵌入模型无法使用，改用倒谱统计: ") + loaded.error().message);
            model.reset();
        }
    }

    // The program's manager names the port; 50001 when it says nothing.
    quint16 port = kDefaultPort;
    if (const QByteArray named = qgetenv("TARNO_DIARIZATION_PORT"); !named.isEmpty()) {
        bool ok = false;
        const uint value = named.toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            std::fprintf(stderr, "无效的端口: %s\n", named.constData());
            return 1;
        }
        port = quint16(value);
    }
    DiarizationServer server(std::move(model), uploads);
    if (!server.listen(port)) {
        std::fprintf(stderr, "无法监听 127.0.0.1:%u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    logText(QStringLiteral("说话人分离服务已启动: http://127.0.0.1:%1 (特征: %2)")
                .arg(port)
                .arg(server.featureName()));
    const int status = QCoreApplication::exec();
    logText(u"说话人分离服务已停止");
    return status;
}
