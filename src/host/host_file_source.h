#pragma once
#include <cstdint>

#include "container/byte_source.h"
#include "host/host_api.h"

namespace noxa_ape {

// Reads a file that the host has opened, through the host's file layer. The
// file is borrowed: it belongs to the host (or to the stream) and is never
// closed here.
class HostFileSource final : public ByteSource {
public:
    HostFileSource(const HostApi& host, HostFile file) : host_(host), file_(file) {}

    int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    // Targets are computed in 64 bits, as the host's file layer takes them,
    // so every position of a file up to the format's 4 GiB (and a tag in
    // front of it) can be reached; a negative target is the host's to refuse.
    int32_t seek(int64_t offset, int32_t origin) override;
    int64_t position() override { return host_.file_position(file_, 0); }
    int64_t size() override { return host_.file_position(file_, 2); }

private:
    const HostApi& host_;
    HostFile file_;
};

}  // namespace noxa_ape
