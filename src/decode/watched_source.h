#pragma once
#include <cstdint>
#include <memory>

#include "container/byte_source.h"

namespace noxa_ape {

// A ByteSource that passes everything on to another one and counts the reads
// that failed inside the source: fewer bytes than lie between the position
// and the known size. A short read at the end of a file cut short is not a
// fault (every decoder meets it the same way); a medium that fails where the
// file still has bytes is, and a reader can then tell that what it decoded
// may differ from what another reader of the same file gets.
class WatchedSource final : public ByteSource {
public:
    explicit WatchedSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {}

    int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t seek(int64_t offset, int32_t origin) override { return inner_->seek(offset, origin); }
    int64_t position() override { return inner_->position(); }
    int64_t size() override { return inner_->size(); }

    uint64_t faults() const { return faults_; }

private:
    std::unique_ptr<ByteSource> inner_;
    uint64_t faults_ = 0;
};

}  // namespace noxa_ape
