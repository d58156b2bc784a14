#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "container/byte_source.h"
#include "container/info_key.h"
#include "decode/ape_decoder.h"
#include "host/host_api.h"

#include "noxa/noxa_standin.h"

namespace noxa_host_test {

// The stand-in host's operation table, as the add-on sees it.
inline const noxa_ape::HostApi& host_api() {
    return *static_cast<const noxa_ape::HostApi*>(NOXA_GetConfigPtr(noxa_ape::kHostApiConfig));
}

// What a scripted decoder reports and delivers.
struct FakeDecoderScript {
    int64_t sample_rate = 44100;
    int64_t bits_per_sample = 16;
    int64_t bytes_per_sample = 2;
    int64_t channels = 2;
    int64_t block_align = -1;  // -1: channels x bytes per sample
    int64_t total_blocks = 0;
    std::vector<uint8_t> pcm;  // delivered block by block from the current position
    bool throw_in_get_data = false;
    bool throw_in_seek = false;
    int32_t seek_result = 0;
    // Filled in by the decoder.
    int32_t last_seek = -1;
    int32_t get_data_calls = 0;
    bool destroyed = false;
};

class FakeDecoder final : public noxa_ape::ApeDecoder {
public:
    explicit FakeDecoder(FakeDecoderScript& script) : script_(script) {}
    ~FakeDecoder() override { script_.destroyed = true; }

    int64_t get_info(int32_t key, int64_t = 0, int64_t = 0) override {
        switch (key) {
            case noxa_ape::SampleRate: return script_.sample_rate;
            case noxa_ape::BitsPerSample: return script_.bits_per_sample;
            case noxa_ape::BytesPerSample: return script_.bytes_per_sample;
            case noxa_ape::Channels: return script_.channels;
            case noxa_ape::BlockAlign: return align();
            case noxa_ape::DecoderTotalBlocks: return script_.total_blocks;
            default: return 0;
        }
    }

    int32_t get_data(void* destination, int32_t blocks, int32_t* blocks_out) override {
        ++script_.get_data_calls;
        if (script_.throw_in_get_data) throw 1;
        const size_t block_bytes = static_cast<size_t>(align());
        const size_t available = script_.pcm.size() / block_bytes - position_;
        const size_t count = std::min(static_cast<size_t>(blocks), available);
        std::memcpy(destination, script_.pcm.data() + position_ * block_bytes, count * block_bytes);
        position_ += count;
        if (blocks_out) *blocks_out = static_cast<int32_t>(count);
        return 0;
    }

    int32_t seek(int32_t block) override {
        script_.last_seek = block;
        if (script_.throw_in_seek) throw 1;
        if (script_.seek_result == 0) position_ = static_cast<size_t>(block);
        return script_.seek_result;
    }

private:
    int64_t align() const {
        return script_.block_align >= 0 ? script_.block_align : script_.channels * script_.bytes_per_sample;
    }

    FakeDecoderScript& script_;
    size_t position_ = 0;
};

inline std::unique_ptr<noxa_ape::ApeDecoder> open_fake_decoder(noxa_ape::ByteSource*, void* context) {
    if (!context) return nullptr;
    return std::make_unique<FakeDecoder>(*static_cast<FakeDecoderScript*>(context));
}

// Little-endian bytes of 16-bit or 24-bit samples.
inline std::vector<uint8_t> le_samples(const std::vector<int32_t>& samples, int width) {
    std::vector<uint8_t> bytes;
    for (int32_t sample : samples) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(sample) >> (8 * i)));
    }
    return bytes;
}

// Pulls a stream to its end in reads of chunk bytes.
inline std::vector<uint8_t> pull_all(uint32_t handle, uint32_t chunk = 4096, bool* ended = nullptr) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        const uint32_t result = NOXAS_StreamRead(handle, buffer.data(), chunk);
        if (result == 0xFFFFFFFFu) break;
        const uint32_t bytes = result & ~NOXAS_STREAM_ENDED;
        out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
        if (result & NOXAS_STREAM_ENDED) {
            if (ended) *ended = true;
            break;
        }
    }
    return out;
}

// Path of the add-on in the build tree.
inline std::string addon_path() { return NOXA_APE_ADDON_PATH; }

}  // namespace noxa_host_test

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace noxa_host_test {

// Loads the add-on through the stand-in host's plugin loader (once per
// process) and returns the plugin handle.
inline uint32_t load_addon() {
    static const uint32_t plugin = NOXAS_PluginLoad(addon_path().c_str());
    return plugin;
}

// An export of the loaded add-on.
template <class Function>
Function* addon_export(const char* name) {
    load_addon();
    void* library = dlopen(addon_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);  // drops only the reference taken here
    return reinterpret_cast<Function*>(symbol);
}

// A path in the temporary folder, unique to this process so that test runs of
// several build trees never share a file.
inline std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

// Writes bytes to a file in the test's temporary folder and returns its path.
inline std::string write_temp_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = temp_path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace noxa_host_test
