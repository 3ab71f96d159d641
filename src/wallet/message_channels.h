#pragma once
// The node's message channels: leaving one and listing those it follows.
// The program keeps no list of its own; the node's answer is passed on.
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::wallet {

struct ChannelLeft {
  std::string left;  // the trimmed channel name
};
const RecordForm<ChannelLeft>& record_form(Tag<ChannelLeft>);

struct ChannelList {
  Json channels;  // the node's "viewallmessagechannels" result, unchanged
};
const RecordForm<ChannelList>& record_form(Tag<ChannelList>);

// {left}: "unsubscribefromchannel" with the trimmed name (empty included);
// the node's own result is dropped.
Result<ChannelLeft> channel_leave(const std::string& channel);
// {channels}.
Result<ChannelList> channels_mine();

}  // namespace qs::wallet
