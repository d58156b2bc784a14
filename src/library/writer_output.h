#pragma once
// Where a writer's file goes: the encoder's sink, and what completing or
// abandoning the file means there. A path's file is written beside the path
// and takes its name only when whole; callbacks receive the bytes as they
// come and the front again at the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "container/file_beside.h"
#include "encode/file_encoder.h"
#include "noxa_ape/noxa_ape_file.h"

namespace noxa_ape {

class WriterOutput : public EncodedSink {
public:
    // Once the encoder has finished: a public result code, OK when the file
    // is whole where it goes.
    virtual int commit() = 0;
    // The file will not be completed; where a path was given, nothing of it
    // stays.
    virtual void abandon() = 0;
};

class PathOutput final : public WriterOutput {
public:
    // The output with its temporary file created: OK, or EXISTS (a file is
    // at path and replace is false), or WRITE (the folder takes no file).
    static int open(const std::string& path, bool replace, std::unique_ptr<WriterOutput>* output);

    bool append(const uint8_t* bytes, size_t count) override { return file_.append(bytes, count); }
    bool overwrite(uint64_t offset, const uint8_t* bytes, size_t count) override {
        return file_.write_at(offset, bytes, count);
    }
    // Flushes the file to the disk, names it and flushes the folder: OK, or
    // EXISTS, or WRITE; on failure the temporary file is gone.
    int commit() override;
    void abandon() override { file_.abandon(); }

private:
    explicit PathOutput(bool replace) : replace_(replace) {}

    PendingFile file_;
    bool replace_;
};

class CallbackOutput final : public WriterOutput {
public:
    CallbackOutput(const noxa_ape_output_io& io, void* user) : io_(io), user_(user) {}

    bool append(const uint8_t* bytes, size_t count) override;
    bool overwrite(uint64_t offset, const uint8_t* bytes, size_t count) override;
    int commit() override { return NOXA_APE_OK; }
    void abandon() override {}

private:
    // count bytes at the callbacks' position, in pieces they can take.
    bool put(const uint8_t* bytes, size_t count);
    bool seek(uint64_t position);

    noxa_ape_output_io io_;
    void* user_;
    uint64_t end_ = 0;       // bytes appended
    uint64_t position_ = 0;  // where the callbacks are
};

}  // namespace noxa_ape
