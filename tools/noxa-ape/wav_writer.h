#pragma once
// Writes PCM bytes as a RIFF/WAVE file: the 44-byte header first with a
// data length of 0, the data as it arrives, and the header again at the end
// with the length of what was actually written.
#include <cstdint>
#include <cstdio>
#include <string>

#include "container/wave_format.h"

namespace noxa_tool {

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() {
        if (file_ != nullptr) std::fclose(file_);
    }

    // False when the file cannot be created or the header not written.
    bool open(const std::string& path, const noxa_ape::WaveFormat& format) {
        format_ = format;
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr && write_header();
    }

    bool write(const void* data, size_t bytes) {
        if (file_ == nullptr || std::fwrite(data, 1, bytes, file_) != bytes) return false;
        data_bytes_ += bytes;
        return true;
    }

    // Rewrites the header with the final data length and closes the file.
    bool finish() {
        if (file_ == nullptr) return false;
        const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && write_header();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }

    uint64_t data_bytes() const { return data_bytes_; }

private:
    bool write_header() {
        noxa_ape::WavHeader header;
        noxa_ape::build_wav_header(&header, static_cast<uint32_t>(data_bytes_), format_, 0);
        return std::fwrite(header.bytes, 1, noxa_ape::WavHeader::kBytes, file_) ==
               static_cast<size_t>(noxa_ape::WavHeader::kBytes);
    }

    std::FILE* file_ = nullptr;
    noxa_ape::WaveFormat format_;
    uint64_t data_bytes_ = 0;
};

}  // namespace noxa_tool
