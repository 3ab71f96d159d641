/*
 * Checks how the prefs argument of display_mode_set and mini_set is turned into a change record,
 * without a shell or files. Each case wraps a JSON text into an Invoke and hands it to
 * command_arg_read, which gives either a record of optional fields or a failure message. The
 * messages are compared whole, so their wording is part of what callers can rely on.
 */
#include "display/display_prefs.h"

#include <gtest/gtest.h>

#include "commands/args.h"

namespace qs::display {
namespace {

// The prefs are pasted in as text and then parsed, so a case can hold what a built Json value
// could not, such as a repeated key. A text that does not parse fails the test but still returns
// an Invoke, with its payload left unset.
Invoke call(std::string command, std::string_view prefs_json) {
  Invoke inv;
  inv.command = std::move(command);
  auto v = json_parse(std::string("{\"prefs\":") + std::string(prefs_json) + "}");
  EXPECT_TRUE(v.ok()) << prefs_json;
  if (v) inv.payload = std::move(*v);
  return inv;
}

// Folds success into "ok", so a case that is wrongly accepted shows up as a plain text difference.
std::string display_failure(std::string_view prefs) {
  auto r = command_arg_read<DisplayPrefs>(call("display_mode_set", prefs), "prefs");
  return r.ok() ? "ok" : r.message();
}

std::string mini_failure(std::string_view prefs) {
  auto r = command_arg_read<MiniPrefs>(call("mini_set", prefs), "prefs");
  return r.ok() ? "ok" : r.message();
}

TEST(DisplayPrefsArg, ReadsChangeRecords) {
  auto empty = command_arg_read<DisplayPrefs>(call("display_mode_set", "{}"), "prefs");
  ASSERT_TRUE(empty.ok());
  // These are optionals, so the test is whether a field was given, not its value: a shift of false
  // would count as given.
  EXPECT_FALSE(empty->mode || empty->hide_dock || empty->tray_text || empty->dim_from || empty->dim_to ||
               empty->shift || empty->locale);

  // A repeated key is allowed here and the later value stands, while the settings file is refused
  // for one.
  auto twice = command_arg_read<DisplayPrefs>(call("display_mode_set", R"({"mode":null,"mode":"window"})"), "prefs");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->mode, "window");

  auto nulls =
      command_arg_read<DisplayPrefs>(call("display_mode_set", R"({"mode":"","dim_from":255,"shift":null})"), "prefs");
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(nulls->mode, "");  // an empty text is a value
  // 255 is no hour, but reading the argument checks only the number's type; the range is left to
  // the command.
  EXPECT_EQ(nulls->dim_from, 255);
  EXPECT_FALSE(nulls->shift);

  // An array must have a place for every field, with null for those not changed. The settings file
  // differs and takes a shorter one.
  auto array =
      command_arg_read<DisplayPrefs>(call("display_mode_set", R"(["window",null,null,null,null,null,null])"), "prefs");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->mode, "window");
  EXPECT_FALSE(array->locale);

  auto mini = command_arg_read<MiniPrefs>(call("mini_set", R"({"tz":-540,"need":12,"size":"xs"})"), "prefs");
  ASSERT_TRUE(mini.ok());
  EXPECT_EQ(mini->tz, -540);
  EXPECT_EQ(mini->need, 12);
  EXPECT_EQ(mini->size, "xs");
}

TEST(DisplayPrefsArg, RefusesWithTheArgumentFailureTexts) {
  // The display cases sit just outside what is accepted: 256 is one above the largest u8, and
  // arrays of 6 and 8 surround the required 7, with a different text on each side. 7.0 is refused
  // although it is a whole number, because its spelling makes it floating point.
  const std::string d = "invalid args `prefs` for command `display_mode_set`: ";
  const std::string m = "invalid args `prefs` for command `mini_set`: ";
  const std::pair<std::string, std::string> display_cases[] = {
      {R"({"Mode":"window"})",
       d + "unknown field `Mode`, expected one of `mode`, `hide_dock`, `tray_text`, `dim_from`, `dim_to`, "
           "`shift`, `locale`"},
      {R"({"dim_from":256})", d + "invalid value: integer `256`, expected u8"},
      {R"({"dim_from":-1})", d + "invalid value: integer `-1`, expected u8"},
      {R"({"dim_from":7.0})", d + "invalid type: floating point `7.0`, expected u8"},
      {R"({"hide_dock":1})", d + "invalid type: integer `1`, expected a boolean"},
      {R"({"hide_dock":"true"})", d + "invalid type: string \"true\", expected a boolean"},
      {R"("window")", d + "invalid type: string \"window\", expected struct Prefs"},
      {R"(null)", d + "invalid type: null, expected struct Prefs"},
      {R"(["window",null,null,null,null,null])", d + "invalid length 6, expected struct Prefs with 7 elements"},
      {R"(["window",null,null,null,null,null,null,null])", d + "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& [prefs, text] : display_cases) EXPECT_EQ(display_failure(prefs), text) << prefs;

  // x is a key of the mini window's saved file but not of its change record, so a caller cannot
  // move the window this way. 2147483648 is one above the largest i32.
  const std::pair<std::string, std::string> mini_cases[] = {
      {R"({"x":10})",
       m + "unknown field `x`, expected one of `size`, `on_top`, `mask`, `capture_guard`, `sound`, `os_notify`, "
           "`need`, `tz`, `locale`, `snap`"},
      {R"({"tz":2147483648})", m + "invalid value: integer `2147483648`, expected i32"},
      {R"({"tz":1.5})", m + "invalid type: floating point `1.5`, expected i32"},
      {R"([])", m + "invalid length 0, expected struct Prefs with 10 elements"},
  };
  for (const auto& [prefs, text] : mini_cases) EXPECT_EQ(mini_failure(prefs), text) << prefs;

  // Built by hand because call() always adds the prefs key, and here that key has to be absent.
  Invoke none;
  none.command = "mini_set";
  none.payload = Json::object();
  EXPECT_EQ(command_arg_read<MiniPrefs>(none, "prefs").message(), m + "command mini_set missing required key prefs");
}

}  // namespace
}  // namespace qs::display
