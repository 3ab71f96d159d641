#pragma once
// The issue wizard's catalogue of the eleven things an owner can issue.
#include <optional>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/record.h"

namespace qs::assets {

struct KindExampleRow {
  std::string for_case;  // "case"
  std::string name;
  std::string why;
};
// What a template fills in the issue form.
struct KindPresetRow {
  std::string kind;
  std::string name_prefix;
  int qty = 0;
  int units = 0;
  bool reissuable = false;
  bool cover_required = false;
};
struct AssetKind {
  std::string id;
  std::string name;
  Amount burn;
  std::string form;
  std::string one_line;
  std::vector<std::string> when;
  std::vector<KindExampleRow> examples;
  std::string not_for;
  std::optional<std::string> needs_owner;  // templates only, as preset
  std::optional<KindPresetRow> preset;
};
const RecordForm<KindExampleRow>& record_form(Tag<KindExampleRow>);
const RecordForm<KindPresetRow>& record_form(Tag<KindPresetRow>);
const RecordForm<AssetKind>& record_form(Tag<AssetKind>);

// Built afresh on every call, in the catalogue's fixed order.
std::vector<AssetKind> asset_kinds();

}  // namespace qs::assets
