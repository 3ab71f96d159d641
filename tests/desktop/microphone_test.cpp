// The microphone as the pages see it: the two windows that record the
// owner's voice are let through to the audio devices, every other window
// and the camera are refused.
#include "desktop_fixture.h"
#include "support/app_test_env.h"

namespace qs::test {
namespace {

class Microphone : public DesktopTest {
 protected:
  // The web view's stand-in devices: a display here has no microphone.
  ScopedEnv mock_{"QS_WEBVIEW_MOCK_MEDIA", "1"};
};

// What asking for the audio (or audio and video) gives the page: "granted"
// or the refusal's name.
constexpr const char* kAsk =
    "if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) return 'no-media';\n"
    "try {\n"
    "  const s = await navigator.mediaDevices.getUserMedia(%s);\n"
    "  s.getTracks().forEach((t) => t.stop());\n"
    "  return 'granted';\n"
    "} catch (e) { return e.name; }";

std::string ask(const char* constraints) {
  char buf[512];
  std::snprintf(buf, sizeof buf, kAsk, constraints);
  return buf;
}

TEST_F(Microphone, OnlyTheOwnersVoiceWindowsMayListen) {
  serve(fixture_files(), fixture_policy());
  drive([&] {
    for (const char* label : {"main", "tavik-companion", "mini"}) {
      WindowSpec spec;
      spec.label = label;
      open(label, spec);
    }
    const Json main_audio = eval("main", ask("{audio: true}"));
    const Json companion_audio = eval("tavik-companion", ask("{audio: true}"));
    const Json mini_audio = eval("mini", ask("{audio: true}"));
    const Json main_camera = eval("main", ask("{audio: true, video: true}"));
    EXPECT_EQ(main_audio, "granted");
    EXPECT_EQ(companion_audio, "granted");
    EXPECT_EQ(mini_audio, "NotAllowedError");
    EXPECT_EQ(main_camera, "NotAllowedError");
  });
}

}  // namespace
}  // namespace qs::test
