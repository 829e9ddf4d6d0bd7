#pragma once
// The OCR library's C interface: four functions and the records they exchange, with the byte
// layout the application relies on (x86-64, little-endian). The application zero-fills every
// record before it writes its own fields. The library recognises a 24-bit BGR image into an
// ordered list of text lines, each with UTF-8 text, a score and a polygon.

#include <cstddef>
#include <cstdint>

#if defined(TESSALY_OCR_BUILDING)
#define TESSALY_OCR_EXPORT __attribute__((visibility("default")))
#else
#define TESSALY_OCR_EXPORT
#endif

extern "C" {

// Input: a BGR image whose rows each start on a multiple of 4 bytes; the row stride is
// bufferLength / height.
struct OcrInputRecord {
  const unsigned char* pixels;  // 0
  std::int32_t reserved;        // 8, always 0
  std::int32_t channels;        // 12, always 3
  std::int32_t width;           // 16
  std::int32_t height;          // 20
  std::int32_t bufferLength;    // 24
  std::int32_t zero;            // 28
};

// Seven fields the application leaves at zero: the library's defaults apply.
struct OcrParamRecord {
  std::int32_t fields[7];
};

struct OcrPoint {
  double x;
  double y;
};

struct OcrTextBlockRecord {
  OcrPoint* points;          // 0
  float score;               // 8
  unsigned char pad0[20];    // 12
  char* text;                // 32
  unsigned char pad1[16];    // 40
  std::uint64_t pointCount;  // 56
  std::uint64_t textLength;  // 64, bytes including the terminating zero
  unsigned char pad2[16];    // 72
};

struct OcrResultRecord {
  void* reserved;              // 0
  OcrTextBlockRecord* blocks;  // 8
  std::uint64_t blockCount;    // 16
  void* reserved2;             // 24
};

// Loads the models; the recognition data is read from the folder of recPath. clsPath may be
// null (no angle classification). Null on failure.
TESSALY_OCR_EXPORT void* OcrInit(const char* detPath, const char* clsPath, const char* recPath, const char* keysPath,
                                 int threads);
// Non-zero when `result` holds the blocks; safe to call from several threads at once on one handle.
TESSALY_OCR_EXPORT std::uint8_t OcrDetectInput(void* handle, OcrInputRecord* input, OcrParamRecord* param,
                                               OcrResultRecord* result);
TESSALY_OCR_EXPORT std::uint8_t OcrFreeResult(OcrResultRecord* result);
TESSALY_OCR_EXPORT void OcrDestroy(void* handle);

}  // extern "C"

static_assert(sizeof(OcrInputRecord) == 32);
static_assert(sizeof(OcrParamRecord) == 28);
static_assert(sizeof(OcrResultRecord) == 32);
static_assert(sizeof(OcrTextBlockRecord) == 88);
static_assert(offsetof(OcrTextBlockRecord, score) == 8);
static_assert(offsetof(OcrTextBlockRecord, text) == 32);
static_assert(offsetof(OcrTextBlockRecord, pointCount) == 56);
static_assert(offsetof(OcrTextBlockRecord, textLength) == 64);
static_assert(offsetof(OcrResultRecord, blocks) == 8);
static_assert(offsetof(OcrResultRecord, blockCount) == 16);
static_assert(offsetof(OcrInputRecord, bufferLength) == 24);
