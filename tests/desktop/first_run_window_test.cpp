// The program's own pages in the real window: on a fresh home the main
// window asks for the mode, and the owner's click reaches the core.
#include "app_config/assets.h"
#include "app_config/description.h"
#include "desktop_fixture.h"
#include "home/app_mode.h"
#include "program/startup.h"
#include "support/answer_json.h"

namespace qs::test {
namespace {

using FirstRunWindow = DesktopTest;

TEST_F(FirstRunWindow, AsksTheModeAndTheChoiceReachesTheCore) {
  use_program_handler();
  const app_config::AssetTable& table = app_config::embedded_assets();
  const app_config::CspDirectives policy = app_config::create_app_description(table).csp;
  shell().set_asset_provider([&table, policy](std::string_view path) { return app_config::serve_asset(table, policy, path); });
  ASSERT_EQ(answer_json(read_app_mode())["chosen"], false);

  const int code = drive([&] {
    ASSERT_TRUE(program::open_main_window(shell()).ok());
    ASSERT_TRUE(eventually_true("main", "return document.querySelectorAll('#mode-ask button.mode').length === 3;"))
        << eval("main", "return document.body.innerText;");
    EXPECT_EQ(eval("main", "return [...document.querySelectorAll('#mode-ask button.mode strong')].map((s) => s.textContent);"),
              Json::array({"돕기", "지갑", "장사"}));
    EXPECT_EQ(eval("main", "return document.getElementById('nav').hidden;"), Json(true));

    EXPECT_EQ(eval("main", "document.querySelector('#mode-ask button[data-mode=\"wallet\"]').click(); return true;"), Json(true));
    EXPECT_TRUE(eventually([] { return answer_json(read_app_mode())["chosen"] == true; }, std::chrono::seconds(20)));
    EXPECT_EQ(answer_json(read_app_mode()), Json({{"mode", "wallet"}, {"chosen", true}, {"inferred", false}}));
    // The question is gone: the page waits for the start-up summary.
    EXPECT_TRUE(eventually_true("main", "return document.getElementById('mode-ask') === null;"));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qs::test
