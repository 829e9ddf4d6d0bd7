// The OCR library on Tesseract 5. One instance owns a bounded pool of workers, each with its own
// Tesseract instance (they are not thread-safe). A recognition turns the BGR input into grey once,
// cuts it into text regions and queues the regions on the pool, largest first; requests from
// several callers at once share the same queue and workers.

#include "OcrLibrary.h"
#include "region_split.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessaly::ocr::Region;

struct Line {
  std::string text;
  float score = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom inclusive
};

bool initTesseract(tesseract::TessBaseAPI& api, const std::string& dataPath) {
  // Some of Tesseract's parameters are process-wide (debug_file among them): the workers of a
  // pool, and the pools of several engines, start one at a time so that they never write them at
  // once.
  static std::mutex initialising;
  const std::lock_guard lock(initialising);
  // Tesseract prints its diagnostics to stderr unless told otherwise.
  if (api.Init(dataPath.c_str(), "eng", tesseract::OEM_LSTM_ONLY) != 0) return false;
  api.SetVariable("debug_file", "/dev/null");
  api.SetVariable("user_defined_dpi", "96");
  // Screens are dark text on light panels; a second, inverted reading of doubtful lines doubles
  // their cost for nothing.
  api.SetVariable("tessedit_do_invert", "0");
  return true;
}

constexpr int kSingleBlockHeight = 120;
constexpr int kSingleWordWidth = 48;
constexpr std::size_t kMaxRegions = 400;

// Recognises one region of the grey image into text lines in image coordinates.
std::vector<Line> recogniseRegion(tesseract::TessBaseAPI& api, const std::uint8_t* grey, int stride, const Region& r) {
  std::vector<Line> lines;
  // A short region is one block of text (the cut did the layout); a tall one the cut could not
  // take apart (panels that overlap) gets Tesseract's own page layout.
  // A region narrower than a short word holds one (a lone "|" or digit), which block layout drops.
  api.SetPageSegMode(r.w <= kSingleWordWidth     ? tesseract::PSM_SINGLE_WORD
                     : r.h <= kSingleBlockHeight ? tesseract::PSM_SINGLE_BLOCK
                                                 : tesseract::PSM_AUTO);
  api.SetImage(grey + std::size_t(r.y) * stride + r.x, r.w, r.h, 1, stride);
  if (api.Recognize(nullptr) != 0) return lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return lines;
  const auto level = tesseract::RIL_TEXTLINE;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    if (!raw) continue;
    std::string text(raw.get());
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t lead = 0;
    while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead]))) ++lead;
    text.erase(0, lead);
    if (text.empty()) continue;
    int l, t, rr, b;
    if (!it->BoundingBox(level, &l, &t, &rr, &b)) continue;
    lines.push_back(Line{std::move(text), it->Confidence(level) / 100.0f, r.x + l, r.y + t, r.x + rr - 1, r.y + b - 1});
  } while (it->Next(level));
  api.Clear();
  return lines;
}

class Pool {
 public:
  Pool(std::size_t workers, std::string dataPath) : m_dataPath(std::move(dataPath)) {
    std::unique_lock lock(m_mutex);
    for (std::size_t i = 0; i < workers; ++i) m_threads.emplace_back([this] { run(); });
    m_changed.wait(lock, [&] { return m_started == m_threads.size(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& t : m_threads) t.join();
  }
  bool ready() const { return m_failed == 0; }
  void submit(std::function<void(tesseract::TessBaseAPI&)> job) {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
    }
    m_changed.notify_one();
  }

 private:
  void run() {
    // Tesseract parallelises inside one recognition with OpenMP; the pool parallelises across
    // regions instead, so each worker runs its recognitions on its own thread alone (no active
    // parallel regions: a num_threads clause cannot bring more in).
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI api;
    const bool ok = initTesseract(api, m_dataPath);
    std::unique_lock lock(m_mutex);
    ++m_started;
    if (!ok) ++m_failed;
    m_changed.notify_all();
    for (;;) {
      m_changed.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;  // stopping, and nothing left
      auto job = std::move(m_jobs.front());
      m_jobs.pop_front();
      lock.unlock();
      if (ok) job(api);
      lock.lock();
    }
  }

  std::string m_dataPath;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void(tesseract::TessBaseAPI&)>> m_jobs;
  std::vector<std::thread> m_threads;
  std::size_t m_started = 0;
  std::size_t m_failed = 0;
  bool m_stopping = false;
};

struct Instance {
  std::unique_ptr<Pool> pool;
};

// What OcrDetectInput allocates for one result: freed by OcrFreeResult.
struct ResultStorage {
  std::vector<OcrTextBlockRecord> blocks;
  std::vector<OcrPoint> points;
  std::vector<std::string> texts;
};

std::size_t poolSize(int requested) {
  if (const char* env = std::getenv("TESSALY_OCR_THREADS")) {
    const int n = std::atoi(env);
    if (n >= 1 && n <= 64) return std::size_t(n);
  }
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(std::size_t(std::max(requested, 1)), std::min<std::size_t>(hw, 4));
}

}  // namespace

extern "C" {

void* OcrInit(const char* detPath, const char* /*clsPath*/, const char* recPath, const char* keysPath, int threads) {
  if (!detPath || !recPath || !keysPath) return nullptr;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const char* p : {detPath, recPath, keysPath})
    if (!fs::is_regular_file(p, ec)) return nullptr;
  const std::string folder = fs::path(recPath).parent_path().string();
  if (!fs::is_regular_file(fs::path(folder) / "eng.traineddata", ec)) return nullptr;
  auto instance = std::make_unique<Instance>();
  instance->pool = std::make_unique<Pool>(poolSize(threads), folder);
  if (!instance->pool->ready()) return nullptr;
  return instance.release();
}

std::uint8_t OcrDetectInput(void* handle, OcrInputRecord* input, OcrParamRecord* /*param*/, OcrResultRecord* result) {
  if (!handle || !input || !result || !input->pixels || input->channels != 3 || input->width <= 0 || input->height <= 0)
    return 0;
  const int w = input->width, h = input->height;
  const std::int64_t stride = input->bufferLength / h;
  if (stride < std::int64_t(w) * 3 || std::int64_t(input->bufferLength) < stride * h) return 0;
  auto* instance = static_cast<Instance*>(handle);

  // Grey once for the region cut and for every region's recognition.
  const int greyStride = (w + 3) & ~3;
  std::vector<std::uint8_t> grey(std::size_t(greyStride) * h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = input->pixels + y * stride;
    std::uint8_t* dst = grey.data() + std::size_t(y) * greyStride;
    for (int x = 0; x < w; ++x, src += 3) dst[x] = std::uint8_t((src[0] * 29 + src[1] * 150 + src[2] * 77) >> 8);
  }
  std::vector<Region> regions = tessaly::ocr::splitIntoRegions(grey.data(), greyStride, w, h);
  // A screen cut into very many pieces (a pattern, a grid of tiny labels) would cost a fixed
  // overhead per piece: it is read in one pass with the recogniser's own layout instead.
  if (regions.size() > kMaxRegions) regions.assign(1, Region{0, 0, w, h});

  // Largest regions first so that the pool ends together; results are kept in region order.
  std::vector<std::size_t> order(regions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::int64_t(regions[a].w) * regions[a].h > std::int64_t(regions[b].w) * regions[b].h;
  });
  std::vector<std::vector<Line>> lines(regions.size());
  std::mutex doneMutex;
  std::condition_variable doneCv;
  std::size_t remaining = regions.size();
  for (std::size_t idx : order) {
    instance->pool->submit([&, idx](tesseract::TessBaseAPI& api) {
      auto found = recogniseRegion(api, grey.data(), greyStride, regions[idx]);
      std::lock_guard lock(doneMutex);
      lines[idx] = std::move(found);
      if (--remaining == 0) doneCv.notify_one();
    });
  }
  {
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return remaining == 0; });
  }

  auto storage = std::make_unique<ResultStorage>();
  std::size_t count = 0;
  for (const auto& group : lines) count += group.size();
  storage->blocks.resize(count);
  storage->points.resize(count * 4);
  storage->texts.reserve(count);
  std::size_t k = 0;
  for (const auto& group : lines) {
    for (const Line& line : group) {
      OcrTextBlockRecord& rec = storage->blocks[k];
      std::memset(&rec, 0, sizeof rec);
      OcrPoint* pts = &storage->points[k * 4];
      pts[0] = {double(line.left), double(line.top)};
      pts[1] = {double(line.right), double(line.top)};
      pts[2] = {double(line.right), double(line.bottom)};
      pts[3] = {double(line.left), double(line.bottom)};
      storage->texts.push_back(line.text);
      rec.points = pts;
      rec.pointCount = 4;
      rec.score = line.score;
      rec.text = storage->texts.back().data();
      rec.textLength = storage->texts.back().size() + 1;
      ++k;
    }
  }
  result->blocks = storage->blocks.data();
  result->blockCount = count;
  result->reserved2 = storage.release();
  return 1;
}

std::uint8_t OcrFreeResult(OcrResultRecord* result) {
  if (!result) return 0;
  delete static_cast<ResultStorage*>(result->reserved2);
  result->reserved2 = nullptr;
  result->blocks = nullptr;
  result->blockCount = 0;
  return 1;
}

void OcrDestroy(void* handle) { delete static_cast<Instance*>(handle); }

}  // extern "C"
