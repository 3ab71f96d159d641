/*
 * Forwards two channel requests to the node and wraps each success in a one-member record; a
 * failed call returns the node call's error.
 */
#include "wallet/message_channels.h"

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"

namespace qs::wallet {

BOOST_DESCRIBE_STRUCT(ChannelLeft, (), (left))
const RecordForm<ChannelLeft>& record_form(Tag<ChannelLeft>) {
  static const RecordForm<ChannelLeft> form = described_form<ChannelLeft>("ChannelLeft");
  return form;
}

BOOST_DESCRIBE_STRUCT(ChannelList, (), (channels))
const RecordForm<ChannelList>& record_form(Tag<ChannelList>) {
  static const RecordForm<ChannelList> form = described_form<ChannelList>("ChannelList");
  return form;
}

Result<ChannelLeft> channel_leave(const std::string& channel) {
  std::string name(trim_unicode_ws(channel));
  // The request holds its own copy of the name, so the name can still be moved into the answer
  // afterwards.
  if (auto r = node_rpc("unsubscribefromchannel", Json::array({name})); !r) return std::move(r).take_error();
  return ChannelLeft{std::move(name)};
}

Result<ChannelList> channels_mine() {
  auto r = node_rpc("viewallmessagechannels", Json::array());
  if (!r) return std::move(r).take_error();
  // The answer's shape is not checked here; readers must do that.
  return ChannelList{std::move(*r)};
}

}  // namespace qs::wallet
