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

// Sync-device systems (sync_systems.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelCreateQVXsyncSystemBySerialNumber)
QVXEMU_HAS_BEHAVIOUR(KorvelReleaseQVXsyncSystem)
// Their cable tests (sync_cables.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelTestQVXsyncExtClockConnection)
QVXEMU_HAS_BEHAVIOUR(KorvelTestQVXsyncTrigConnection)

// Return-code texts (error_texts.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelErrorToText)

// Identification of the emulated boards (identity_answers.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelReadRegister)
QVXEMU_HAS_BEHAVIOUR(KorvelWriteRegister)
QVXEMU_HAS_BEHAVIOUR(KorvelGetChannelInfo)
QVXEMU_HAS_BEHAVIOUR(KorvelGetChannelInfoEx)
QVXEMU_HAS_BEHAVIOUR(KorvelQueryCapability)
QVXEMU_HAS_BEHAVIOUR(KorvelQueryCapabilityLL)
QVXEMU_HAS_BEHAVIOUR(KorvelGetFPGAVersion)
QVXEMU_HAS_BEHAVIOUR(KorvelGetCPLDVersion)
QVXEMU_HAS_BEHAVIOUR(KorvelGetBoardRevision)
QVXEMU_HAS_BEHAVIOUR(KorvelGetSDKVersion)
QVXEMU_HAS_BEHAVIOUR(KorvelGetDriverVersion)
QVXEMU_HAS_BEHAVIOUR(KorvelGetSerialNumber)
QVXEMU_HAS_BEHAVIOUR(KorvelGetDriverVersionEx)
QVXEMU_HAS_BEHAVIOUR(KorvelGetQVXApiVersion)
QVXEMU_HAS_BEHAVIOUR(KorvelGetLastError)
QVXEMU_HAS_BEHAVIOUR(KorvelGetBoardConfigInfos)
QVXEMU_HAS_BEHAVIOUR(KorvelGetBoardConfigValues)
QVXEMU_HAS_BEHAVIOUR(KorvelSetBoardConfigValues)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPGetModules)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPGetNumModulesInBoard)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPGetModuleByID)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPGetInfo)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPGetParameterU32)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPSetParameterU32)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTGetMaxTriggerRepeatRate)
QVXEMU_HAS_BEHAVIOUR(KorvelGetParameter)
QVXEMU_HAS_BEHAVIOUR(KorvelGetParameterUL)
QVXEMU_HAS_BEHAVIOUR(KorvelGetParameterLL)

// The power monitor (power_monitor.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelGetPowerMonitorChannels)

// Configuration calls, kept per board (identity_configuration.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelSetCaptureClock)
QVXEMU_HAS_BEHAVIOUR(KorvelSetExternalClockLevel)
QVXEMU_HAS_BEHAVIOUR(KorvelInputControlEx)
QVXEMU_HAS_BEHAVIOUR(KorvelInputControl)
QVXEMU_HAS_BEHAVIOUR(KorvelSetBWLimit)
QVXEMU_HAS_BEHAVIOUR(KorvelSetTriggerOperation)
QVXEMU_HAS_BEHAVIOUR(KorvelSetExternalTrigger)
QVXEMU_HAS_BEHAVIOUR(KorvelSetTriggerDelay)
QVXEMU_HAS_BEHAVIOUR(KorvelSetTriggerTimeOut)
QVXEMU_HAS_BEHAVIOUR(KorvelConfigureAuxIO)
QVXEMU_HAS_BEHAVIOUR(KorvelSetRecordSize)
QVXEMU_HAS_BEHAVIOUR(KorvelSetRecordCount)
QVXEMU_HAS_BEHAVIOUR(KorvelSetParameter)
QVXEMU_HAS_BEHAVIOUR(KorvelSetParameterUL)
QVXEMU_HAS_BEHAVIOUR(KorvelSetParameterLL)
QVXEMU_HAS_BEHAVIOUR(KorvelSetLED)
QVXEMU_HAS_BEHAVIOUR(KorvelOCTIgnoreBadClock)

// The window generator (dsp_windows.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelDSPGenerateWindowFunction)

// Asynchronous DMA of time-domain records and of spectra (dma.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelBeforeAsyncRead)
QVXEMU_HAS_BEHAVIOUR(KorvelPostAsyncBuffer)
QVXEMU_HAS_BEHAVIOUR(KorvelStartCapture)
QVXEMU_HAS_BEHAVIOUR(KorvelWaitAsyncBufferComplete)
QVXEMU_HAS_BEHAVIOUR(KorvelWaitNextAsyncBufferComplete)
QVXEMU_HAS_BEHAVIOUR(KorvelAbortAsyncRead)
QVXEMU_HAS_BEHAVIOUR(KorvelForceTrigger)
QVXEMU_HAS_BEHAVIOUR(KorvelForceTriggerEnable)
QVXEMU_HAS_BEHAVIOUR(KorvelAllocBufferU8Ex)
QVXEMU_HAS_BEHAVIOUR(KorvelFreeBufferU8Ex)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPGetBuffer)
QVXEMU_HAS_BEHAVIOUR(KorvelDSPAbortCapture)
QVXEMU_HAS_BEHAVIOUR(KorvelCreateStreamFileA)

// The FFT module (fft_module.cpp).
QVXEMU_HAS_BEHAVIOUR(KorvelFFTSetup)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTSetWindowFunction)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTGetWindowFunction)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTSetScalingAndSlicing)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTSetGainAndOffset)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTBackgroundSubtractionSetRecordS16)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTBackgroundSubtractionGetRecordS16)
QVXEMU_HAS_BEHAVIOUR(KorvelFFTBackgroundSubtractionSetEnabled)

} // namespace qvxemu
