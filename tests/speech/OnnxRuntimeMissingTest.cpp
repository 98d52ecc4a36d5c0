// A process of its own: the runtime library is loaded once per process.
#include "LogCapture.h"
#include "speech/ONNXRuntimeWrapper.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::speech;

// The API is missing because the wrapper is given a path where no library exists.
TEST(OnnxRuntimeMissingTest, LoadModelSaysTheApiIsMissing)
{
    // The capture is in place before the wrapper exists, so a warning logged during construction
    // is kept.
    tarno::test::LogCapture log;
    ONNXRuntimeWrapper wrapper(QStringLiteral("/nonexistent/libonnxruntime.so.1"));
    EXPECT_EQ(wrapper.api(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral(u"警告：无法获取 ONNX Runtime API Base")))
        << log.lines().join(u'\n').toStdString();
    // The model path does not exist either, so the message shows that the missing API is reported
    // ahead of the missing file.
    const Result<void> r = wrapper.loadModel(QStringLiteral("/nonexistent/model.onnx"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, QStringLiteral(u"模型加载失败: API 未初始化"));
}
