#pragma once
// The one process-wide display mutex. It serialises every KorvelDisplay method of every
// display of the process, plus allocBuffer, freeBuffer and set_logging_level, so that the
// GUI thread and a pool thread drawing a high-resolution plot never meet inside the
// library. It is not recursive: nothing that holds it calls another function that takes it.
// Constant-initialised, so it can be used from static initialisers too.

#include <mutex>

inline std::mutex display_mutex;
