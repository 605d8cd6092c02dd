#pragma once
// What the emulated library's entries do. Every entry is declared here, in namespace
// qvxemu::behaviour, with the entry's exact prototype; an entry marked with
// QVXEMU_HAS_BEHAVIOUR below must be defined in one of this folder's sources, and its export
// forwards to that definition. An unmarked entry gives its default answer (exports.cpp).
//
// To give an entry behaviour: mark it here and define qvxemu::behaviour::<name> in a source
// of this folder (the board's state lives in emulator.h).

#include "platform/qvxapi/emulator.h"

namespace qvxemu {

namespace behaviour {
#define QVXEMU_DECLARE_BEHAVIOUR(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                           \
    RESULT NAME(QVXAPI_PARAMETERS(__VA_ARGS__));
QVXAPI_ENTRIES(QVXEMU_DECLARE_BEHAVIOUR)
#undef QVXEMU_DECLARE_BEHAVIOUR
} // namespace behaviour

template <entry E> inline constexpr bool has_behaviour = false;
#define QVXEMU_HAS_BEHAVIOUR(NAME) template <> inline constexpr bool has_behaviour<entry::NAME> = true;

// Enumeration (enumeration.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelNumOfSystems)
QVXEMU_HAS_BEHAVIOUR(KorvelBoardsInSystemBySystemID)
QVXEMU_HAS_BEHAVIOUR(KorvelGetBoardBySystemID)
QVXEMU_HAS_BEHAVIOUR(KorvelGetBoardKind)
QVXEMU_HAS_BEHAVIOUR(KorvelBoardsFound)
QVXEMU_HAS_BEHAVIOUR(KorvelGetSystemHandle)
QVXEMU_HAS_BEHAVIOUR(KorvelBoardsInSystemByHandle)
QVXEMU_HAS_BEHAVIOUR(KorvelGetBoardBySystemHandle)

// Return-code texts (error_texts.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelErrorToText)

} // namespace qvxemu
