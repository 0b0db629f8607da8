#pragma once
// The SQLite flow store is one per process and keeps the place and mode its first user chose,
// with the file size it last measured. Tests give each case a directory root of its own, so a
// case that runs after another in one process must start from no store at all.

// Forgets the process-wide flow store and its measured size: the next store needed is opened
// afresh, under the current documents directory, with the mode of the instance that needs it.
// No session may still use a flow handle of the old store.
void KZMQTTResetSharedFlowStore();
