// tarno's own speaker-separation service, installed from this build and
// started by the manager through its script as the program starts it, fed
// meetings of synthetic voices taking turns.
#include "DiarizationWaits.h"
#include "FakeDiarizationService.h"
#include "InstalledDiarizationService.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "meeting/DiarizationServiceManager.h"
#include "meeting/SpeakerDiarizationService.h"
#include "meeting/diarization/MultipartReader.h"
#include "meeting/diarization/WavReader.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace tarno;
using namespace tarno::meeting;

namespace {

// What one raw HTTP exchange gave. The status stays 0 when no HTTP answer came, since a missing
// attribute converts to 0.
struct Reply
{
    int status = 0;
    QByteArray body;
};

class DiarizationServiceTest : public ::testing::Test
{
protected:
    // Declared before defaults, whose file path is taken from it while the members are being
    // built.
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<DiarizationServiceManager> manager;
    std::unique_ptr<SpeakerDiarizationService> client;
    QNetworkAccessManager network;
    QObject context;
    // Where only this test's service listens.
    quint16 port = test::freeLoopbackPort();

    // Installs the service into the temporary folder and stores its script path in the defaults.
    // The client comes last because it is built on a reference to the manager.
    void SetUp() override
    {
        // The manager's pauses before and between its health requests.
        const std::optional<QString> script =
            test::installDiarizationService(dir.filePath(QStringLiteral("prefix")));
        ASSERT_TRUE(script) << "the service installs from the build";
        defaults.setString(DiarizationServiceManager::scriptPathKey(), *script);
        ASSERT_NE(port, 0);
        manager = std::make_unique<DiarizationServiceManager>(defaults, port);
        // The factor 0.2 shortens the manager's waits, which would otherwise make up much of the
        // test time.
        manager->setWaits(test::shortDiarizationWaits(0.2));
        client = std::make_unique<SpeakerDiarizationService>(*manager);
    }
    void TearDown() override
    {
        // The client goes first because it was built on a reference to the manager.
        client.reset();
        manager.reset();
        // The model lies in the application support folder, outside the temporary one. Left there,
        // it would be picked up by a later test that expects the built-in method.
        QFile::remove(modelPath());
    }

    static QString modelPath()
    {
        return platform::AppPaths::applicationSupport() +
               QStringLiteral("/tarno/Models/speaker-embedding.onnx");
    }
    // Turns the asynchronous start into a blocking one by running the event loop for up to 30 s. A
    // failed assertion in here leaves only this helper, so the calling test still goes on to its
    // next line.
    void start()
    {
        std::optional<Result<void>> out;
        manager->startService(&context, [&out](const Result<void>& r) { out = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 30000));
        ASSERT_TRUE(out->ok()) << out->error().message.toStdString();
        EXPECT_EQ(manager->status(), DiarizationServiceStatus::running);
        // Loaded exactly when a usable speaker model is in use; else the built-in method.
        const QJsonObject said = health();
        // Both sides are booleans: model_loaded must be true exactly when the features name the
        // embedding model, and the manager must have taken over the same answer.
        EXPECT_EQ(said.value(QStringLiteral("model_loaded")).toBool(),
                  said.value(QStringLiteral("features")).toString() == u"speaker-embedding-model");
        EXPECT_EQ(manager->isModelLoaded(), said.value(QStringLiteral("features")).toString() == u"speaker-embedding-model");
        EXPECT_EQ(manager->usesBuiltInMethod(), said.value(QStringLiteral("features")).toString() == u"cepstral-statistics");
    }
    // Sends one request straight to the service, past the client. An empty content type makes it a
    // GET and the body is ignored; any other makes it a POST. It blocks for up to 60 s while the
    // event loop runs.
    Reply send(const QByteArray& url, const QByteArray& contentType, const QByteArray& body)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(url)));
        QNetworkReply* reply = nullptr;
        if (contentType.isEmpty()) {
            reply = network.get(request);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
            reply = network.post(request, body);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
        Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return out;
    }
    // Uploads audio in the body format the client uses but returns the raw reply, so that status
    // and JSON can be checked. Each call makes a new boundary, and the header and the body must
    // carry the same one.
    Reply post(const QByteArray& audio, std::optional<qint64> min = {}, std::optional<qint64> max = {})
    {
        const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return send("/api/v1/diarization", "multipart/form-data; boundary=" + boundary.toLatin1(),
                    SpeakerDiarizationService::multipartBody(boundary, QStringLiteral("meeting.wav"), audio,
                                                             min, max));
    }
    // A body that is no JSON object yields an empty one, whose missing keys read as false or as
    // empty text.
    QJsonObject health()
    {
        const Reply r = send("/health", {}, {});
        EXPECT_EQ(r.status, 200);
        return QJsonDocument::fromJson(r.body).object();
    }
    // The reply's counts agree with its segments, which follow each other in time.
    static void expectConsistent(const QJsonObject& reply)
    {
        EXPECT_TRUE(reply.value(QStringLiteral("success")).toBool());
        const QJsonArray segments = reply.value(QStringLiteral("segments")).toArray();
        // The default of -1 matters for an empty list: a missing count would otherwise read as 0
        // and match it.
        EXPECT_EQ(reply.value(QStringLiteral("total_segments")).toInt(-1), segments.size());
        QSet<QString> speakers;
        double previousEnd = 0;
        for (const QJsonValue& v : segments) {
            const QJsonObject s = v.toObject();
            const double start = s.value(QStringLiteral("start")).toDouble();
            const double end = s.value(QStringLiteral("end")).toDouble();
            // Segments may touch but not overlap, so a start equal to the previous end passes.
            EXPECT_GE(start, previousEnd);
            EXPECT_GT(end, start);
            // If the three values are each rounded to the millisecond, errors of 0.5 ms apiece add
            // up to 1.5 ms at most.
            EXPECT_NEAR(s.value(QStringLiteral("duration")).toDouble(), end - start, 0.0015);
            EXPECT_TRUE(s.value(QStringLiteral("speaker")).toString().startsWith(QStringLiteral("SPEAKER_")));
            speakers.insert(s.value(QStringLiteral("speaker")).toString());
            previousEnd = end;
        }
        // The count must equal the number of distinct labels, not of segments: two speakers taking
        // six turns count as 2.
        EXPECT_EQ(reply.value(QStringLiteral("speaker_count")).toInt(-1), speakers.size());
    }
};

// Each table row goes through the service twice: once through the client, to compare the segments
// with the known turns, and once as a raw upload, to check the counts that the client's segment
// list does not carry.
TEST_F(DiarizationServiceTest, VoicesTakingTurnsAreToldApart)
{
    start();
    EXPECT_EQ(health().value(QStringLiteral("features")).toString(), QStringLiteral("cepstral-statistics"));
    // No speaker model installed: not "loaded", and the settings say the built-in method is used.
    EXPECT_FALSE(health().value(QStringLiteral("model_loaded")).toBool(true));
    EXPECT_FALSE(manager->isModelLoaded());
    EXPECT_TRUE(manager->usesBuiltInMethod());
    struct Case
    {
        int voices;
        int turns;
        // Empty bounds leave the number of speakers for the service to find.
        std::optional<qint64> min;
        std::optional<qint64> max;
        // The lowest frameAccuracy accepted; the row with three voices asks for less than the
        // others.
        double accuracy;
    };
    const Case cases[] = {
        {2, 6, {}, {}, 0.90},
        {3, 9, {}, {}, 0.85},
        {1, 5, {}, {}, 0.90},
        // Bounds that hold the true count change nothing.
        {2, 6, 2, 5, 0.90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices");
        const std::optional<test::SyntheticMeeting> meeting =
            test::synthesiseMeeting(c.voices, c.turns, dir.path());
        ASSERT_TRUE(meeting);
        const QString wav = dir.filePath(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8.wav"));
        ASSERT_TRUE(meeting->writeWav(wav));

        std::optional<Result<QList<SpeakerSegment>>> result;
        client->performDiarization(wav, c.min, c.max, &context,
                                   [&result](const Result<QList<SpeakerSegment>>& r) { result = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
        ASSERT_TRUE(result->ok()) << result->error().message.toStdString();
        QSet<QString> speakers;
        for (const SpeakerSegment& s : result->value())
            speakers.insert(s.speaker);
        // The number of distinct speakers must be exact, while the match in time may fall short by
        // up to the row's margin.
        EXPECT_EQ(speakers.size(), c.voices);
        EXPECT_GE(test::frameAccuracy(*meeting, result->value()), c.accuracy);

        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The same file bytes and bounds as in the client's request, so both answers concern the
        // same meeting.
        const Reply raw = post(f.readAll(), c.min, c.max);
        ASSERT_EQ(raw.status, 200) << raw.body.toStdString();
        const QJsonObject reply = QJsonDocument::fromJson(raw.body).object();
        expectConsistent(reply);
        EXPECT_EQ(reply.value(QStringLiteral("speaker_count")).toInt(), c.voices);
    }
    // Speakers the bounds ask for are found; silence has none.
    const std::optional<test::SyntheticMeeting> two = test::synthesiseMeeting(2, 6, dir.path());
    ASSERT_TRUE(two);
    const QByteArray twoVoices = [&] {
        const QString wav = dir.filePath(QStringLiteral("two.wav"));
        two->writeWav(wav);
        QFile f(wav);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Equal bounds fix the number: the recording of two voices must come back split among three
    // speakers.
    QJsonObject reply = QJsonDocument::fromJson(post(twoVoices, 3, 3).body).object();
    expectConsistent(reply);
    EXPECT_EQ(reply.value(QStringLiteral("speaker_count")).toInt(), 3);
    // An upper bound alone is enough to put both voices under one label.
    reply = QJsonDocument::fromJson(post(twoVoices, {}, 1).body).object();
    EXPECT_EQ(reply.value(QStringLiteral("speaker_count")).toInt(), 1);
    test::SyntheticMeeting quiet;
    // 16000 samples a second × 2 bytes × 3 seconds = 96000 zero bytes.
    quiet.pcm = QByteArray(16000 * 2 * 3, '\0');
    ASSERT_TRUE(quiet.writeWav(dir.filePath(QStringLiteral("quiet.wav"))));
    QFile q(dir.filePath(QStringLiteral("quiet.wav")));
    ASSERT_TRUE(q.open(QIODevice::ReadOnly));
    reply = QJsonDocument::fromJson(post(q.readAll()).body).object();
    // Silence is a success with no segments and a speaker count of 0, not an error.
    expectConsistent(reply);
    EXPECT_EQ(reply.value(QStringLiteral("segments")).toArray().size(), 0);
}

// Each broken request must be answered with status 400 and a text naming what is wrong. Afterwards
// the same service must still take a good request, so no refusal may end it.
TEST_F(DiarizationServiceTest, BadRequestsAreRefusedWithAReadableText)
{
    start();
    test::SyntheticMeeting quiet;
    // 3200 bytes are 1600 samples of two bytes, a tenth of a second at 16000 samples a second.
    quiet.pcm = QByteArray(3200, '\0');
    ASSERT_TRUE(quiet.writeWav(dir.filePath(QStringLiteral("short.wav"))));
    QFile f(dir.filePath(QStringLiteral("short.wav")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    QByteArray eightKilohertz = wav;
    // With the fmt chunk first, the sample rate is at byte 24: 12 bytes of RIFF header, 8 of chunk
    // header, then 2 each for format and channel count. The rest of the header stays as it was.
    qToLittleEndian<quint32>(8000, eightKilohertz.data() + 24);
    const QByteArray boundary = "7D9C0B3E-7C5B-4D0E-9A51-1C2B3D4E5F60";
    const QByteArray form = "multipart/form-data; boundary=" + boundary;
    // A complete and properly closed form, so that the missing file is the one thing to complain
    // about.
    const QByteArray onlyCounts = "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"min_speakers\"\r\n\r\n2\r\n--" +
                                  boundary + "--\r\n";
    struct Case
    {
        const char* what;
        QByteArray type;
        QByteArray body;
        // A piece of text the reply must contain; the whole wording is left open.
        const char* says;
    };
    // Uses the boundary named in the form header above; with another one the service would find no
    // parts and each case would fail for the wrong reason.
    const auto multipart = [&](const QByteArray& audio, std::optional<qint64> min,
                               std::optional<qint64> max) {
        return SpeakerDiarizationService::multipartBody(QString::fromLatin1(boundary),
                                                        QStringLiteral("a.wav"), audio, min, max);
    };
    // multipartBody takes counts as integers only, so a count in words has to be spliced in. The
    // closing delimiter is replaced by one more part and a new closing delimiter. Opening
    // delimiters lack the two trailing hyphens and are not matched.
    QByteArray wordCount = multipart(wav, {}, {});
    wordCount.replace("--" + boundary + "--",
                      "--" + boundary +
                          "\r\nContent-Disposition: form-data; name=\"max_speakers\"\r\n\r\nthree\r\n--" +
                          boundary + "--");
    QByteArray unfinished = multipart(wav, {}, {});
    // The closing line is two hyphens, the 36 characters of the boundary, two hyphens and CR LF,
    // which makes 36 + 6 = 42 bytes. Cutting them leaves the file part without an end.
    unfinished.chop(boundary.size() + 6);
    const Case cases[] = {
        {"no file part", form, onlyCounts, "file"},
        {"a file that is no WAV", form, multipart("plain text, not audio", {}, {}), "WAV"},
        {"another sample rate", form, multipart(eightKilohertz, {}, {}), "16000"},
        {"more at least than at most", form, multipart(wav, 4, 2), "max_speakers"},
        {"no speakers at all", form, multipart(wav, 0, {}), "min_speakers"},
        {"a count in words", form, wordCount, "max_speakers"},
        {"a body cut short", form, unfinished, "multipart"},
        {"not a form", "application/json", "{}", "multipart/form-data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = send("/api/v1/diarization", c.type, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_TRUE(QString::fromUtf8(r.body).contains(QString::fromLatin1(c.says))) << r.body.toStdString();
    }
    // Both are GET requests because the content type is empty: an unknown path gives 404, a known
    // path asked with the wrong method 405.
    EXPECT_EQ(send("/api/v1/nothing", {}, {}).status, 404);
    EXPECT_EQ(send("/api/v1/diarization", {}, {}).status, 405);
    // Still up, and still working.
    EXPECT_EQ(health().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    // The same short recording that the cases above were made from is accepted, so their refusals
    // came from what was changed in them and not from its length or silence.
    EXPECT_EQ(post(wav).status, 200);
    // Listening on the loopback address alone.
    QTcpSocket other;
    const QList<QHostAddress> mine = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : mine) {
        // Only IPv4 addresses other than loopback are tried. On a machine that has none, the loop
        // checks nothing.
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        other.connectToHost(address, port);
        EXPECT_FALSE(other.waitForConnected(2000)) << address.toString().toStdString();
        // Brings the socket back to the unconnected state, so that it can be used for the next
        // address.
        other.abort();
    }
}

// Runs the service twice with different files at the same model path. An unusable model must lead
// to the built-in method and a log line, a usable one to the embedding features and to segments
// that match the meeting.
TEST_F(DiarizationServiceTest, ASpeakerEmbeddingModelInTheModelFolderIsUsed)
{
    // The model script is given a file path, so the folder for it is made first.
    QDir().mkpath(QFileInfo(modelPath()).path());
    const QString script =
        test::TestEnv::sourceDir() + QStringLiteral("/tests/meeting/make_speaker_embedding_model.py");
    // A model of another interface is refused, and the service works without it.
    ASSERT_TRUE(test::runToEnd(QStringLiteral("/usr/bin/python3"),
                               {script, modelPath(), QStringLiteral("sequence")}));
    {
        test::LogCapture logs;
        start();
        EXPECT_EQ(health().value(QStringLiteral("features")).toString(),
                  QStringLiteral("cepstral-statistics"));
        // Falling back must not be silent: the log has to say that the model could not be used and
        // that cepstral statistics take its place.
        EXPECT_FALSE(logs.matching({QStringLiteral("说话人嵌入模型无法使用，改用倒谱统计")}).isEmpty());
        // The next start waits for this service to be gone.
        manager->stopService();
    }
    // Without the extra argument the script writes a model of the expected interface over the
    // refused one.
    ASSERT_TRUE(test::runToEnd(QStringLiteral("/usr/bin/python3"), {script, modelPath()}));
    // A healthy service still on the port would be used as it is, and this start would then report
    // the features of the earlier run.
    start();
    EXPECT_EQ(health().value(QStringLiteral("features")).toString(),
              QStringLiteral("speaker-embedding-model"));
    const std::optional<test::SyntheticMeeting> meeting = test::synthesiseMeeting(2, 6, dir.path());
    ASSERT_TRUE(meeting);
    const QString wav = dir.filePath(QStringLiteral("meeting.wav"));
    ASSERT_TRUE(meeting->writeWav(wav));
    std::optional<Result<QList<SpeakerSegment>>> result;
    client->performDiarization(wav, {}, {}, &context,
                               [&result](const Result<QList<SpeakerSegment>>& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    ASSERT_TRUE(result->ok()) << result->error().message.toStdString();
    EXPECT_GE(test::frameAccuracy(*meeting, result->value()), 0.90);
}

// The upload arrives in pieces of any size: every split gives the same parts.
TEST(DiarizationForm, PartsSurviveAnySplitOfTheBody)
{
    const QString boundary = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // Audio holding the start of the delimiter, as real bytes may.
    const QByteArray audio = "RIFF\r\n--0F1E2D3C-4B5A\r\n-" + QByteArray(300, '\x7f') + "\r\n--";
    // Both counts are given, so the body holds three parts and the reader has to cross several
    // delimiters.
    const QByteArray body =
        SpeakerDiarizationService::multipartBody(boundary, QStringLiteral("会议.wav"), audio, 2, 5);
    // Piece sizes run from 1 to 16 in steps of one and then go 53, 90 and so on. The small ones
    // cut the delimiters at every position, the large ones put several parts into one piece.
    for (qsizetype piece = 1; piece <= body.size(); piece += piece < 16 ? 1 : 37) {
        SCOPED_TRACE(piece);
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        // The file part is written to the buffer as it arrives, while the other fields are kept in
        // the reader.
        diarization::MultipartReader form(boundary.toLatin1(), file);
        // The last piece may be shorter, as mid stops at the end of the body.
        for (qsizetype at = 0; at < body.size(); at += piece)
            ASSERT_TRUE(form.feed(body.mid(at, piece))) << form.error().toStdString();
        EXPECT_TRUE(form.finished());
        EXPECT_TRUE(form.hasFile());
        // The audio ends in CR LF and two hyphens, and the real delimiter starts with the same
        // four bytes right after it. The reader must give back the false start as data and still
        // see the true one.
        EXPECT_EQ(file.data(), audio);
        EXPECT_EQ(form.fileName(), QStringLiteral("会议.wav"));
        EXPECT_EQ(form.field("min_speakers"), QByteArray("2"));
        EXPECT_EQ(form.field("max_speakers"), QByteArray("5"));
    }
    // Quotes around the boundary are not part of it. Another multipart type, or a form without a
    // boundary, gives no value.
    EXPECT_EQ(diarization::MultipartReader::boundaryOf("multipart/form-data; boundary=\"abc\""),
              QByteArray("abc"));
    EXPECT_FALSE(diarization::MultipartReader::boundaryOf("multipart/mixed; boundary=abc"));
    EXPECT_FALSE(diarization::MultipartReader::boundaryOf("multipart/form-data"));
}

// Headers of recordings cut short, several channels, float samples.
TEST(DiarizationWav, ReadsWhatTheFileHolds)
{
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so its bytes are on disk before a reader opens
    // it. Each call overwrites the same path, so finish reading one recording before writing the
    // next.
    const auto write = [&dir](const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("f.wav"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    // Builds a WAV header of 20 bytes up to the fmt chunk's content, 16 bytes of format, a small
    // foreign chunk and the data chunk's header. The data size is a parameter so that it can
    // disagree with what follows.
    const auto header = [](quint16 format, quint16 channels, quint16 bits, quint32 dataSize) {
        // The length is given explicitly because the text contains zero bytes, at which a plain C
        // string would end.
        QByteArray h("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
        // Bytes per frame: two channels of 16 bits make 2 × 16 / 8 = 4.
        const quint16 block = static_cast<quint16>(channels * bits / 8);
        QByteArray fmt(16, '\0');
        qToLittleEndian<quint16>(format, fmt.data());
        qToLittleEndian<quint16>(channels, fmt.data() + 2);
        qToLittleEndian<quint32>(16000, fmt.data() + 4);
        qToLittleEndian<quint32>(16000u * block, fmt.data() + 8);
        qToLittleEndian<quint16>(block, fmt.data() + 12);
        qToLittleEndian<quint16>(bits, fmt.data() + 14);
        QByteArray data("data\0\0\0\0", 8);
        qToLittleEndian<quint32>(dataSize, data.data() + 4);
        // A chunk of another kind before the data is skipped.
        return h + fmt + QByteArray("LIST\x02\0\0\0ab", 10) + data;
    };
    // Two stereo frames of four bytes, left sample before right.
    QByteArray stereo(8, '\0');
    qToLittleEndian<qint16>(16384, stereo.data());
    qToLittleEndian<qint16>(0, stereo.data() + 2);
    qToLittleEndian<qint16>(-16384, stereo.data() + 4);
    qToLittleEndian<qint16>(-16384, stereo.data() + 6);
    diarization::WavReader reader;
    // The header claims the largest possible data size, as a recording cut short may. The count
    // must come from the 8 bytes present: 8 / 4 = 2 frames.
    ASSERT_TRUE(reader.open(write(header(1, 2, 16, 0xFFFFFFFFu) + stereo)).ok());
    EXPECT_EQ(reader.frameCount(), 2);
    std::vector<float> samples;
    // Ten frames are asked for and two exist, so the read succeeds with what there is.
    ASSERT_TRUE(reader.read(0, 10, samples));
    ASSERT_EQ(samples.size(), 2u);
    // Channels are averaged and scaled by 32768: (16384 + 0) / 2 = 8192 gives 0.25, and two
    // samples of -16384 give -0.5.
    EXPECT_FLOAT_EQ(samples[0], 0.25f);
    EXPECT_FLOAT_EQ(samples[1], -0.5f);

    QByteArray floats(4, '\0');
    qToLittleEndian<float>(0.75f, floats.data());
    diarization::WavReader floatReader;
    // Format 3 is IEEE float. The header promises 400 bytes, or 100 frames, but 4 bytes follow,
    // which is one frame.
    ASSERT_TRUE(floatReader.open(write(header(3, 1, 32, 400) + floats)).ok());
    EXPECT_EQ(floatReader.frameCount(), 1);
    // The vector still holds the stereo samples, so the read has to replace them: appending would
    // leave 0.25 in front.
    ASSERT_TRUE(floatReader.read(0, 1, samples));
    EXPECT_FLOAT_EQ(samples[0], 0.75f);

    // Three different reasons to refuse: no RIFF header, 8-bit samples, and a file ending 10 bytes
    // into the 16 bytes of the fmt chunk.
    const std::pair<QByteArray, const char*> refused[] = {
        {"not audio at all", "RIFF"},
        {header(1, 1, 8, 2) + "ab", "16 位"},
        {header(1, 1, 16, 2).left(30), "fmt"},
    };
    for (const auto& [bytes, says] : refused) {
        diarization::WavReader r;
        const Result<void> opened = r.open(write(bytes));
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().message.contains(QString::fromUtf8(says)))
            << opened.error().message.toStdString();
    }
}

} // namespace
