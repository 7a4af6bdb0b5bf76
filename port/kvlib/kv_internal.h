// Shared between the KVLib builds, not part of the library's interface.
#pragma once

bool KvQuitPending();
void KvDeliverKey(long key, bool down);
