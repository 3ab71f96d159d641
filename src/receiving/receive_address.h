#pragma once
// Receiving addresses for the desk: hand out a wallet address to be paid to
// (an earlier unpaid one by preference) and save an address's QR code.
// Nothing is shown or saved before the node confirmed that the address is
// one this wallet receives on.
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::receiving {

// The node label of every address made for receiving; reuse looks only at
// these.
inline constexpr std::string_view kReceiveLabel = "qs-receive";
inline constexpr std::string_view kAddressNotMadeText = "주소를 만들지 못했습니다.";
inline constexpr std::string_view kPickPlaceAgainText = "저장할 곳을 다시 골라 주세요.";
inline constexpr std::string_view kNameTakenText = "같은 이름의 파일이 이미 있어요. 다른 이름으로 저장해 주세요.";
inline constexpr std::string_view kSaveFailedPrefix = "저장하지 못했습니다: ";

// The unpaid receive addresses of a "listreceivedbyaddress" answer: label
// (or account when no label) exactly kReceiveLabel, amount the number 0,
// txids an empty array; trimmed, sorted bytewise, duplicates dropped, at
// most the first 20.
std::vector<std::string> unused_receive_addresses(const Json& listed);

// The file a QR code goes to: the trimmed path when it ends in ".svg" (any
// case; overwritten), else the path with ".svg" appended, refused when that
// name is taken. Empty paths and control characters are refused.
Result<std::string> receive_qr_save_path(std::string_view chosen);

struct ReceiveAddress {
  std::string address;
  bool reused = false;
  bool mine = true;
};
const RecordForm<ReceiveAddress>& record_form(Tag<ReceiveAddress>);

// Where a file was saved.
struct SavedPath {
  std::string path;
};
const RecordForm<SavedPath>& record_form(Tag<SavedPath>);

// {address, reused, mine}: the unpaid receive address with the highest HD
// index, else (or with `fresh`) a new one under kReceiveLabel.
Result<ReceiveAddress> receive_address(bool fresh);

// {path}: the QR code of the trimmed address, saved once the node has
// confirmed the address as one of our receive addresses.
Result<SavedPath> receive_qr_save(std::string_view address, std::string_view path);

}  // namespace qs::receiving
