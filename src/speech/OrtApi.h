/*
 * Describes the start of ONNX Runtime's function table so that its entries can be called through
 * plain pointers. A caller gets an ApiBase from the loaded library, asks its GetApi for the table
 * of kApiVersion, and then works through the Api entries. Entries that can fail return an
 * OrtStatus and deliver their result through an out pointer; objects made this way go back through
 * the matching Release entry. The layout is a binary contract, which the static_asserts check at
 * compile time.
 */
#pragma once

// The part of ONNX Runtime's C API (1.x, table of API version 1 and later)
// that the recogniser calls, declared here because the runtime comes without
// its header. Slots 0–101 of the function table never change order; every
// declared entry is checked against its slot below.

#include <cstddef>
#include <cstdint>

extern "C" {
// Opaque types, never defined here: they are only passed around as pointers and cannot be deleted
// or copied. They sit outside the namespace, as in the C API.
struct OrtEnv;
struct OrtStatus;
struct OrtSession;
struct OrtSessionOptions;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtAllocator;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
}

namespace tarno::speech::ort {

// C enums, passed as int.
inline constexpr int kLoggingLevelWarning = 2;
// Element types, as CreateTensorWithDataAsOrtValue takes them and GetTensorElementType reports
// them; the constant must agree with the C++ type behind the data pointer.
inline constexpr int kElementFloat = 1;
inline constexpr int kElementInt32 = 6;
inline constexpr int kElementInt64 = 7;
// The two arguments of CreateCpuMemoryInfo, allocator type first.
inline constexpr int kArenaAllocator = 1;
inline constexpr int kMemTypeDefault = 0;

using Slot = void (*)();

// Each member takes one pointer-sized slot, and the Slot arrays fill the gaps between declared
// entries. A gap's length is last minus first plus one: slots11to29 has 29 - 11 + 1 = 19 elements,
// which puts SessionGetInputCount on slot 30. To declare another entry, split its gap without
// changing the total and add a check below.
struct Api
{
    Slot createStatusAndErrorCode[2];                                           // 0–1
    // The text belongs to the status, so it must be copied before ReleaseStatus.
    const char* (*GetErrorMessage)(const OrtStatus* status);                    // 2
    // A null status means success, here and in the other entries that return one; a non-null one
    // must be released.
    OrtStatus* (*CreateEnv)(int loggingLevel, const char* logId, OrtEnv** out); // 3
    Slot slots4to6[3];                                                          // 4–6
    // The path is a narrow string, as the runtime expects outside Windows.
    OrtStatus* (*CreateSession)(const OrtEnv* env, const char* modelPath, const OrtSessionOptions* options,
                                OrtSession** out); // 7
    Slot slot8;                                    // 8
    // Names and values are parallel arrays: inputNames[i] names inputs[i]. An outputs element that
    // is null on entry is allocated by the runtime and must be released with ReleaseValue.
    OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* runOptions, const char* const* inputNames,
                      const OrtValue* const* inputs, std::size_t inputCount, const char* const* outputNames,
                      std::size_t outputCount, OrtValue** outputs);                   // 9
    OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);                      // 10
    Slot slots11to29[19];                                                             // 11–29
    OrtStatus* (*SessionGetInputCount)(const OrtSession* session, std::size_t* out);  // 30
    OrtStatus* (*SessionGetOutputCount)(const OrtSession* session, std::size_t* out); // 31
    Slot slots32to35[4];                                                              // 32–35
    // The name is allocated with the given allocator and must go back to that same one through
    // AllocatorFree.
    OrtStatus* (*SessionGetInputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                      char** out); // 36
    OrtStatus* (*SessionGetOutputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                       char** out);      // 37
    Slot slot38;                                         // 38
    OrtStatus* (*CreateRunOptions)(OrtRunOptions** out); // 39
    Slot slots40to48[9];                                 // 40–48
    // Wraps the caller's buffer without copying it, so the buffer must outlive the value.
    // dataBytes counts bytes, not elements: a 2 × 3 float tensor has 24.
    OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data, std::size_t dataBytes,
                                                 const int64_t* shape, std::size_t shapeLength,
                                                 int elementType,
                                                 OrtValue** out);                              // 49
    Slot slot50;                                                                               // 50
    // The pointer leads into the value's own memory and ends with it.
    OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);                           // 51
    Slot slots52to59[8];                                                                       // 52–59
    OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info, int* out);       // 60
    OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, std::size_t* out); // 61
    // count comes from GetDimensionsCount, and values needs room for that many.
    OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, int64_t* values,
                                std::size_t count);                                              // 62
    Slot slots63to64[2];                                                                         // 63–64
    OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out); // 65
    Slot slots66to68[3];                                                                         // 66–68
    OrtStatus* (*CreateCpuMemoryInfo)(int allocatorType, int memType, OrtMemoryInfo** out);      // 69
    Slot slots70to75[6];                                                                         // 70–75
    OrtStatus* (*AllocatorFree)(OrtAllocator* allocator, void* pointer);                         // 76
    Slot slot77;                                                                                 // 77
    // The default allocator belongs to the runtime and is not released.
    OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                            // 78
    Slot slots79to91[13];                                                                        // 79–91
    void (*ReleaseEnv)(OrtEnv* env);                                                             // 92
    void (*ReleaseStatus)(OrtStatus* status);                                                    // 93
    void (*ReleaseMemoryInfo)(OrtMemoryInfo* info);                                              // 94
    void (*ReleaseSession)(OrtSession* session);                                                 // 95
    void (*ReleaseValue)(OrtValue* value);                                                       // 96
    void (*ReleaseRunOptions)(OrtRunOptions* options);                                           // 97
    Slot slot98;                                                                                 // 98
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* info);                      // 99
    void (*ReleaseSessionOptions)(OrtSessionOptions* options);                                   // 100
};

// Compares the byte offset with the slot number, for example 30 × 8 = 240 with 8-byte pointers,
// and names the member when the build stops.
#define TARNO_ORT_SLOT(member, slot) static_assert(offsetof(Api, member) == (slot) * sizeof(Slot), #member)
TARNO_ORT_SLOT(GetErrorMessage, 2);
TARNO_ORT_SLOT(CreateEnv, 3);
TARNO_ORT_SLOT(CreateSession, 7);
TARNO_ORT_SLOT(Run, 9);
TARNO_ORT_SLOT(CreateSessionOptions, 10);
TARNO_ORT_SLOT(SessionGetInputCount, 30);
TARNO_ORT_SLOT(SessionGetOutputCount, 31);
TARNO_ORT_SLOT(SessionGetInputName, 36);
TARNO_ORT_SLOT(SessionGetOutputName, 37);
TARNO_ORT_SLOT(CreateRunOptions, 39);
TARNO_ORT_SLOT(CreateTensorWithDataAsOrtValue, 49);
TARNO_ORT_SLOT(GetTensorMutableData, 51);
TARNO_ORT_SLOT(GetTensorElementType, 60);
TARNO_ORT_SLOT(GetDimensionsCount, 61);
TARNO_ORT_SLOT(GetDimensions, 62);
TARNO_ORT_SLOT(GetTensorTypeAndShape, 65);
TARNO_ORT_SLOT(CreateCpuMemoryInfo, 69);
TARNO_ORT_SLOT(AllocatorFree, 76);
TARNO_ORT_SLOT(GetAllocatorWithDefaultOptions, 78);
TARNO_ORT_SLOT(ReleaseEnv, 92);
TARNO_ORT_SLOT(ReleaseStatus, 93);
TARNO_ORT_SLOT(ReleaseMemoryInfo, 94);
TARNO_ORT_SLOT(ReleaseSession, 95);
TARNO_ORT_SLOT(ReleaseValue, 96);
TARNO_ORT_SLOT(ReleaseRunOptions, 97);
TARNO_ORT_SLOT(ReleaseTensorTypeAndShapeInfo, 99);
TARNO_ORT_SLOT(ReleaseSessionOptions, 100);
#undef TARNO_ORT_SLOT
// Slot 100 is the last one declared, hence 101; this also catches a member added after it, which
// the offset checks would miss.
static_assert(sizeof(Api) == 101 * sizeof(Slot));

// GetApi returns null when the library does not support the requested version, so its result needs
// a check before use.
struct ApiBase
{
    const Api* (*GetApi)(uint32_t version);
    const char* (*GetVersionString)();
};

// The table version the recogniser asks for.
inline constexpr uint32_t kApiVersion = 23;

} // namespace tarno::speech::ort
