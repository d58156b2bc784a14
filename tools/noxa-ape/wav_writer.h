#pragma once
// Writes PCM bytes as a RIFF/WAVE file. To a file: the 44-byte header first
// with a data length of 0, the data as it arrives, and the header again at
// the end with the length of what was actually written. To a stream that
// cannot seek (standard output): the header once, with the length known in
// advance.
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
    // Reached without finish() only on a path that has already failed.
    ~WavWriter() {
        if (file_ != nullptr && owns_file_) (void)std::fclose(file_);
    }

    // False when the file cannot be created or the header not written. With
    // exclusive set, a file that already exists is not touched.
    bool open(const std::string& path, const noxa_ape::WaveFormat& format, bool exclusive) {
        format_ = format;
        file_ = std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
        owns_file_ = true;
        return file_ != nullptr && write_header(0);
    }

    // Writes to stream, which stays open; the header announces data_bytes.
    bool open_stream(std::FILE* stream, const noxa_ape::WaveFormat& format, uint32_t data_bytes) {
        format_ = format;
        file_ = stream;
        owns_file_ = false;
        return write_header(data_bytes);
    }

    bool write(const void* data, size_t bytes) {
        if (file_ == nullptr || std::fwrite(data, 1, bytes, file_) != bytes) return false;
        data_bytes_ += bytes;
        return true;
    }

    // A file gets its header rewritten with the final data length and is
    // closed; a stream is flushed.
    bool finish() {
        if (file_ == nullptr) return false;
        if (!owns_file_) return std::fflush(file_) == 0 && std::ferror(file_) == 0;
        const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && write_header(static_cast<uint32_t>(data_bytes_));
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }

    uint64_t data_bytes() const { return data_bytes_; }

private:
    bool write_header(uint32_t data_bytes) {
        noxa_ape::WavHeader header;
        noxa_ape::build_wav_header(&header, data_bytes, format_, 0);
        return std::fwrite(header.bytes, 1, noxa_ape::WavHeader::kBytes, file_) ==
               static_cast<size_t>(noxa_ape::WavHeader::kBytes);
    }

    std::FILE* file_ = nullptr;
    bool owns_file_ = false;
    noxa_ape::WaveFormat format_;
    uint64_t data_bytes_ = 0;
};

}  // namespace noxa_tool
