// Who may have the acknowledgements that come to our port passed on
// (ipmsg/relay.h): they tell which messages reached whom, and the grants
// are few. Only Netsend.exe of the holder's own user, in its session: the
// test Netsend makes of the receiver on its port, the other way round.
// Netrecv and a Netsend courier whose window counts read receipts both
// grant so. Netrecv's core cannot see processes; the platform asks here
// before a request reaches it.
#pragma once

#include "ipmsg/ipmsg.h"

bool MayRelay(const ipmsg::Endpoint& from);
