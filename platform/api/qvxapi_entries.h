/*
 * Keeps the library's whole entry list as one X-macro that produces no code until a user passes it
 * a macro to call per entry. The small macros after the list unpack the variable tail of (type,
 * name) pairs and select on the wrapper column, so a user can form signatures, calls and exported
 * names from one line. The enumeration and the count come from the same expansion, so a position
 * in the list, an enumerator's value and an index below the count always agree. The helpers rely
 * on `__VA_OPT__`, so they need C++20 and a conforming preprocessor.
 */
#pragma once
// The board API library's entries, once, as data: one line per entry, in binding order
// (the required entries first, then the optional ones). The binder's pointer table, its
// lookup order and log lines, the exported wrappers and the emulated library's exports are
// all generated from this list; nothing else names the entries one by one.
//
// QVXAPI_ENTRIES(ENTRY) expands ENTRY(name, class, wrapper, result, missing, parameters...)
// once per entry:
// - name: the entry's name in the library.
// - class: `required` (a library without it fails the binding) or `optional` (only logged).
// - wrapper: how the program exports its wrapper: `exported` under the entry's own name,
//   `exported_as(other)` under another name, or `unexported` (bound, never called).
// - result: the entry's result type.
// - missing: what the wrapper answers when the library lacks the entry: `failed` (513),
//   `unsupported` (533), `zero` (0, a null pointer or handle, false, or nothing for a void
//   result) or `empty_text` (a pointer to "").
// - parameters: one (type, name) pair per parameter, in order. Every 64-bit parameter is a
//   handle, a pointer or a 64-bit integer.
//
// The counts of systems and boards answer 0 when missing: 513 would be taken for a count.
//
// This header holds only the list, the entry enumeration and the few macros that read its
// parameter pairs, so that the emulated library can share it without sharing any of the
// program's code.

#include "platform/api/api_types.h"

#include <cstddef>
#include <cstdint>

namespace qvxapi {

// What a caller answers for an entry that the library lacks (the `missing` column below).
enum class missing_kind { failed, unsupported, zero, empty_text };

} // namespace qvxapi

// clang-format off
#define QVXAPI_ENTRIES(ENTRY) \
    ENTRY(PlxSerialEepromRead, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, offset), (uint32_t*, data), (uint32_t, size)) \
    ENTRY(PlxSerialEepromWrite, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, offset), (const uint32_t*, data), (uint32_t, size)) \
    ENTRY(KorvelStartAutoDMA, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer1), (uint32_t, use_interrupt), (uint32_t, channel), (int32_t, transfer_offset), (uint32_t, transfer_length), (uint32_t, records_per_buffer), (uint32_t, records_per_acquisition), (uint32_t*, error), (uint32_t, flags), (uint32_t, reserved), (void*, buffer2), (void*, reserved_pointer)) \
    ENTRY(KorvelGetNextAutoDMABuffer, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer1), (void*, buffer2), (uint32_t*, wait_error), (uint32_t*, records_transferred), (uint32_t*, triggered), (uint32_t, timeout_ms), (uint32_t, reserved), (void*, reserved_out1), (void*, reserved_out2)) \
    ENTRY(KorvelCloseAUTODma, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelReadRegister, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, offset), (uint32_t*, value), (uint32_t, access_code)) \
    ENTRY(KorvelWriteRegister, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, offset), (uint32_t, value), (uint32_t, access_code)) \
    ENTRY(KorvelDownLoadFPGA, required, exported_as(KorvelDownLoadFPGAlib), RETURN_CODE, failed, (HANDLE, board), (const char*, file_name), (uint32_t*, status)) \
    ENTRY(KorvelAbortAutoDMA, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer1), (void*, buffer2), (uint32_t, channel), (uint32_t, reserved), (uint32_t*, error), (void*, reserved_pointer)) \
    ENTRY(KorvelEvents, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, events)) \
    ENTRY(KorvelCreateStreamFileA, required, exported, RETURN_CODE, failed, (HANDLE, board), (const char*, file_path)) \
    ENTRY(KorvelGetSDKVersion, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t*, major), (uint8_t*, minor)) \
    ENTRY(KorvelGetDriverVersion, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t*, major), (uint8_t*, minor)) \
    ENTRY(KorvelGetBoardRevision, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t*, major), (uint8_t*, minor)) \
    ENTRY(KorvelBoardsFound, required, exported, uint32_t, failed) \
    ENTRY(KorvelOpen, required, exported, HANDLE, zero, (HANDLE, device)) \
    ENTRY(KorvelClose, required, exported, void, zero, (HANDLE, board)) \
    ENTRY(KorvelGetBoardKind, required, exported, uint32_t, zero, (HANDLE, board)) \
    ENTRY(KorvelGetCPLDVersion, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t*, major), (uint8_t*, minor)) \
    ENTRY(KorvelGetChannelInfo, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t*, memory_samples), (uint8_t*, bits_per_sample)) \
    ENTRY(KorvelGetChannelInfoEx, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint64_t*, memory_samples), (uint8_t*, bits_per_sample)) \
    ENTRY(KorvelInputControl, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t, channel), (uint32_t, coupling), (uint32_t, input_range), (uint32_t, impedance)) \
    ENTRY(KorvelInputControlEx, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel), (uint32_t, coupling), (uint32_t, input_range), (uint32_t, impedance)) \
    ENTRY(KorvelSetExternalTrigger, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, coupling), (uint32_t, range)) \
    ENTRY(KorvelSetTriggerDelay, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, delay_samples)) \
    ENTRY(KorvelSetTriggerTimeOut, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, timeout_ticks)) \
    ENTRY(KorvelGetTriggerAddress, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, record), (uint32_t*, trigger_address), (uint32_t*, timestamp_high), (uint32_t*, timestamp_low)) \
    ENTRY(KorvelSetTriggerOperation, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, operation), (uint32_t, engine1), (uint32_t, source1), (uint32_t, slope1), (uint32_t, level1), (uint32_t, engine2), (uint32_t, source2), (uint32_t, slope2), (uint32_t, level2)) \
    ENTRY(KorvelGetTriggerTimestamp, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, record), (uint64_t*, timestamp)) \
    ENTRY(KorvelSetTriggerOperationForScanning, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, slope), (uint32_t, level), (uint32_t, options)) \
    ENTRY(KorvelAbortCapture, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelForceTrigger, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelForceTriggerEnable, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelStartCapture, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelHyperDisp, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, buffer_address), (uint32_t*, error), (uint32_t, cycles), (uint32_t, resolution), (uint32_t, channel), (uint32_t, options), (uint32_t, reserved1), (uint32_t, reserved2), (void*, reserved_pointer)) \
    ENTRY(KorvelBusy, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelTriggered, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelGetStatus, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelSetRecordCount, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, record_count)) \
    ENTRY(KorvelSetRecordSize, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, pre_trigger_samples), (uint32_t, post_trigger_samples)) \
    ENTRY(KorvelSetCaptureClock, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, source), (uint32_t, sample_rate), (uint32_t, edge), (uint32_t, decimation)) \
    ENTRY(KorvelSetExternalClockLevel, required, exported, RETURN_CODE, failed, (HANDLE, board), (float, level)) \
    ENTRY(KorvelRead, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel), (void*, buffer), (uint32_t, bytes_per_sample), (uint32_t, start_record), (uint32_t, record_count), (uint32_t, samples_per_record)) \
    ENTRY(KorvelReadEx, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel), (void*, buffer), (uint32_t, bytes_per_sample), (uint32_t, record), (uint64_t, start_sample), (uint32_t, sample_count)) \
    ENTRY(KorvelSetParameter, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t, channel), (uint32_t, parameter), (int32_t, value)) \
    ENTRY(KorvelSetParameterUL, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t, channel), (uint32_t, parameter), (uint32_t, value)) \
    ENTRY(KorvelSetParameterLL, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t, channel), (uint32_t, parameter), (int64_t, value)) \
    ENTRY(QX11PageWriteToFlash, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, page), (const uint8_t*, data)) \
    ENTRY(QX11FlashSectorErase, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, sector)) \
    ENTRY(QX11FlashChipErase, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(QX11FlashSectorPageRead, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, page), (uint8_t*, data)) \
    ENTRY(SetControlCommand, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, command)) \
    ENTRY(KorvelGetParameter, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t, channel), (uint32_t, parameter), (int32_t*, value)) \
    ENTRY(KorvelGetParameterUL, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t, channel), (uint32_t, parameter), (uint32_t*, value)) \
    ENTRY(KorvelGetParameterLL, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t, channel), (uint32_t, parameter), (int64_t*, value)) \
    ENTRY(KorvelGetInputPropertyLL, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel), (uint32_t, coupling), (uint32_t, input_range), (uint32_t, impedance), (uint32_t, property), (int64_t*, value)) \
    ENTRY(KorvelGetSystemHandle, required, exported, HANDLE, zero, (uint32_t, system_id)) \
    ENTRY(KorvelNumOfSystems, required, exported, uint32_t, zero) \
    ENTRY(KorvelBoardsInSystemBySystemID, required, exported, uint32_t, zero, (uint32_t, system_id)) \
    ENTRY(KorvelBoardsInSystemByHandle, required, exported, uint32_t, failed, (HANDLE, system)) \
    ENTRY(KorvelGetBoardBySystemID, required, exported, HANDLE, zero, (uint32_t, system_id), (uint32_t, board_id)) \
    ENTRY(KorvelGetBoardBySystemHandle, required, exported, HANDLE, zero, (HANDLE, system), (uint32_t, board_id)) \
    ENTRY(KorvelSetLED, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, state)) \
    ENTRY(KorvelQueryCapability, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, capability), (uint32_t, reserved), (uint32_t*, value)) \
    ENTRY(KorvelQueryCapabilityLL, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, capability), (uint32_t, reserved), (int64_t*, value)) \
    ENTRY(KorvelGetMaxRecordsCapable, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, samples_per_record), (uint32_t*, max_records)) \
    ENTRY(KorvelGetWhoTriggeredBySystemHandle, required, exported, RETURN_CODE, failed, (HANDLE, system), (uint32_t, board_id), (uint32_t, record)) \
    ENTRY(KorvelGetWhoTriggeredBySystemID, required, exported, RETURN_CODE, failed, (uint32_t, system_id), (uint32_t, board_id), (uint32_t, record)) \
    ENTRY(KorvelSetBWLimit, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel), (uint32_t, enable)) \
    ENTRY(KorvelSleepDevice, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, sleep_state)) \
    ENTRY(KorvelBeforeAsyncRead, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel_mask), (int32_t, transfer_offset), (uint32_t, samples_per_record), (uint32_t, records_per_buffer), (uint32_t, records_per_acquisition), (uint32_t, flags)) \
    ENTRY(KorvelAbortAsyncRead, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelAsyncRead, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, bytes), (void*, overlapped)) \
    ENTRY(KorvelPostAsyncBuffer, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, bytes)) \
    ENTRY(KorvelWaitAsyncBufferComplete, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, timeout_ms)) \
    ENTRY(KorvelPostAsyncGPUBuffer, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, bytes)) \
    ENTRY(KorvelWaitAsyncGPUBufferComplete, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, timeout_ms)) \
    ENTRY(KorvelWaitNextAsyncBufferComplete, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, bytes), (uint32_t, timeout_ms)) \
    ENTRY(KorvelResetTimeStamp, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, option)) \
    ENTRY(KorvelConfigureAuxIO, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, mode), (uint32_t, parameter)) \
    ENTRY(KorvelErrorToText, required, exported, const char*, empty_text, (RETURN_CODE, code)) \
    ENTRY(KorvelConfigureSampleSkipping, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, mode), (uint32_t, clocks_per_record), (const uint16_t*, bitmap)) \
    ENTRY(KorvelCoprocessorRegisterRead, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, offset), (uint32_t*, value)) \
    ENTRY(KorvelCoprocessorRegisterWrite, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, offset), (uint32_t, value)) \
    ENTRY(KorvelCoprocessorDownloadA, required, exported, RETURN_CODE, failed, (HANDLE, board), (const char*, file_name), (uint32_t, options)) \
    ENTRY(KorvelCoprocessorDownloadW, required, exported, RETURN_CODE, failed, (HANDLE, board), (const wchar_t*, file_name), (uint32_t, options)) \
    ENTRY(KorvelConfigureRecordAverage, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, mode), (uint32_t, samples_per_record), (uint32_t, records_per_average), (uint32_t, options)) \
    ENTRY(KorvelSetBurstLength, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, words)) \
    ENTRY(KorvelAllocBufferU8, required, exported, uint8_t*, zero, (HANDLE, board), (uint32_t, bytes)) \
    ENTRY(KorvelFreeBufferU8, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t*, buffer)) \
    ENTRY(KorvelAllocBufferU16, required, exported, uint16_t*, zero, (HANDLE, board), (uint32_t, bytes)) \
    ENTRY(KorvelFreeBufferU16, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint16_t*, buffer)) \
    ENTRY(KorvelConfigureLSB, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel), (uint32_t, lsb_mode)) \
    ENTRY(KorvelExtractFFTNPTFooters, required, exported, RETURN_CODE, failed, (const void*, buffer), (uint32_t, record_bytes), (uint32_t, buffer_bytes), (void*, footers), (uint32_t, footer_count)) \
    ENTRY(KorvelExtractTimeDomainNPTFooters, required, exported, RETURN_CODE, failed, (const void*, buffer), (uint32_t, record_bytes), (uint32_t, buffer_bytes), (void*, footers), (uint32_t, footer_count)) \
    ENTRY(KorvelExtractNPTFooters, required, exported, RETURN_CODE, failed, (const void*, buffer), (uint32_t, record_bytes), (uint32_t, buffer_bytes), (void*, footers), (uint32_t, footer_count)) \
    ENTRY(KorvelOCTIgnoreBadClock, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, mode), (double, good_clock_seconds), (double, bad_clock_seconds), (double*, good_clock_measured), (double*, bad_clock_measured)) \
    ENTRY(KorvelSetADCBackgroundCompensation, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, enable)) \
    ENTRY(KorvelDisableDSP, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelGetBoardConfigInfos, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t*, ids), (uint32_t, count), (uint32_t*, count_out)) \
    ENTRY(KorvelSetBoardConfigValues, required, exported, RETURN_CODE, failed, (HANDLE, board), (const uint32_t*, ids), (const uint64_t*, values), (uint32_t, count)) \
    ENTRY(KorvelGetBoardConfigValues, required, exported, RETURN_CODE, failed, (HANDLE, board), (const uint32_t*, ids), (uint64_t*, values), (uint32_t, count)) \
    ENTRY(KorvelGetCalibrationInfos, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t*, ids), (uint32_t, count), (uint32_t*, count_out)) \
    ENTRY(KorvelSetCalibrationValues, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, calibration), (const uint32_t*, ids), (const uint64_t*, values), (uint32_t, count)) \
    ENTRY(KorvelGetCalibrationValues, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, calibration), (const uint32_t*, ids), (uint64_t*, values), (uint32_t, count)) \
    ENTRY(KorvelFlashOpen, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, flash), (uint64_t*, flash_bytes), (uint32_t*, sector_bytes)) \
    ENTRY(KorvelFlashSectorWrite, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, flash), (uint32_t, sector), (const void*, data), (uint64_t, bytes)) \
    ENTRY(KorvelFlashSectorRead, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, flash), (uint32_t, sector), (void*, data), (uint64_t, bytes)) \
    ENTRY(KorvelFlashStatus, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t*, status)) \
    ENTRY(KorvelFlashClose, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelAllocBufferU16Ex, required, exported, uint16_t*, zero, (HANDLE, board), (uint64_t, bytes)) \
    ENTRY(KorvelAllocBufferU8Ex, required, exported, uint8_t*, zero, (HANDLE, board), (uint64_t, bytes)) \
    ENTRY(KorvelDSPAbortCapture, required, exported, RETURN_CODE, failed, (HANDLE, board)) \
    ENTRY(KorvelDSPConfigureSampleSkipping, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, mode), (uint32_t, clocks_per_record), (const uint16_t*, bitmap)) \
    ENTRY(KorvelDSPConfigureSelfTrigger, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, enable), (uint32_t, rate)) \
    ENTRY(KorvelDSPGenerateWindowFunction, required, exported, RETURN_CODE, failed, (int32_t, window), (float*, values), (uint32_t, window_length), (uint32_t, padding_length)) \
    ENTRY(KorvelDSPGetBuffer, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, timeout_ms)) \
    ENTRY(KorvelDSPGetInfo, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t*, module_type), (uint16_t*, major), (uint16_t*, minor), (uint32_t*, max_length), (uint32_t*, channel_mask), (uint32_t*, last)) \
    ENTRY(KorvelDSPGetModules, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, count), (HANDLE*, modules), (uint32_t*, count_out)) \
    ENTRY(KorvelDSPGetNextBuffer, required, exported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, bytes), (uint32_t, timeout_ms)) \
    ENTRY(KorvelDSPGetParameterU32, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, parameter), (uint32_t*, value)) \
    ENTRY(KorvelDSPSetParameterU32, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, parameter), (uint32_t, value)) \
    ENTRY(KorvelDSPGetParameterS32, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, parameter), (int32_t*, value)) \
    ENTRY(KorvelDSPSetParameterS32, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, parameter), (int32_t, value)) \
    ENTRY(KorvelDSPGetParameterFloat, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, parameter), (float*, value)) \
    ENTRY(KorvelDSPSetParameterFloat, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, parameter), (float, value)) \
    ENTRY(KorvelEnableFFT, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, enable)) \
    ENTRY(KorvelExtractNPTFootersEx, required, exported, RETURN_CODE, failed, (const void*, buffer), (uint32_t, record_bytes), (uint32_t, buffer_bytes), (uint32_t, footer_kind), (void*, footers), (uint32_t, footer_count)) \
    ENTRY(KorvelFFTBackgroundSubtractionGetRecordS16, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (int16_t*, record), (uint32_t, count)) \
    ENTRY(KorvelFFTBackgroundSubtractionSetEnabled, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, enabled)) \
    ENTRY(KorvelFFTBackgroundSubtractionSetRecordS16, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (const int16_t*, record), (uint32_t, count)) \
    ENTRY(KorvelFFTGetMaxTriggerRepeatRate, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, fft_length), (double*, rate_hz)) \
    ENTRY(KorvelFFTGetWindowFunction, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, count), (float*, real), (float*, imaginary)) \
    ENTRY(KorvelFFTSetScalingAndSlicing, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint8_t, slice), (float, scale)) \
    ENTRY(KorvelFFTSetGainAndOffset, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (float, gain), (float, offset)) \
    ENTRY(KorvelFFTSetWindowFunction, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, count), (const float*, real), (const float*, imaginary)) \
    ENTRY(KorvelFFTSetup, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint16_t, channel_mask), (uint32_t, record_length), (uint32_t, fft_length), (uint32_t, output_format), (uint32_t, footer), (uint32_t, flags), (uint32_t*, samples_per_record)) \
    ENTRY(KorvelFFTVerificationMode, required, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, enable), (const int16_t*, real), (const int16_t*, imaginary), (uint32_t*, record_length)) \
    ENTRY(KorvelFreeBufferU16Ex, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint16_t*, buffer)) \
    ENTRY(KorvelFreeBufferU8Ex, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint8_t*, buffer)) \
    ENTRY(KorvelGetPowerMonitorChannels, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, count), (void*, records), (uint32_t*, count_out), (uint32_t*, interrupts)) \
    ENTRY(KorvelWaitForBufferReady, required, unexported, RETURN_CODE, failed, (HANDLE, board), (void*, buffer), (uint32_t, timeout_ms)) \
    ENTRY(KorvelGalvoSetAcquisitionRamps, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (const uint16_t*, ramp_x), (const uint16_t*, ramp_y), (uint32_t, length), (uint32_t, start), (uint32_t, options)) \
    ENTRY(KorvelGalvoPatternSlotWrite, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, slot), (const uint16_t*, pattern), (uint32_t, length), (uint32_t, options)) \
    ENTRY(KorvelGalvoPatternSlotRead, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, slot), (uint16_t*, pattern), (uint32_t, length)) \
    ENTRY(KorvelGalvoSequenceGetCount, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t*, count)) \
    ENTRY(KorvelGalvoSequenceWrite, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, sequence), (uint32_t, slot_x), (uint32_t, slot_y), (uint32_t, repeat), (uint32_t, next), (uint32_t, delay), (uint32_t, options), (uint8_t, flag1), (uint8_t, flag2), (uint8_t, flag3)) \
    ENTRY(KorvelGalvoSequenceRead, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, sequence), (uint32_t*, slot_x), (uint32_t*, slot_y), (uint32_t*, repeat), (uint32_t*, next), (uint32_t*, delay), (uint32_t*, options), (uint8_t*, flag1), (uint8_t*, flag2), (uint8_t*, flag3)) \
    ENTRY(KorvelGalvoSlotGetSize, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, slot), (uint32_t*, size)) \
    ENTRY(KorvelGalvoPlaybackStart, required, exported, RETURN_CODE, unsupported, (HANDLE, board)) \
    ENTRY(KorvelGalvoPlaybackJumpToSequence, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, sequence)) \
    ENTRY(KorvelGalvoPlaybackGetCurrentSequence, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t*, sequence)) \
    ENTRY(KorvelGalvoPlaybackStop, required, exported, RETURN_CODE, unsupported, (HANDLE, board)) \
    ENTRY(KorvelGalvoSetParkPosition, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint16_t, x), (uint16_t, y)) \
    ENTRY(KorvelGalvoGetParkPosition, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint16_t*, x), (uint16_t*, y)) \
    ENTRY(KorvelGalvoUpdateParkFlags, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t*, flags), (uint32_t*, mask)) \
    ENTRY(KorvelGalvoValidateSequenceMemory, required, exported, RETURN_CODE, unsupported, (HANDLE, board)) \
    ENTRY(KorvelGalvoFeedbackAdcRead, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint16_t*, x), (uint16_t*, y)) \
    ENTRY(KorvelGalvoGetCurrentAnalogOutput, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint16_t*, x), (uint16_t*, y)) \
    ENTRY(KorvelGalvoBscanModeSet, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, mode)) \
    ENTRY(KorvelGalvoBscanModeGet, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t*, mode)) \
    ENTRY(KorvelGalvoAlinesPerBscanSet, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, alines), (uint32_t, options)) \
    ENTRY(KorvelGalvoAlinesPerBscanGet, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t*, alines), (uint32_t*, options)) \
    ENTRY(KorvelRunBusBenchmark, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, direction), (uint32_t, bytes), (uint64_t*, result)) \
    ENTRY(KorvelSetFilterCoefficients, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (const int32_t*, coefficients), (uint32_t, count)) \
    ENTRY(KorvelGetFilterCoefficients, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (int32_t*, coefficients), (uint32_t, count)) \
    ENTRY(PlxDmaControl, required, unexported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel), (uint32_t, command)) \
    ENTRY(PlxDmaStatus, required, unexported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, channel)) \
    ENTRY(KorvelCreateStreamFileW, required, exported, RETURN_CODE, failed, (HANDLE, board), (const wchar_t*, file_path)) \
    ENTRY(KorvelGetSupportedDriverFeatures, required, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t*, features)) \
    ENTRY(KorvelGetSupportedLibraryFeatures, required, exported, RETURN_CODE, failed, (uint32_t*, features)) \
    ENTRY(KorvelFirmwareUpgradeStart, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (const char*, file_name), (uint32_t, options)) \
    ENTRY(KorvelFirmwareUpgradeExecAndGetStatus, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t*, status), (uint32_t*, progress)) \
    ENTRY(KorvelMemoryBlockWrite, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, memory), (uint32_t, address), (uint32_t, bytes), (const void*, data)) \
    ENTRY(KorvelMemoryBlockRead, required, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, memory), (uint32_t, address), (uint32_t, bytes), (void*, data)) \
    ENTRY(KorvelDSPGetNumModulesInBoard, optional, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t*, count)) \
    ENTRY(KorvelDSPGetModuleByID, optional, exported, HANDLE, zero, (HANDLE, board), (uint32_t, module_id)) \
    ENTRY(KorvelGetSerialNumber, optional, exported, RETURN_CODE, failed, (HANDLE, board), (char*, buffer), (uint32_t, size)) \
    ENTRY(KorvelGetDriverVersionEx, optional, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint8_t*, major), (uint8_t*, minor), (uint8_t*, revision), (const char**, text)) \
    ENTRY(KorvelGetLastError, optional, exported, RETURN_CODE, unsupported, (const char**, text1), (const char**, text2)) \
    ENTRY(KorvelGetQVXApiVersion, optional, exported, RETURN_CODE, unsupported, (HANDLE, reserved), (uint8_t*, major), (uint8_t*, minor), (uint8_t*, revision), (const char**, text)) \
    ENTRY(KorvelGetFPGAVersion, optional, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint8_t*, major), (uint8_t*, minor)) \
    ENTRY(KorvelPCIConfigSpaceRead, optional, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, offset), (uint32_t, bytes), (void*, data)) \
    ENTRY(KorvelPCIBARRead, optional, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, bar), (uint32_t, offset), (uint32_t, bytes), (void*, data)) \
    ENTRY(KorvelPCIBARWrite, optional, exported, RETURN_CODE, unsupported, (HANDLE, board), (uint32_t, bar), (uint32_t, offset), (uint32_t, bytes), (const void*, data)) \
    ENTRY(KorvelDISSetup, optional, exported, RETURN_CODE, failed, (HANDLE, board), (uint32_t, mode), (uint16_t, channel_mask), (const void*, table), (uint32_t*, result1), (uint32_t*, result2)) \
    ENTRY(KorvelDSPOutputSnoopConfig, optional, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, enable), (uint32_t, source), (uint32_t, records)) \
    ENTRY(KorvelDSPOutputSnoopStatus, optional, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t*, status), (uint32_t*, records), (uint32_t*, bytes)) \
    ENTRY(KorvelDSPOutputSnoopRead, optional, exported, RETURN_CODE, failed, (HANDLE, dsp), (uint32_t, record), (void*, buffer), (uint32_t, bytes), (uint32_t*, bytes_read)) \
    ENTRY(KorvelCreateQVXsyncSystem, optional, exported, uint32_t, zero, (HANDLE, sync_device), (uint32_t*, status)) \
    ENTRY(KorvelCreateQVXsyncSystemBySerialNumber, optional, exported, uint32_t, zero, (HANDLE, sync_device), (const char**, serial_numbers), (uint32_t, count), (uint32_t*, status)) \
    ENTRY(KorvelCreateQVXsyncSystemByBoardType, optional, exported, uint32_t, zero, (HANDLE, sync_device), (uint32_t, board_kind), (uint32_t*, status)) \
    ENTRY(KorvelTestQVXsyncSystemConnections, optional, exported, uint8_t, zero, (uint32_t, system_id), (HANDLE, sync_device)) \
    ENTRY(KorvelReleaseQVXsyncSystem, optional, exported, RETURN_CODE, unsupported, (uint32_t, system_id)) \
    ENTRY(KorvelTestQVXsyncExtClockConnection, optional, exported, uint8_t, zero, (HANDLE, sync_device), (HANDLE, board)) \
    ENTRY(KorvelTestQVXsyncTrigConnection, optional, exported, uint8_t, zero, (HANDLE, sync_device), (HANDLE, board))
// clang-format on

// Reading the parameter pairs: QVXAPI_PARAMETERS(pairs...) gives "type name, ...",
// QVXAPI_ARGUMENTS(pairs...) gives "name, ..." and QVXAPI_TYPES(pairs...) gives "type, ...".
#define QVXAPI_PARAMETERS(...) QVXAPI_FOR_EACH(QVXAPI_PARAMETER_, __VA_ARGS__)
// The forwarding half of a wrapper: the pairs (HANDLE, board), (uint32_t, events) of KorvelEvents
// become `board, events`, in the same order as the parameters declared from them. With no pairs,
// as for KorvelBoardsFound, the result is empty, so placing it between parentheses still gives a
// valid call `()`.
#define QVXAPI_ARGUMENTS(...) QVXAPI_FOR_EACH(QVXAPI_ARGUMENT_, __VA_ARGS__)
// Suits a function pointer type, where names are not needed: the pairs of KorvelEvents become
// `HANDLE, uint32_t`. It walks the same pairs in the same order as the other two readers, so a
// pointer type and a wrapper signature built from one entry cannot drift apart. An empty result
// leaves `()`, which in C++ means a function without parameters.
#define QVXAPI_TYPES(...) QVXAPI_FOR_EACH(QVXAPI_TYPE_, __VA_ARGS__)
// Unwraps a pair by putting it straight after the name of a two-parameter macro: the pair's own
// parentheses become the call's parentheses. QVXAPI_PARAMETER_((HANDLE, board)) first gives
// `QVXAPI_PARAMETER_PAIR_ (HANDLE, board)`, and the rescan turns that into `HANDLE board`. The
// parentheses in the list are what let a pair travel through QVXAPI_FOR_EACH as a single argument;
// without them its comma would split it in two.
#define QVXAPI_PARAMETER_(pair) QVXAPI_PARAMETER_PAIR_ pair
// The type is written in front of the name with nothing around either, so a pair can only hold a
// type that stands wholly before the name, such as `const char**`. An array or a function pointer
// would need an alias first. A type with a comma outside parentheses, such as a template with two
// arguments, would be read as three macro arguments and fail to expand.
#define QVXAPI_PARAMETER_PAIR_(type, name) type name
// Takes one argument, as QVXAPI_FOR_EACH calls its macro with one element at a time; the split
// into type and name is left to the helper below. (uint32_t*, error) arrives whole here and leaves
// as `error`.
#define QVXAPI_ARGUMENT_(pair) QVXAPI_ARGUMENT_PAIR_ pair
// Drops the type, so a forwarded value is the wrapper's own parameter, passed on without a cast.
// Since the names end up as parameters of one function, they must differ within an entry:
// KorvelHyperDisp has `reserved1` and `reserved2`, and KorvelGetLastError `text1` and `text2`, for
// that reason. Two different entries may use the same name freely.
#define QVXAPI_ARGUMENT_PAIR_(type, name) name
// Follows the same unwrapping as the other two readers. A new reader of the pairs needs just such
// a one-argument macro and a two-argument helper; the walk over the pairs stays untouched.
#define QVXAPI_TYPE_(pair) QVXAPI_TYPE_PAIR_ pair
// Keeps the type exactly as the list spells it, `const` and pointer stars included: (const
// uint32_t*, data) gives `const uint32_t*`. A change of constness in the list therefore reaches
// the pointer type and the wrapper signature together.
#define QVXAPI_TYPE_PAIR_(type, name) type

// Reading the wrapper field: QVXAPI_WRAPPER_NAME(wrapper, name) is the exported name, and
// QVXAPI_IF_EXPORTED(wrapper)(tokens...) keeps the tokens only for an exported wrapper.
#define QVXAPI_WRAPPER_NAME(wrapper, name) QVXAPI_CAT_(QVXAPI_WRAPPER_NAME_, wrapper)(name)
// Chosen when the wrapper column reads `exported`: QVXAPI_WRAPPER_NAME(exported, KorvelOpen)
// pastes to `QVXAPI_WRAPPER_NAME_exported(KorvelOpen)`, which gives KorvelOpen. The part after the
// last prefix underscore must match the word in the column letter for letter. The word
// `unexported` has no form in this family, so the exported name should be asked for only within
// tokens guarded by QVXAPI_IF_EXPORTED, which drops them unexpanded for such an entry.
#define QVXAPI_WRAPPER_NAME_exported(name) name
// The pasting touches only the first token of `exported_as(other)`, so the column's parentheses
// become this macro's call, and the entry's own name still follows in a second pair. The trailing
// QVXAPI_DISCARD_ swallows that second pair. For KorvelDownLoadFPGA the steps are
// `QVXAPI_WRAPPER_NAME_exported_as(KorvelDownLoadFPGAlib)(KorvelDownLoadFPGA)`, then
// `KorvelDownLoadFPGAlib QVXAPI_DISCARD_(KorvelDownLoadFPGA)`, then KorvelDownLoadFPGAlib alone.
// Without the discard the entry's name would stay behind in parentheses.
#define QVXAPI_WRAPPER_NAME_exported_as(other) other QVXAPI_DISCARD_
// Expands to the name of another macro, not to tokens: the parentheses the caller writes next are
// the call of QVXAPI_KEEP_ or QVXAPI_DISCARD_. This second call is why the guarded text may hold
// commas freely. Leaving out the second pair of parentheses would put the bare helper name into
// the output.
#define QVXAPI_IF_EXPORTED(wrapper) QVXAPI_CAT_(QVXAPI_IF_EXPORTED_, wrapper)
// Has no parameter list of its own, because the column's word `exported` brings no parentheses.
// The next parentheses are therefore the guarded tokens, and they go to QVXAPI_KEEP_:
// QVXAPI_IF_EXPORTED(exported)(int x;) gives `int x;`.
#define QVXAPI_IF_EXPORTED_exported QVXAPI_KEEP_
// Must take a parameter even though it ignores it: it consumes the `(other)` that follows the word
// in the column. Defined without one, QVXAPI_KEEP_ would be applied to `(KorvelDownLoadFPGAlib)`
// and the guarded tokens would be left over in parentheses of their own.
#define QVXAPI_IF_EXPORTED_exported_as(other) QVXAPI_KEEP_
// Serves entries such as PlxDmaControl and KorvelWaitForBufferReady. Only the guarded tokens
// vanish; the entry keeps its enumerator and is included in the count, so tables indexed by entry
// still have a slot for it. A further kind of wrapper would need its own form here as well as in
// the name family above.
#define QVXAPI_IF_EXPORTED_unexported QVXAPI_DISCARD_

// Variadic so that commas in the guarded tokens do not end the argument; they come back in
// `__VA_ARGS__` unchanged. Macros within the tokens are expanded on the way, so a guarded
// declaration can itself use QVXAPI_PARAMETERS. Parentheses must balance, and the tokens cannot
// contain preprocessor directives, whose behaviour inside macro arguments is undefined.
#define QVXAPI_KEEP_(...) __VA_ARGS__
// Accepts any argument list, empty included, and leaves nothing. Because the arguments do not
// appear in the replacement, macros inside them are not expanded either, so a helper with no form
// for the current wrapper kind does no harm there.
#define QVXAPI_DISCARD_(...)
// Goes through a second macro because operands of `##` are pasted without being expanded. Here `a`
// and `b` are ordinary parameters, so they are expanded first and the results are handed on. A
// wrapper of the form `exported_as(X)` stays one argument, since its parentheses protect whatever
// is inside.
#define QVXAPI_CAT_(a, b) QVXAPI_CAT_I_(a, b)
// Pastes the last token of `a` to the first token of `b` and leaves the rest of `b` as it is,
// which is what carries `(other)` across intact. The pasted name is then rescanned:
// `QVXAPI_IF_EXPORTED_` and `unexported` join to a macro name that expands in turn to
// QVXAPI_DISCARD_. Both operands must join to a single valid token.
#define QVXAPI_CAT_I_(a, b) a##b

// Applies macro to every argument, separated by commas; nothing for no argument.
#define QVXAPI_FOR_EACH(macro, ...) __VA_OPT__(QVXAPI_EXPAND_(QVXAPI_FOR_EACH_NEXT_(macro, __VA_ARGS__)))
// Handles one element and leaves a deferred call for the rest. A macro is not expanded again
// inside its own expansion, so naming itself here would stop after the first element; the step
// goes through QVXAPI_FOR_EACH_AGAIN_ instead. For `board` and `events` the first pass gives
// `board, QVXAPI_FOR_EACH_AGAIN_ () (macro, (uint32_t, events))`, and a later scan turns the
// remainder into `events`. The comma sits inside `__VA_OPT__`, so it appears only when another
// element follows, never at the end. At least one element is required, which QVXAPI_FOR_EACH
// ensures.
#define QVXAPI_FOR_EACH_NEXT_(macro, first, ...)                                                                       \
    macro(first) __VA_OPT__(, QVXAPI_FOR_EACH_AGAIN_ QVXAPI_PARENS_(macro, __VA_ARGS__))
// Yields the step macro's name only, without calling it. The name then meets the `(macro, ...)`
// that follows, and because this happens in a later scan, outside the step's own expansion, the
// preprocessor is free to expand it again.
#define QVXAPI_FOR_EACH_AGAIN_() QVXAPI_FOR_EACH_NEXT_
// Delays the call by one scan. When the step's result is first scanned, QVXAPI_FOR_EACH_AGAIN_ is
// followed by this name and not by an opening parenthesis, so it is left alone; only afterwards
// does this name become `()`. Writing `()` directly in the step would expand the deferred call too
// early, while the step macro is still barred from expanding again.
#define QVXAPI_PARENS_ ()
// Supplies the repeated scans that the deferred calls need, each able to advance the walk by an
// element. Four calls at each of three levels make 4 * 4 * 4 = 64 innermost scans, to which the
// outer levels add their own, so lists of up to 64 pairs are covered. The longest entry,
// KorvelStartAutoDMA, has 13. A list beyond the capacity would leave QVXAPI_FOR_EACH_AGAIN_ in the
// output and fail to compile, not lose parameters silently.
#define QVXAPI_EXPAND_(...) QVXAPI_EXPAND3_(QVXAPI_EXPAND3_(QVXAPI_EXPAND3_(QVXAPI_EXPAND3_(__VA_ARGS__))))
// Each level calls the one below under a different name, as a macro nested in its own replacement
// would not be expanded. This one accounts for 4 * 4 = 16 innermost scans. To raise the capacity,
// add another level of the same shape: one more would multiply it by four.
#define QVXAPI_EXPAND3_(...) QVXAPI_EXPAND2_(QVXAPI_EXPAND2_(QVXAPI_EXPAND2_(QVXAPI_EXPAND2_(__VA_ARGS__))))
// Accounts for four innermost scans. The calls are nested, not placed side by side, so that each
// works on the result of the one inside it; side by side they would repeat the list four times.
#define QVXAPI_EXPAND2_(...) QVXAPI_EXPAND1_(QVXAPI_EXPAND1_(QVXAPI_EXPAND1_(QVXAPI_EXPAND1_(__VA_ARGS__))))
// Looks like a no-op, but passing tokens through a macro makes the preprocessor scan them again,
// and that is all the walk needs. Once the last element is done no deferred call is left, so the
// remaining scans change nothing, and a short list costs only preprocessing time.
#define QVXAPI_EXPAND1_(...) __VA_ARGS__

namespace qvxapi {

// The entries by their place in the list.
enum class entry : size_t {
// Takes the name and ignores all other columns, so entries with any number of pairs fit, including
// those with none. The names become scoped enumerators, so `entry::KorvelClose` does not clash
// with an exported function called KorvelClose. The macro has to be defined where the list is
// expanded, not where the list is written, and is removed straight after.
#define QVXAPI_ENTRY_ID(NAME, ...) NAME,
    // Enumerators take consecutive values from 0 in list order: PlxSerialEepromRead is 0,
    // PlxSerialEepromWrite 1, KorvelStartAutoDMA 2. Inserting or moving a line renumbers the
    // entries after it, so the values are fit for indexing within one build but not for storing or
    // for sharing between modules built from different lists. An entry listed twice is a redefined
    // enumerator and does not compile. The comma after the last one is allowed.
    QVXAPI_ENTRIES(QVXAPI_ENTRY_ID)
#undef QVXAPI_ENTRY_ID
};

// The initialiser runs over several lines: each entry adds `+1` to the leading 0, giving `0 +1 +1
// ...`, and the semicolon stands alone after the `#undef`. The leading 0 keeps the expression
// valid even for an empty list. The result is one more than the value of the last enumerator,
// KorvelTestQVXsyncTrigConnection, so an array of this size can be indexed by any entry. Being a
// constant expression, it can serve as an array bound.
inline constexpr size_t entry_count = 0
#define QVXAPI_ENTRY_COUNT(...) +1
    QVXAPI_ENTRIES(QVXAPI_ENTRY_COUNT)
#undef QVXAPI_ENTRY_COUNT
    ;

} // namespace qvxapi
