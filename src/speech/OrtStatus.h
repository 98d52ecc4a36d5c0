#pragma once

#include "speech/OrtApi.h"

#include <QString>

namespace tarno::speech {

// The runtime's message of a failed call ("未知错误" when it gives none);
// releases the status.
QString takeStatusMessage(const ort::Api& api, OrtStatus* status);

// Releases a tensor's type and shape information at the end of its scope.
class TensorInfoGuard final
{
public:
    TensorInfoGuard(const ort::Api& api, OrtTensorTypeAndShapeInfo* info) : m_api(api), m_info(info) {}
    ~TensorInfoGuard() { m_api.ReleaseTensorTypeAndShapeInfo(m_info); }
    TensorInfoGuard(const TensorInfoGuard&) = delete;
    TensorInfoGuard& operator=(const TensorInfoGuard&) = delete;

private:
    const ort::Api& m_api;
    OrtTensorTypeAndShapeInfo* m_info;
};

} // namespace tarno::speech
