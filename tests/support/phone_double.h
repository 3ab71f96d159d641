#pragma once
// The owner's phone in a pairing, from outside the desk's code: the QR read
// back as a camera would, and the phone double (tests/support/phone-sim).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "nostr/relay_store.h"
#include "platform/process.h"
#include "support/sim_node.h"

namespace qs::test {

// The text read back from a QR picture (a PNG), as a phone's camera would.
inline std::string scan_qr_picture(const std::filesystem::path& png_path) {
  // QR alone: the other symbologies now and then read a line of the
  // pattern as a barcode of their own and print it after the offer.
  auto text = run_collect("/usr/bin/zbarimg", {"--raw", "-q", "-Sdisable", "-Sqrcode.enable", png_path.string()});
  EXPECT_TRUE(text.ok());
  std::string out = text.ok() ? text->out : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The offer text read back from the core's QR picture.
inline std::string scan_qr(const std::string& svg, const std::filesystem::path& dir) {
  const auto svg_path = dir / "qr.svg";
  const auto png_path = dir / "qr.png";
  std::ofstream(svg_path) << svg;
  auto png = run_collect("/usr/bin/rsvg-convert", {"-o", png_path.string(), svg_path.string()});
  EXPECT_TRUE(png.ok());
  return scan_qr_picture(png_path);
}

// The phone double (a second implementation of the keys, sealing and
// messages) answering `args`, as JSON.
inline Json phone_double(const std::vector<std::string>& args) {
  auto out = run_collect("/usr/bin/python3", [&] {
    std::vector<std::string> all{(test::sim_support_dir() / "phone-sim").string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }());
  EXPECT_TRUE(out.ok() && out->status && out->status->success()) << (out.ok() ? out->err : out.message());
  auto parsed = out.ok() ? json_parse(out->out) : Result<Json>(fail("no output"));
  return parsed ? *parsed : Json();
}

// Events the local relay holds for a room, oldest first.
inline std::vector<Json> relay_events_for(const std::string& room) {
  std::vector<Json> out;
  for (const auto& e : nostr::relay_query_channel({Json{{"#e", Json::array({room})}}}, 0)) out.push_back(*e);
  return out;
}

// Hands an event to the local relay as a phone posting it there would.
inline void post_on_local_relay(const Json& event) {
  EXPECT_TRUE(nostr::relay_accept_event(std::make_shared<const Json>(event)).has_value());
}

}  // namespace qs::test
