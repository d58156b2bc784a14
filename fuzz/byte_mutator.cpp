/*
 * Edits a fuzz input in place and returns its new length. LLVMFuzzerMutate hands the buffer to
 * mutate, which applies random edits one after another, each working on the size the previous one
 * left. Positions, lengths and random bytes all come from ByteMutator, whose single state is
 * shared by the whole process without locking, so the same seed and the same calls give the same
 * inputs again.
 */
#include "byte_mutator.h"

#include <algorithm>
#include <cstring>

namespace noxa_fuzz {
namespace {

uint64_t state = 1;

// Values that sit at the edges of the fields they land in.
constexpr uint8_t kInterestingBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};

void overwrite_run(uint8_t* data, size_t size) {
    const size_t at = ByteMutator::below(size);
    const size_t length = std::min(size - at, 1 + ByteMutator::below(32));
    for (size_t i = 0; i < length; ++i) data[at + i] = static_cast<uint8_t>(ByteMutator::next());
}

void copy_run(uint8_t* data, size_t size) {
    const size_t from = ByteMutator::below(size);
    const size_t to = ByteMutator::below(size);
    // Both ends limit the run: with size 10, from 8 and to 3 it is at most 2 bytes. The two ranges
    // may overlap, hence memmove.
    const size_t length = std::min({size - from, size - to, 1 + ByteMutator::below(256)});
    std::memmove(data + to, data + from, length);
}

size_t erase_run(uint8_t* data, size_t size) {
    const size_t at = ByteMutator::below(size);
    const size_t length = std::min(size - at, 1 + ByteMutator::below(64));
    std::memmove(data + at, data + at + length, size - at - length);
    return size - length;
}

size_t insert_run(uint8_t* data, size_t size, size_t max_size) {
    const size_t at = ByteMutator::below(size + 1);
    // Relies on size <= max_size, or the subtraction would wrap. With size 10 and max_size 12 at
    // most 2 bytes go in; at may equal size, which appends.
    const size_t length = std::min(max_size - size, 1 + ByteMutator::below(64));
    // The tail moves up first, since the random bytes are written over its old place.
    std::memmove(data + at + length, data + at, size - at);
    for (size_t i = 0; i < length; ++i) data[at + i] = static_cast<uint8_t>(ByteMutator::next());
    return size + length;
}

// One to four changes: bits, bytes at edge values, random runs, runs copied
// from elsewhere in the input, runs erased or inserted.
size_t mutate(uint8_t* data, size_t size, size_t max_size) {
    size = std::min(size, max_size);
    const size_t changes = 1 + ByteMutator::below(4);
    for (size_t c = 0; c < changes; ++c) {
        // The single-byte cases below would write to data[0] even in an empty buffer, so an input
        // that is empty, or that erase_run has emptied, can only grow.
        if (size == 0) {
            if (max_size == 0) return 0;
            size = insert_run(data, size, max_size);
            continue;
        }
        switch (ByteMutator::below(7)) {
            case 0: data[ByteMutator::below(size)] ^= static_cast<uint8_t>(1u << ByteMutator::below(8)); break;
            case 1: data[ByteMutator::below(size)] = static_cast<uint8_t>(ByteMutator::next()); break;
            case 2:
                data[ByteMutator::below(size)] = kInterestingBytes[ByteMutator::below(sizeof kInterestingBytes)];
                break;
            case 3: overwrite_run(data, size); break;
            case 4: copy_run(data, size); break;
            case 5: size = erase_run(data, size); break;
            default:
                // At max_size this change is spent without effect.
                if (size < max_size) size = insert_run(data, size, max_size);
                break;
        }
    }
    return size;
}

}  // namespace

void ByteMutator::seed(uint64_t value) { state = value; }

// SplitMix64: every seed, 0 included, gives a full-period sequence.
uint64_t ByteMutator::next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

size_t ByteMutator::below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(next() % bound); }

}  // namespace noxa_fuzz

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size) {
    return noxa_fuzz::mutate(data, size, max_size);
}
