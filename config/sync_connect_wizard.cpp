// The signals the systems page connects to on the sync connection wizard.
#include "config/sync_connect_wizard.h"

#include "moc_sync_connect_wizard.cpp"
