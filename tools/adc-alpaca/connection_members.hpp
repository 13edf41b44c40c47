// The members that connect and disconnect a client: Connected, Platform 7's
// Connect, Disconnect and Connecting.
#pragma once

#include "member_call.hpp"

namespace alpaca {

class SwitchDevice;

void getConnected(SwitchDevice& device, const MemberCall& call);
// Setting Connected: answered once done, with the outcome.
void putConnected(SwitchDevice& device, const MemberCall& call);
// Connect and Disconnect: answered at once; Connecting tells the rest.
void connectLater(SwitchDevice& device, const MemberCall& call);
void disconnectLater(SwitchDevice& device, const MemberCall& call);
void getConnecting(SwitchDevice& device, const MemberCall& call);

} // namespace alpaca
