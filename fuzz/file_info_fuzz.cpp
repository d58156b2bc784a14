// Fuzz target: the file information over arbitrary bytes, every key asked
// with frame indexes inside and outside the file.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "container/wave_format.h"

using namespace noxa_ape;

// Answers are discarded, so an input fails only by crashing, hanging or tripping a sanitizer.
// Input that FileInfo rejects ends right after construction.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    int32_t error = 0;
    FileInfo info(error, &source);
    if (error != 0) return 0;

    const int64_t frames = info.get_info(TotalFrames);
    const int64_t entries = info.record().seek_entries;
    // Both sides of each boundary are asked, for the frame count and for the seek table's entry
    // count, which are read separately from the file.
    const int64_t indexes[] = {-1,
                               0,
                               1,
                               frames - 1,
                               frames,
                               entries - 1,
                               entries,
                               entries + 1,
                               std::numeric_limits<int32_t>::max(),
                               std::numeric_limits<int32_t>::min()};
    for (int32_t key = 999; key <= 1031; ++key) {
        // CopyWavHeader and PcmFormat take an address as their first parameter, so an index such
        // as 1 would be used as a pointer; they are asked below with real storage.
        if (key == CopyWavHeader || key == PcmFormat || key == CopyTerminatingData) continue;
        for (int64_t index : indexes) (void)info.get_info(key, index, 0);
    }
    WaveFormat format;
    (void)info.get_info(PcmFormat, address_parameter(&format));
    for (int32_t capacity : {0, 43, 44, 4096}) {
        // The extra byte keeps data() a real address when capacity is 0.
        std::vector<uint8_t> header(static_cast<size_t>(capacity) + 1);
        (void)info.get_info(CopyWavHeader, address_parameter(header.data()), capacity);
    }
    return 0;
}
