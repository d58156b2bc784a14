// A conversion buffer that cannot be allocated once the host stream exists:
// the host cannot take the stream back, so it must simply end at once.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "host/ape_stream.h"
#include "host_test_support.h"

namespace {

// Size of the nothrow array allocation to refuse; 0 refuses none.
std::atomic<std::size_t> refused_array_size{0};

}  // namespace

// The stream layer allocates its buffer with nothrow new[]; this replacement
// lets one chosen size fail and passes every other request on.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size != 0 && size == refused_array_size.load()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace noxa_host_test {
namespace {

TEST(BufferAllocation, StreamWithoutBufferEndsAtOnce) {
    FakeDecoderScript script;
    script.channels = 3;  // 6-byte blocks: a buffer size nothing else asks for
    script.total_blocks = 100;
    script.pcm.assign(600, 0x55);
    const uint8_t bytes[] = {'M', 'A', 'C', ' ', 0, 0};
    noxa_ape::HostFile file = host_api().file_open(1, bytes, 0, sizeof bytes, 0);
    ASSERT_NE(file, nullptr);
    refused_array_size = 6 * 1024;
    const uint32_t handle = noxa_ape::create_ape_stream(host_api(), file, 0, &open_fake_decoder, &script);
    refused_array_size = 0;
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(NOXAS_StreamGetLength(handle, 0), 600u);
    uint8_t out[64];
    EXPECT_EQ(NOXAS_StreamRead(handle, out, sizeof out), NOXAS_STREAM_ENDED);
    EXPECT_EQ(script.get_data_calls, 0);
    EXPECT_TRUE(NOXAS_StreamFree(handle));
    EXPECT_TRUE(script.destroyed);
}

}  // namespace
}  // namespace noxa_host_test
