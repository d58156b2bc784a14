#pragma once
#include <cstdint>

#include "container/little_endian.h"

namespace noxa_ape {

// Keys of the file information query. A frame index travels in the low 32
// bits of parameter1; addresses travel in parameter1 as an integer.
enum InfoKey : int32_t {
    FileVersion = 1000,
    CompressionLevel = 1001,
    FormatFlags = 1002,
    SampleRate = 1003,
    BitsPerSample = 1004,
    BytesPerSample = 1005,
    Channels = 1006,
    BlockAlign = 1007,
    BlocksPerFrame = 1008,
    LastFrameBlocks = 1009,
    TotalFrames = 1010,
    WavHeaderBytes = 1011,
    TerminatingBytes = 1012,
    PcmDataBytes = 1013,
    PcmFileBytes = 1014,
    CompressedBytes = 1015,
    TotalBlocks = 1016,
    LengthMs = 1017,
    AverageBitrate = 1018,
    FrameBitrate = 1019,
    PcmBitrate = 1020,
    FrameBitOffset = 1022,
    FrameByteOffset = 1023,
    CopyWavHeader = 1024,
    CopyTerminatingData = 1025,
    PcmFormat = 1026,
    Source = 1027,
    FrameBytes = 1028,
    FrameBlocks = 1029,

    // Decoder state, answered by the decoders themselves.
    DecoderBlock = 2000,           // current block, relative to the range
    DecoderMs = 2001,              // current position in milliseconds
    DecoderTotalBlocks = 2002,     // length of the range in blocks
    DecoderLengthMs = 2003,        // length of the range in milliseconds
    DecoderFrameBitrate = 2004,    // bitrate of the current (or next) frame
    DecoderAverageBitrate = 2005,  // average bitrate of the range
    DecoderFrame = 2006,           // frame being decoded
};

// Format flags of both header layouts.
enum FormatFlag : int32_t {
    kFlag8Bit = 0x01,
    kFlagCrc = 0x02,
    kFlagPeakLevel = 0x04,
    kFlag24Bit = 0x08,
    kFlagSeekEntryCount = 0x10,
    kFlagNoWavHeader = 0x20,
};

inline int64_t address_parameter(const void* address) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(address));
}

template <class T>
T* parameter_address(int64_t parameter) {
    // The information keys carry buffer addresses in their 64-bit parameters.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<T*>(static_cast<intptr_t>(parameter));
}

inline int32_t frame_parameter(int64_t parameter) { return low_int32(parameter); }

}  // namespace noxa_ape
