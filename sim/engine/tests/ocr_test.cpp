// The test desk is meant to be read by text recognition: a frame that the client stand-in wrote
// after a click and typed text, read with Tesseract, holds the window's texts and the changes.
#include <gtest/gtest.h>

#include <tesseract/baseapi.h>

#include <filesystem>
#include <memory>

#include "desktop_layout.h"
#include "stand_in_process.h"

namespace {

using namespace standin_testing;
namespace layout = tessaly::sim::layout;

// Gives the first folder that holds the English data, or the empty text, on which the test skips
// itself.
std::string tessdata() {
  for (const char* d : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"})
    if (std::filesystem::exists(std::string(d) + "/eng.traineddata")) return d;
  return {};
}

TEST(StandInDesktopText, a_frame_of_the_test_desk_reads_back_as_its_texts) {
  const std::string data = tessdata();
  if (data.empty()) GTEST_SKIP() << "no English Tesseract data";
  const std::string dir = makeTempDir();
  // Both processes get the same rendezvous folder, through which the client finds the host by its
  // ID. The ID and access code set here must equal those in the connectToHost message below.
  const std::map<std::string, std::string> env{{"TESSALY_RENDEZVOUS_DIR", dir + "/rdv"},
                                               {"XDG_RUNTIME_DIR", dir},
                                               {"TESSALY_ENGINE_DEVICE_ID", "123123123"},
                                               {"TESSALY_ENGINE_ACCESS_CODE", "ocr123"}};
  StandIn host("tessaly_host", env);
  host.send({{"type", "connect"}, {"signalingServerUrl", "x"}});
  ASSERT_TRUE(host.waitFor("hostReady"));
  StandIn client("tessaly_client", env);
  client.send({{"type", "connectToHost"},
               {"connectionId", "conn_1"},
               {"deviceId", "123123123"},
               {"accessCode", "ocr123"},
               {"signalToken", "t"},
               {"serverUrl", "x"}});
  ASSERT_TRUE(client.waitFor("onHostConnected"));
  auto mouse = [&](const char* type, int x, int y) {
    client.send({{"type", "mouseEvent"},
                 {"connectionId", "conn_1"},
                 {"eventType", type},
                 {"x", x},
                 {"y", y},
                 {"button", 1},
                 {"wheelDeltaX", 0},
                 {"wheelDeltaY", 0}});
  };
  // Press and release both fall inside the button, which makes one click and so the label "Pressed
  // 1" expected at the end.
  mouse("press", layout::kButton.centerX(), layout::kButton.centerY());
  mouse("release", layout::kButton.centerX(), layout::kButton.centerY());
  mouse("move", 1500, 900);                                            // the last event, waited for below
  for (int code : {0x2A, 0x21, 0x2A, 0x13, 0x1E, 0x31, 0x14, 0x1C}) {  // Shift, f (F), Shift up, r, a, n, t, Enter
    const bool shift = code == 0x2A;
    // Static, so that the state lasts from one turn of the loop to the next. The first 0x2A
    // presses Shift and the second releases it, so only the 0x21 between them is shifted: "F",
    // then "rant". The even number of toggles leaves it false again.
    static bool shiftDown = false;
    if (shift) {
      shiftDown = !shiftDown;
      client.send({{"type", "keyboardEvent"},
                   {"connectionId", "conn_1"},
                   {"eventType", shiftDown ? "press" : "release"},
                   {"nativeScanCode", code},
                   {"lockStates", 0}});
      continue;
    }
    for (const char* type : {"press", "release"})
      client.send({{"type", "keyboardEvent"},
                   {"connectionId", "conn_1"},
                   {"eventType", type},
                   {"nativeScanCode", code},
                   {"lockStates", 0}});
  }
  // The input goes through the client but the query goes straight to the host, so an answer may
  // come before the input has taken effect. One greeting shows that Enter arrived, and x = 1500
  // that the earlier move did. After 100 tries the test goes on regardless, and the text checks
  // below decide.
  for (int i = 0; i < 100; ++i) {
    host.send({{"type", "standInQuery"}});
    auto q = host.waitFor("standInQueryResponse");
    if (q && (*q)["desktop"]["greetings"].size() == 1 && (*q)["desktop"]["pointer"]["x"] == 1500) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto luma = currentFrame(client, "conn_1");
  ASSERT_TRUE(luma);

  tesseract::TessBaseAPI ocr;
  ASSERT_EQ(ocr.Init(data.c_str(), "eng"), 0);
  ocr.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);  // separate widgets, not one page of prose
  // One byte per pixel and width bytes per line: the luma plane is read as a grey picture whose
  // rows follow each other without padding.
  ocr.SetImage(luma->y.data(), luma->width, luma->height, 1, luma->width);
  // GetUTF8Text hands over an array made with new[], which the caller must free with delete[],
  // hence the char[] form of unique_ptr.
  std::unique_ptr<char[]> text(ocr.GetUTF8Text());
  const std::string read = text ? text.get() : "";
  ocr.End();
  // Sparse mode promises no reading order, so each text is looked for anywhere in the result.
  // EXPECT rather than ASSERT lets one run report every missing text and still reach the removal
  // of the folder.
  for (const char* expected :
       {"Tessaly Test Desk", "Welcome to the test desk", "Pressed 1", "Name:", "Frant", "Hello, Frant", "Remember me",
        "Item 1", "Press the button, type your name and press Enter."})
    EXPECT_NE(read.find(expected), std::string::npos) << expected << "\n--- read:\n" << read;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
